// The value-entry dialogs: TFormAsk (one number) and TFormAskSnr (a station serial
// number). Both keep their last text between uses.
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

class TFormAsk : public QDialog {
    Q_OBJECT
public:
    explicit TFormAsk(QWidget* parent = nullptr);
    // The number typed, or -1 when cancelled. A null prompt keeps the previous one.
    std::int64_t ask_number(const QString* prompt);
    std::int64_t ask_number(const QString& prompt) { return ask_number(&prompt); }

    QLabel* lb_texte;
    QLineEdit* ed_SNR;

private:
    std::int64_t result_value = -1;
};

class TFormAskSnr : public QDialog {
    Q_OBJECT
public:
    explicit TFormAskSnr(QWidget* parent = nullptr);
    // The serial number typed ("S" and digits accepted), or 0 when cancelled.
    std::int64_t ask_snr();

    QLineEdit* ed_SNR;

private:
    std::int64_t result_value = 0;
};
