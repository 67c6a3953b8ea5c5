// The desktop program's figures: start-up to the first painted main window, resident memory at
// idle, and appending 100 000 log lines to the log view (lines per second, and the longest time
// the window's event loop went without running while they arrived). Offscreen by default.
//   gui_figures [LINES]
#include "application/application.h"
#include "framework/event_loop.h"
#include "framework/log.h"
#include "ui/desktop_ui.h"
#include "ui/main_window.h"
#include "ui/qt_event_host.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

struct Tpaint_probe : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    const auto process_start = std::chrono::steady_clock::now();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    QApplication qt(argc, argv);
    Tevent_loop loop;
    Tapplication app;
    Tdesktop_ui ui(app, Tbuild_switches{false, false, false, false});
    ui.attach();
    Tqt_event_host host(loop);
    loop.set_startup_handler([&] { app.on_startup(); });
    Tpaint_probe probe;
    ui.main->installEventFilter(&probe);
    ui.main->show();
    while (!probe.painted) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const double startup_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - process_start)
            .count();

    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 1000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    const long idle_rss = rss_kib();

    // Lines arrive in bursts from the loop, as a busy link writes them; a 10 ms timer measures
    // how long the window's loop goes without running.
    qint64 longest_gap = 0, last_tick = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer probe_timer;
    probe_timer.setInterval(10);
    QObject::connect(&probe_timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (last_tick) longest_gap = std::max(longest_gap, now - last_tick);
        last_tick = now;
    });
    probe_timer.start();
    int written = 0;
    const int burst = 1000;
    QTimer writer;
    writer.setInterval(0);
    QObject::connect(&writer, &QTimer::timeout, [&] {
        for (int i = 0; i < burst && written < lines; ++i, ++written)
            log_printf("INFO  : line %d of the benchmark, with a typical length of a trace", written);
        if (written >= lines) writer.stop();
    });
    const qint64 start = clock.elapsed();
    writer.start();
    while (writer.isActive()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    ui.main->flush_log();
    QApplication::processEvents();
    const qint64 took = std::max<qint64>(1, clock.elapsed() - start);
    const int blocks = ui.main->memo_log->blockCount();
    const long loaded_rss = rss_kib();

    std::printf("gui: start-up to first painted main window: %.0f ms\n", startup_ms);
    std::printf("gui: resident memory at idle: %.1f MiB\n", idle_rss / 1024.0);
    std::printf("gui: %d log lines appended in %lld ms: %.0f lines/s (view holds %d blocks, "
                "longest event-loop gap %lld ms, resident memory after %.1f MiB)\n",
                lines, static_cast<long long>(took), lines * 1000.0 / took, blocks,
                static_cast<long long>(longest_gap), loaded_rss / 1024.0);
    ui.detach();
    return 0;
}
