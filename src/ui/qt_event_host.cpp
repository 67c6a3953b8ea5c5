/*
 * Drives a Tevent_loop from Qt's event loop. Wake-ups on the loop's descriptor queue a pump, as
 * does the single-shot deadline timer firing; each pump delivers what is pending and then sets the
 * timer to the next deadline.
 */
#include "ui/qt_event_host.h"

#include "framework/event_loop.h"

#include <algorithm>
#include <chrono>

Tqt_event_host::Tqt_event_host(Tevent_loop& l, QObject* parent)
    : QObject(parent), loop(l), notifier(l.wakeup_fd(), QSocketNotifier::Read) {
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&notifier, &QSocketNotifier::activated, this, [this] {
        loop.read_wakeup();
        schedule();
    });
    connect(&deadline, &QTimer::timeout, this, [this] { pump(); });
    // Whatever was posted before the host existed (the start-up event among it).
    schedule();
}

void Tqt_event_host::schedule() {
    // Several wake-ups before the queued call runs still lead to only one pump.
    if (scheduled) return;
    scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            scheduled = false;
            pump();
        },
        Qt::QueuedConnection);
}

void Tqt_event_host::pump() {
    delivered += loop.process_pending();
    rearm();
}

void Tqt_event_host::rearm() {
    const auto next = loop.next_deadline();
    if (!next) {
        deadline.stop();
        return;
    }
    using namespace std::chrono;
    const auto wait = duration_cast<milliseconds>(*next - Tevent_loop::clock::now()).count();
    // A timer due now is delivered by the next pass.
    deadline.start(static_cast<int>(std::clamp<long long>(wait + 1, 0, 24LL * 3600 * 1000)));
}
