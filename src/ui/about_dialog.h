// The about box (TFabout) and the splash window (TFsplash), and the logo both show.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;

QPixmap lumeno_logo(int height);

class TFabout : public QDialog {
    Q_OBJECT
public:
    explicit TFabout(QWidget* parent = nullptr);
    // Not modal.
    void show_about();

    QLabel* lb_date;
    QLabel* lb_time;
};

class TFsplash : public QWidget {
    Q_OBJECT
public:
    // on_first_tick: hides nothing itself; the caller shows the main window (and connects when
    // the build says so).
    explicit TFsplash(std::function<void()> on_first_tick, QWidget* parent = nullptr);
    void start();

private:
    QTimer timer;
    std::function<void()> first_tick;
};
