// The GSM console TFgsm_console: AT command lines to the station's modem; the replies
// are written to the log by gsm_dump.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;
class QTabWidget;

class TFgsm_console : public QDialog {
    Q_OBJECT
public:
    // send: hands the finished line (carriage return appended, at most 40 bytes) to the
    // controller's send_gsm_line.
    explicit TFgsm_console(std::function<void(const std::string&)> send, QWidget* parent = nullptr);

    void toggle_console(int top, int left);
    void send_line(const QString& text);
    void gsm_dump(const std::uint8_t* bytes, std::size_t n);

    QTabWidget* PageControl1;
    std::array<QLineEdit*, 9> edits{};      // Edit1 .. Edit9
    std::array<QPushButton*, 18> buttons{}; // Button1 .. Button18
    int shown_top = 0, shown_left = 0;

private:
    std::function<void(const std::string&)> send;
};
