#include "commands.h"

#include <csignal>

void on_stop_signals(void (*handler)(int)) {
    struct sigaction on_stop {};
    on_stop.sa_handler = handler;
    // A second Ctrl-C ends the process at once; children then stop as after a first one.
    on_stop.sa_flags = SA_RESETHAND;
    sigemptyset(&on_stop.sa_mask);
    sigaction(SIGINT, &on_stop, nullptr);
    sigaction(SIGTERM, &on_stop, nullptr);
}
