// The Qt host of the notification pump: the loop's wake-up descriptor is watched by a
// QSocketNotifier and a single-shot QTimer waits for the next timer deadline. The loop signals
// its descriptor whenever a timer is armed, so a timer armed outside a delivery (by a window's
// command) re-arms the deadline too. Delivery runs from
// a queued call (a posted Qt event), so it goes on inside the nested loops of modal dialogs (the
// station dialog runs inside the master's own handling of an event).
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

class Tevent_loop;

class Tqt_event_host : public QObject {
    Q_OBJECT
public:
    explicit Tqt_event_host(Tevent_loop& loop, QObject* parent = nullptr);

    // Delivers what is ready now and re-arms the deadline timer.
    void pump();
    int deliveries() const { return delivered; }

private:
    // Sets the deadline timer to the loop's earliest timer.
    void rearm();
    void schedule();

    Tevent_loop& loop;
    QSocketNotifier notifier;
    QTimer deadline;
    bool scheduled = false;
    int delivered = 0;
};
