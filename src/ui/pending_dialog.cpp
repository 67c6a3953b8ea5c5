/*
 * Two small dialogs driven from outside. TFpending shows a message and a seconds counter that
 * advances one step per pending_tick while it is active. TFprogress shows a message, a 0 to 100
 * gauge and a transfer-rate line. Neither runs a timer or work of its own: the caller shows,
 * updates and hides them, and each Cancel button hands control back through on_abort.
 */
#include "ui/pending_dialog.h"

#include "ui/presentation_rules.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TFpending::TFpending(QWidget* parent) : QDialog(parent) {
    setObjectName("Fpending");
    setWindowTitle("Pending operation.....");
    Label1 = new QLabel("Please wait a while ...", this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setMinimumWidth(280);
    lb_time = new QLabel("00:00", this);
    lb_time->setObjectName("lb_time");
    lb_time->setAlignment(Qt::AlignCenter);
    QFont big = lb_time->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    lb_time->setFont(big);
    Button1 = new QPushButton("Cancel", this);
    Button1->setObjectName("Button1");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(lb_time);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    // Hidden before on_abort runs, so the dialog is already inactive and later ticks do nothing;
    // with no on_abort set, Cancel only hides.
    connect(Button1, &QPushButton::clicked, this, [this] {
        pending_hide();
        if (on_abort) on_abort();
    });
}

void TFpending::pending_show(const std::string_view* text) {
    if (!text) return;
    Label1->setText(QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())));
    // Each show restarts the counter at 0 seconds.
    seconds = 0;
    lb_time->setText(QString::fromStdString(ui_rules::pending_counter(0)));
    // active gates pending_tick: ticks before a show or after a hide leave the counter alone.
    active = true;
    show();
}

void TFpending::pending_hide() {
    hide();
    active = false;
}

void TFpending::pending_tick() {
    if (!active) return;
    // One tick counts one second; the text is rebuilt from the running total each time.
    ++seconds;
    lb_time->setText(QString::fromStdString(ui_rules::pending_counter(seconds)));
}

TFprogress::TFprogress(QWidget* parent) : QDialog(parent) {
    setObjectName("Fprogress");
    setWindowTitle("Transfer progress monitor");
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setAutoFillBackground(true);
    Label1->setMinimumWidth(320);
    QPalette pal = Label1->palette();
    // A fixed grey with black text, so the message looks the same under any style.
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    pal.setColor(QPalette::WindowText, Qt::black);
    Label1->setPalette(pal);
    QFont font = Label1->font();
    font.setPixelSize(16);
    Label1->setFont(font);
    progress_gauge = new QProgressBar(this);
    progress_gauge->setObjectName("progress_gauge");
    progress_gauge->setRange(0, 100);
    progress_gauge->setValue(0);
    lb_rate = new QLabel(this);
    lb_rate->setObjectName("lb_rate");
    lb_rate->setAlignment(Qt::AlignCenter);
    Button1 = new QPushButton("Cancel", this);
    Button1->setObjectName("Button1");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(progress_gauge);
    layout->addWidget(lb_rate);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    connect(Button1, &QPushButton::clicked, this, [this] {
        // Unlike TFpending's, this Cancel does not hide the window; it stays until progress_hide.
        if (on_abort) on_abort();
    });
}

void TFprogress::progress_show(const std::string_view* text) {
    // The message is shown through without_log_level rather than as given.
    if (text) Label1->setText(QString::fromStdString(ui_rules::without_log_level(*text)));
    show();
}

void TFprogress::progress_set(int percent) {
    // Called for every frame that arrives: only a new percentage is drawn (a repaint per frame
    // held a fast link to a tenth of its rate).
    if (percent == progress_gauge->value()) return;
    progress_gauge->setValue(percent);
    // Repainted at once; no nested delivery inside the download manager's own handling.
    if (isVisible()) progress_gauge->repaint();
}

void TFprogress::progress_hide() {
    hide();
    lb_rate->clear(); // the next transfer starts without the last one's rate
}

void TFprogress::progress_rate(std::uint32_t bytes_per_second, std::int32_t seconds_left) {
    lb_rate->setText(
        QString::fromStdString(ui_rules::transfer_rate(bytes_per_second, seconds_left)));
}
