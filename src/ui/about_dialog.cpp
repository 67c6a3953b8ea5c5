/*
 * Draws the logo in code and builds two windows that show it. The about dialog shows the logo, a
 * link label and the build date and time. The frameless splash window, once started, is centred on
 * the primary screen; when its single-shot timer fires, it hides and calls the caller's callback.
 * The logo is three times as wide as it is tall, and every shape is scaled from the height.
 */
#include "ui/about_dialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

QPixmap lumeno_logo(int height) {
    const int width = height * 3;
    QPixmap pixmap(width, height);
    // A transparent fill lets the label's background show around the drawing.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A station mast with its radio waves, and the name.
    const QColor blue(0x1F, 0x4E, 0x8C);
    p.setPen(QPen(blue, height / 16.0));
    // For height 72: the pixmap is 216×72, the mast tip is at (32.4, 18), and its legs end at x 18
    // and 46.8, y 64.8.
    const double cx = height * 0.45, top = height * 0.25;
    p.drawLine(QPointF(cx, top), QPointF(cx - height * 0.2, height * 0.9));
    p.drawLine(QPointF(cx, top), QPointF(cx + height * 0.2, height * 0.9));
    p.setBrush(QColor(0x2E, 0xA0, 0x43));
    p.drawEllipse(QPointF(cx, top), height * 0.07, height * 0.07);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 2; ++i) {
        const double r = height * 0.13 * i;
        // Qt takes angles in sixteenths of a degree, so each arc runs from 30° to 150°. The radii
        // are 0.13h and 0.26h around the mast tip.
        p.drawArc(QRectF(cx - r, top - r, 2 * r, 2 * r), 30 * 16, 120 * 16);
    }
    QFont font = p.font();
    font.setPixelSize(height / 2);
    font.setBold(true);
    p.setFont(font);
    // The text box starts 0.85h from the left, clear of the mast, and the font is half the height
    // in pixels.
    p.drawText(QRectF(height * 0.85, 0, width - height * 0.85, height), Qt::AlignVCenter, "lumeno");
    return pixmap;
}

TFabout::TFabout(QWidget* parent) : QDialog(parent) {
    setObjectName("Fabout");
    setWindowTitle("About us");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    auto* logo = new QLabel(this);
    logo->setObjectName("Image1");
    logo->setPixmap(lumeno_logo(72));
    auto* visit = new QLabel("Visit us at", this);
    visit->setObjectName("Label1");
    auto* web =
        new QLabel("<a href=\"https://lumeno.example.org\">https://lumeno.example.org</a>", this);
    web->setObjectName("Label2");
    web->setOpenExternalLinks(true);
    // __DATE__ and __TIME__ are the compiler's date and time for this file, not the run time.
    lb_date = new QLabel(__DATE__, this);
    lb_date->setObjectName("lb_date");
    lb_time = new QLabel(__TIME__, this);
    lb_time->setObjectName("lb_time");
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("Button1");
    ok->setDefault(true);
    // OK only hides the dialog, so the same object is shown again by the next show_about.
    connect(ok, &QPushButton::clicked, this, &QDialog::hide);

    auto* web_row = new QHBoxLayout;
    web_row->addWidget(visit);
    web_row->addWidget(web, 1);
    auto* build_row = new QHBoxLayout;
    build_row->addWidget(new QLabel("Built:", this));
    build_row->addWidget(lb_date);
    build_row->addWidget(lb_time);
    build_row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addLayout(web_row);
    layout->addLayout(build_row);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

void TFabout::show_about() {
    // show() rather than exec() keeps it non-modal. raise and activateWindow bring an already open
    // box to the front.
    show();
    raise();
    activateWindow();
}

TFsplash::TFsplash(std::function<void()> on_first_tick, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      first_tick(std::move(on_first_tick)) {
    setObjectName("Fsplash");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);
    auto* logo = new QLabel(this);
    logo->setObjectName("Image1");
    logo->setPixmap(lumeno_logo(96));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logo);
    timer.setSingleShot(true);
    timer.setInterval(10); // the design value 250 ms is not used
    // The window hides before the callback runs, so the callback can show the main window.
    connect(&timer, &QTimer::timeout, this, [this] {
        hide();
        if (first_tick) first_tick();
    });
}

void TFsplash::start() {
    // adjustSize first, so rect() has the layout's size when the window is centred.
    adjustSize();
    // With no primary screen, the window keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    timer.start();
}
