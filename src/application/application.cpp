/*
 * Ties the setup, the port enumerator, the master and an optional UI together. The constructor
 * refreshes the ports, hands the setup and the enumerator to the master, and installs setup hooks
 * that forward options to the master and redraw the UI. set_ui gives the same hooks to the master.
 * shutdown winds the master down within one time budget, then closes the log.
 */
#include "application/application.h"

#include "application/ui_hooks.h"
#include "framework/event_loop.h"
#include "framework/log.h"
#include "measurement/column_set.h"

Tapplication::Tapplication(Tserial_enum port_enumerator) : ports(std::move(port_enumerator)) {
    ports.refresh();
    master.set_setup(&setup);
    master.set_port_enumerator(&ports);
    setup.hooks.set_master_option = [this](const char* name, const char* value) {
        master.set_option(name, value);
    };
    // Does nothing until set_ui has supplied hooks.
    setup.hooks.refresh_views = [this] {
        if (!ui) return;
        ui->fill_lists();
        ui->refresh_connection_panel();
    };
}

Tapplication::~Tapplication() {
    // Both hooks capture this, so they are cleared before the members go.
    setup.hooks = {};
    master.set_ui(nullptr);
}

void Tapplication::set_ui(Tui_hooks* hooks) {
    ui = hooks;
    master.set_ui(hooks);
}

bool Tapplication::open_log(const char* path) {
    return path ? log_open(path) : log_open();
}

bool Tapplication::load_setup(const char* path) {
    // A null path is kept as an empty string; the member keeps the text alive for c_str.
    setup_path = path ? path : "";
    return ::load_setup(setup, setup_path.c_str());
}

void Tapplication::on_startup() {
    if (!ui) return;
    ui->set_button_state("enable_reload");
    ui->set_button_state("enable_load");
    if (Tcolumn_set* columns = ui->column_set()) {
        // Flags 0 through 43 inclusive, 44 in all.
        for (int flag = 0; flag <= 43; ++flag)
            columns->set_flag(flag, true);
    }
    ui->apply_layout();
    ui->fill_lists();
    ui->refresh_connection_panel();
    ui->set_busy(false);
}

void Tapplication::shutdown(Tevent_loop& loop, std::chrono::milliseconds pause) {
    using clock = std::chrono::steady_clock;
    // One deadline for both waits: remaining() clamps at zero, so with a 500 ms pause and a 400 ms
    // abort the disconnect gets 100 ms.
    const auto deadline = clock::now() + pause;
    auto remaining = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        return left.count() > 0 ? left : std::chrono::milliseconds(0);
    };
    // A command posted but not yet picked up starts now, so that it is seen running.
    loop.process_pending();
    // A command still running is aborted first, so that the disconnect is not refused.
    if (master.get_state() != 0) {
        master.abort();
        loop.run_until([&] { return master.get_state() == 0; }, remaining());
    }
    // Nothing to close when the line is down already.
    const unsigned before = master.operations_ended();
    if (master.connection_state() != Tmaster::DISCONNECTED && !master.start_disconnect())
        loop.run_until([&] { return master.operations_ended() != before; }, remaining());
    // Reached even when a wait ran out of time.
    log_close();
}
