// The remote firmware update: writes the update program (RFU) of a firmware file into the
// station, verifies it by CRC reads and starts it; then writes, verifies and starts the new
// firmware through it. A step machine driven by the answers the module resource hands to its
// firmware-update handler and by one one-shot timer; it runs on the event loop's thread.
#pragma once

#include "firmware/firmware_file.h"
#include "framework/delay_resource.h"
#include "station/module_resource.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Tredp_channel;

enum class Tfirmware_outcome {
    idle, // nothing run yet
    running,
    done,        // the new firmware confirmed its start
    unconfirmed, // everything verified and the start sent, but the station did not answer it
    failed,
    cancelled,
};

struct Tfirmware_progress {
    int phase = 0;         // 1 the update program, 2 the new firmware; 0 none
    const char* list = ""; // "RFU/DATA", "RFU/CRC", "FIRMWARE/DATA", "FIRMWARE/CRC"
    std::size_t count = 0; // records written or CRCs checked in this list
    std::size_t total = 0;
};

// What the window or the command line shows of an update.
class Tfirmware_update_view {
public:
    virtual ~Tfirmware_update_view() = default;
    // Appends a line to the list of steps; an empty text clears it.
    virtual void memo_line(std::string_view text) = 0;
    // A new list begins (count 0) or the count of the current one grew.
    virtual void show_progress(const Tfirmware_progress& progress) = 0;
    virtual void finished(Tfirmware_outcome outcome, std::string_view message) = 0;
};

class Tfirmware_update final : public TeventResource, public Tfirmware_update_handler {
public:
    // The waits after a start request, in milliseconds.
    struct Ttimings {
        std::int32_t start_wait_ms = 4000; // for the update program's start (then abort)
        std::int32_t settle_ms = 1000;     // before talking to the started update program
        std::int32_t final_wait_ms = 5000; // for the new firmware's answer to its start
    };

    // Installs itself as the module resource's firmware-update handler; requests go through
    // channel (the controller's pass-throughs).
    explicit Tfirmware_update(Tredp_channel& channel);
    ~Tfirmware_update() override;

    void set_view(Tfirmware_update_view* new_view) { view = new_view; }
    void set_timings(const Ttimings& t) { timings = t; }

    // Reads and checks the whole file; true when it is loaded. A refused file leaves no file
    // loaded, and so does a file chosen while an update runs (refused).
    bool load_firmware_file(const std::string& path);
    const Tfirmware_file& file() const { return firmware; }

    // "Program": true when refused (no complete file, an update already running, or the first
    // request refused); nothing is sent then.
    bool rfu_start();
    // The operator's abort; the outcome is cancelled.
    void abort();
    // The line is down (it dropped, or with was_up false no station was connected at all): the
    // update fails at once instead of waiting for the time-out.
    void line_lost(bool was_up = true);

    bool running() const { return rfu_step != 0; }
    int step() const { return rfu_step; }
    Tfirmware_outcome outcome() const { return result; }
    const std::string& message() const { return result_message; }
    const Tfirmware_progress& progress() const { return current; }

    // Tfirmware_update_handler
    void on_redp_91_answer() override;
    void on_redp_90_answer() override;
    void on_write_answer() override;
    void on_read_answer(const std::uint8_t* data, std::size_t length) override;
    void on_timeout() override;

    // The timer's expiry.
    void OnNotification(TeventResource* source, int code) override;

private:
    const Tfirmware_section& section() const;
    void rfu_enter(int step);
    void on_rfu_timer();
    void start_list(bool crc_list);
    void send_data_records();
    void check_crc_record();
    // A REDP answer that the station refused ends the update.
    bool refused_by_station();
    void sent(bool refused);
    void memo(std::string_view text);
    void show();
    void fail(const std::string& log_line);
    void finish(Tfirmware_outcome outcome, const std::string& text);

    Tredp_channel& channel;
    Tfirmware_update_view* view = nullptr;
    Ttimings timings;
    Tdelay_resource timer;
    Tfirmware_file firmware;

    int rfu_step = 0;
    std::size_t record = 0; // the current data or CRC record of the current list
    std::uint16_t expected_crc = 0;
    Tfirmware_progress current;
    Tfirmware_outcome result = Tfirmware_outcome::idle;
    std::string result_message;
};

// Exit status of the command line for an outcome: 0 started, 1 failure, 3 cancelled.
int firmware_exit_status(Tfirmware_outcome outcome);
