// The pending window TFpending and the progress window TFprogress. Their Cancel
// buttons stop the controller's running command through on_abort.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string_view>

class QLabel;
class QProgressBar;
class QPushButton;

class TFpending : public QDialog {
    Q_OBJECT
public:
    explicit TFpending(QWidget* parent = nullptr);
    // Null text: nothing happens.
    void pending_show(const std::string_view* text);
    void pending_show(std::string_view text) { pending_show(&text); }
    void pending_hide();
    void pending_tick();

    QLabel* Label1;
    QLabel* lb_time;
    QPushButton* Button1;
    int seconds = 0;
    bool active = false;
    std::function<void()> on_abort;
};

class TFprogress : public QDialog {
    Q_OBJECT
public:
    explicit TFprogress(QWidget* parent = nullptr);
    // Null text keeps the previous message.
    void progress_show(const std::string_view* text);
    void progress_set(int percent);
    void progress_hide();
    // seconds_left -1: unknown.
    void progress_rate(std::uint32_t bytes_per_second, std::int32_t seconds_left);

    QLabel* Label1;
    QProgressBar* progress_gauge;
    QLabel* lb_rate;
    QPushButton* Button1;
    std::function<void()> on_abort;
};
