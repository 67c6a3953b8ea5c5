// A station command as one object: what it sends first, what it makes of each answer, what a
// failure means and what it tidies up. The module resource runs it (Tmodule_resource::start),
// pausing the station's acquisitions around it when it asks for that, and reports its end to
// the controller as for every other command. The object keeps its own arguments and results,
// so the caller that made it reads them once the command has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

class Tmodule_view;

// What a command may do to the station while it runs: the requests of the GTP socket (each
// answered by one on_answer or ended by a failure), and what the PC knows and shows.
class Tstation_requests {
public:
    virtual ~Tstation_requests() = default;
    virtual void read_variable(std::uint8_t variable) = 0;
    // set_flag: 0 absolute, 1 relative.
    virtual void write_variable(std::uint8_t variable, std::uint32_t value,
                                std::uint8_t set_flag = 0) = 0;
    // At most five data bytes follow the code.
    virtual void send_control(std::uint8_t code, const std::uint8_t* data = nullptr,
                              std::size_t length = 0) = 0;
    // The station's three digital outputs.
    virtual void set_outputs(std::uint8_t a, std::uint8_t b, std::uint8_t c) = 0;
    // At most one read's worth of EEPROM bytes, answered as bytes.
    virtual void read_eeprom(std::uint32_t address, std::size_t count) = 0;
    // At most one write's worth of bytes, acknowledged.
    virtual void write_eeprom(std::uint32_t address, const std::uint8_t* bytes,
                              std::size_t count) = 0;
    // The PC clock (UTC seconds) the commands use.
    virtual std::uint32_t pc_now() const = 0;
    // The status view, already updated with every variable read; a command that corrects what
    // it read before writing it back shows the corrected values there.
    virtual Tmodule_view& station_view() = 0;
    // A wait window over the command's requests: it goes when they end, or at hide_pending
    // (which also hides one the caller showed before the command).
    virtual void show_pending(std::string_view text) = 0;
    virtual void hide_pending() = 0;
    // A log line that the operator's trace setting asks for: info follows the commands'
    // progress, values what goes to and comes from the station; always, whatever the setting.
    enum class Tdetail : std::uint8_t { info, values, always };
    virtual void log_detail(Tdetail detail, std::string_view text) = 0;
    // An error line under the module's name, whatever the trace setting.
    virtual void log_error(std::string_view text) = 0;
    // A line of the status file, when the running command writes one.
    virtual void report_line(std::string_view line) = 0;
};

// One answer of the station to the last request.
struct Tstation_answer {
    enum class Tkind : std::uint8_t { value, acknowledged, bytes };
    Tkind kind = Tkind::acknowledged;
    std::uint8_t variable = 0; // of a value
    std::uint32_t value = 0;
    std::span<const std::uint8_t> bytes{}; // of an EEPROM read; valid during on_answer only
};

class Tstation_command {
public:
    enum class Tnext : std::uint8_t {
        wait, // another request went out: its answer comes next
        done, // the command succeeded
        failed,
    };

    enum class Toutcome : std::uint8_t { succeeded, failed, cancelled };

    virtual ~Tstation_command() = default;
    // The station's acquisitions are switched off before start and put back after the end
    // (when the setup's disable_acq_during_download allows it, or whatever it says).
    virtual bool pauses_acquisitions() const { return false; }
    virtual bool pauses_whatever_the_setup() const { return false; }
    // Sends the first request; a command that finds nothing to send has succeeded.
    virtual void start(Tstation_requests& station) = 0;
    virtual Tnext on_answer(Tstation_requests& station, const Tstation_answer& answer) = 0;
    // A request was refused or went unanswered, or the line dropped: the command ends in error.
    virtual void on_failure() {}
    // True when a failure now ends the command as cancelled rather than in error (it has begun
    // to change the station, which is left partly updated).
    virtual bool failure_cancels() const { return false; }
    // How it ended, once the acquisitions are back (not when putting them back failed).
    virtual void on_end(Tstation_requests&, Toutcome) {}
    // After the end, whatever it was.
    virtual void cleanup() {}
};
