// The global objects of a run and their life cycle: the setup, the master controller with its
// chain, the current setup path and the serial-port enumerator, created in that order and
// destroyed in the reverse one; log.txt opened first and closed last.
#pragma once

#include "application/master.h"
#include "application/setup.h"
#include "transport/serial_enum.h"

#include <chrono>
#include <string>

class Tevent_loop;
class Tui_hooks;

class Tapplication {
public:
    // The serial-port enumerator of the run (this PC's /sys/class/tty unless given); it is
    // scanned here, so that a numbered port names its device from the start.
    explicit Tapplication(Tserial_enum port_enumerator = Tserial_enum());
    ~Tapplication();
    Tapplication(const Tapplication&) = delete;
    Tapplication& operator=(const Tapplication&) = delete;

    // The user interface of the run (null: none). Also attached to the chain's display hooks
    // by the caller where it provides them.
    void set_ui(Tui_hooks* hooks);

    // First step of the run: log.txt in the current directory (or path). False when it cannot
    // be opened; the run goes on with the log view only.
    bool open_log(const char* path = nullptr);

    // Reads the setup file, creates its directories, hands the data paths to the master and
    // refreshes the views. True when anything failed.
    bool load_setup(const char* path);

    // The start-up routine, once all windows exist.
    void on_startup();

    // The end of the run: a running operation is aborted, the disconnect is processed, then
    // log.txt is closed. The loop is pumped for at most pause.
    void shutdown(Tevent_loop& loop,
                  std::chrono::milliseconds pause = std::chrono::milliseconds(1000));

    Tsetup setup;
    Tmaster master;
    std::string setup_path;
    Tserial_enum ports;

private:
    Tui_hooks* ui = nullptr;
};
