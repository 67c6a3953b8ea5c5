// lumenoctl firmware FILE [--check]: the remote firmware update without a window. With --check
// only the file is read, checked and summarised; otherwise the update runs over the line given
// before the command, with a progress line on standard error.
#include "commands.h"

#include "application/master.h"
#include "firmware/firmware_update.h"
#include "firmware/redp_channel.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Shows the engine's messages and progress on standard error; open_line records a \r progress line
// still waiting for its newline.
class Tprogress_line final : public Tfirmware_update_view {
public:
    ~Tprogress_line() override { end_line(); }
    // Closes any open progress line first so that the message starts on a line of its own.
    void memo_line(std::string_view text) override {
        if (text.empty()) return;
        end_line();
        std::fprintf(stderr, "firmware: %.*s\n", static_cast<int>(text.size()), text.data());
    }
    void show_progress(const Tfirmware_progress& p) override {
        // A terminal sees one line that counts; a pipe or a file sees each list begin and end.
        if (tty) {
            // \r returns to the start of the line, and padding the list name to 13 columns lets a
            // short name cover a longer one left from before.
            std::fprintf(stderr, "\rfirmware: %-13s %zu / %zu", p.list, p.count, p.total);
            open_line = true;
        } else if (p.count == 0 || p.count == p.total) {
            std::fprintf(stderr, "firmware: %s %zu / %zu\n", p.list, p.count, p.total);
        }
        std::fflush(stderr);
    }
    void finished(Tfirmware_outcome, std::string_view) override { end_line(); }

private:
    void end_line() {
        if (open_line) std::fputc('\n', stderr);
        open_line = false;
    }
    // Decided once, when the view is built.
    bool tty = isatty(STDERR_FILENO) != 0;
    bool open_line = false;
};

int check_only(const std::string& path) {
    Tfirmware_file file;
    if (!file.load_file(path)) {
        std::fprintf(stderr, "lumenoctl: %s: %s\n", path.c_str(), file.error().c_str());
        return EXIT_ERROR;
    }
    std::printf("firmware file %s\n%s", path.c_str(), file.summary().c_str());
    return 0;
}

// The engine talks to the station through the master's channel; the view is attached before
// loading so that loading messages are shown.
int update(const std::string& path, Tctl_session& session) {
    Tmaster& master = session.master();
    Tredp_channel_of<Tmaster> channel(master);
    Tfirmware_update engine(channel);
    Tprogress_line progress;
    engine.set_view(&progress);
    if (!engine.load_firmware_file(path)) {
        std::fprintf(stderr, "lumenoctl: %s: %s\n", path.c_str(), engine.file().error().c_str());
        return EXIT_ERROR;
    }
    engine.rfu_start();
    const auto line_down = [&] { return master.connection_state() == Tmaster::DISCONNECTED; };
    // Pumps the session for up to 200 ms at a time; a cancel request aborts the engine and a lost
    // line is reported to it, and the loop ends only once running() is false.
    while (engine.running()) {
        session.pump_until(
            [&] { return !engine.running() || session.cancel_requested() || line_down(); },
            std::chrono::milliseconds(200));
        if (!engine.running()) break;
        if (session.cancel_requested())
            engine.abort();
        else if (line_down())
            engine.line_lost();
    }
    // progress was declared after engine and is destroyed before it, so the engine must not keep a
    // pointer to it.
    engine.set_view(nullptr);
    const Tfirmware_outcome outcome = engine.outcome();
    // An unconfirmed start gets its own advice; other failures print the engine's message.
    if (outcome == Tfirmware_outcome::unconfirmed)
        std::fprintf(stderr, "lumenoctl: the new firmware did not confirm its start: check the "
                             "station\n");
    else if (outcome != Tfirmware_outcome::done)
        std::fprintf(stderr, "lumenoctl: firmware update: %s\n", engine.message().c_str());
    return firmware_exit_status(outcome);
}

// The file and --check of firmware's arguments; false for any other argument list.
bool firmware_arguments(const std::vector<std::string>& args, std::string& path, bool& check) {
    for (const auto& a : args) {
        if (a == "--check") {
            check = true;
        } else if (a.rfind("--", 0) == 0 || !path.empty()) {
            return false;
        } else {
            path = a;
        }
    }
    return !path.empty();
}

} // namespace

// Throws instead of returning an exit status, and loads the file as well, so that a bad path or an
// invalid file is rejected up front.
void check_firmware_arguments(const std::vector<std::string>& args) {
    std::string path;
    bool check = false;
    if (!firmware_arguments(args, path, check))
        throw Tusage_error{"usage: firmware FILE [--check]"};
    Tfirmware_file file;
    if (!file.load_file(path)) throw Tinput_error{path + ": " + file.error()};
}

int run_firmware(const std::vector<std::string>& args, Tctl_session* session) {
    std::string path;
    bool check = false;
    if (!firmware_arguments(args, path, check)) {
        std::fprintf(stderr, "lumenoctl: usage: firmware FILE [--check]\n");
        return EXIT_USAGE;
    }
    if (check) return check_only(path);
    // Only the update itself needs a line; --check works without one.
    if (session == nullptr) {
        std::fprintf(stderr, "lumenoctl: firmware needs a line, e.g. lumenoctl --tcp HOST:PORT "
                             "--pin PIN firmware FILE\n");
        return EXIT_USAGE;
    }
    return update(path, *session);
}

// With no session, only "firmware FILE --check" succeeds, and any other valid list ends with
// EXIT_USAGE.
int run_firmware_offline(const std::vector<std::string>& args) {
    return run_firmware(args, nullptr);
}
