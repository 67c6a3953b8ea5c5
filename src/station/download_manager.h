// Copies a range of the station's flash memory into a file with the block transfer protocol.
// "btp": blocks of at most 4096 bytes, each requested whole, awaited in 2-second periods with a
// limit that adapts to the observed rate, completed by refetching its holes, then appended to
// the file; "slow_btp": the same in 52-byte segments; "fast_btp": long requests that follow one
// another without a pause, holes asked for once the stream has passed them (Tfast_transfer).
// Every protocol appends the file block by block, in order.
#pragma once

#include "framework/delay_resource.h"
#include "framework/event_resource.h"
#include "link/mlp_message.h"
#include "station/fast_transfer.h"

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class Tmlp_dispatcher_interface;

enum class Tdownload_protocol : std::uint8_t { btp, slow_btp, fast_btp };
// The protocol of that name (any case); none for any other text.
std::optional<Tdownload_protocol> download_protocol_named(std::string_view name);
const char* download_protocol_name(Tdownload_protocol protocol);
// The protocol named by a download_protocol option of `owner`; an unknown name is logged and
// gives nothing, so the option keeps its value.
std::optional<Tdownload_protocol> download_protocol_option(const char* owner, const char* value);

// The transfer progress window, as the user interface provides it.
class Tprogress_display {
public:
    virtual ~Tprogress_display() = default;
    virtual void progress_show(std::string_view text) = 0;
    virtual void progress_set(int percent) = 0; // 0 .. 100
    virtual void progress_hide() = 0;
    // The payload rate since the transfer started and the time it still needs (-1: unknown),
    // a few times a second while data arrives.
    virtual void progress_rate(std::uint32_t bytes_per_second, std::int32_t seconds_left) {
        (void)bytes_per_second;
        (void)seconds_left;
    }
};

inline constexpr std::uint32_t DOWNLOAD_BLOCK_SIZE = 4096;
inline constexpr std::uint32_t DOWNLOAD_SLOW_SEGMENT = 52;
inline constexpr std::uint32_t DOWNLOAD_MAX_REFETCH = 16;

// Trace bits of verbose (bit 0 and 1 as every sequence).
inline constexpr std::uint32_t DOWNLOAD_VERBOSE_FRAMES = 1u << 8;
inline constexpr std::uint32_t DOWNLOAD_VERBOSE_STEPS = 1u << 9;

class Tdownload_manager : public Tsequence {
public:
    // Events the manager posts to itself.
    static constexpr int EV_START = 1;
    static constexpr int EV_FAILURE = 10;
    static constexpr int EV_GO_ON = 11;
    static constexpr int EV_OTHER = 12;
    static constexpr int EV_NOTHING = 13;
    static constexpr int EV_SLOW_DATA = 14;
    // A write to the file failed: the transfer stops there.
    static constexpr int EV_WRITE_FAILED = 15;

    Tdownload_manager();
    ~Tdownload_manager() override;

    void set_dispatcher(Tmlp_dispatcher_interface* dispatcher, std::uint8_t destination);
    // True (refused) while a transfer runs; otherwise the transfer starts with the next
    // delivery.
    bool start_transfer(const char* file_path, std::uint32_t first_address, std::uint32_t size);
    // The line went down: the transfer ends now in error, the file keeping every byte that
    // arrived in order (no stop request can reach the station any more).
    void line_lost();
    void set_progress_display(Tprogress_display* display) { progress = display; }
    // The completion period (2000 ms) and the wait after a stop (200 ms); tests shorten them.
    void set_wait_times(std::int32_t period, std::int32_t stop_wait) {
        period_ms = period;
        stop_wait_ms = stop_wait;
    }

    Tdownload_protocol protocol = Tdownload_protocol::btp;

    // Besides the base options: "download_protocol" ("btp", "slow_btp" or "fast_btp"; another
    // text is refused with a log line and the protocol stays) and "download_block_size" (longest
    // range of one "fast_btp" request, 0: no limit).
    void set_option(const char* name, const char* value) override;
    const char* get_option(const char* name) override;

    void OnNotification(TeventResource* source, int code) override;

    // Inspection.
    std::uint32_t get_received() const { return received; }
    std::uint32_t get_position() const { return position; }
    std::uint32_t get_block_length() const { return block_length; }
    std::uint32_t get_segment_start() const { return segment_start; }
    std::uint32_t get_segment_length() const { return segment_length; }
    std::uint32_t get_refetch_count() const { return refetch_count; }
    std::uint32_t get_wait_limit() const { return wait_limit; }
    std::uint32_t get_waits() const { return waits; }
    Tdelay_resource& get_delay() { return delay; }
    // Why the last transfer stopped writing its file ("" when every write succeeded).
    const std::string& write_failure() const { return write_error; }

protected:
    void release_operation() override;

private:
    void OnDataArrival(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count);
    void handle_arrival();
    void run_steps(TeventResource* source, int code);
    void enter_step();
    void finish(int result);

    void open_file();
    void block_start();
    void request_start();
    void completion_check();
    void hole_check();
    void write_block();
    // Appends bytes to the file, on disk at once; false (write_failure says why) when they could
    // not all be written.
    bool store(const std::uint8_t* bytes, std::size_t n);
    void keep_received_prefix();
    void fast_start();
    void fast_arrival(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count);
    void fast_pump();
    void report_rate(bool final);
    void send_BTP_download(std::uint32_t first, std::uint32_t length);
    void send_BTP_stop();
    void send(const std::uint8_t* payload, std::size_t n);
    void start_delay(std::int32_t ms);
    int percent() const;
    const char* own_name() { return get_option("name"); }

    Tmlp_dispatcher_interface* dispatcher = nullptr;
    std::uint8_t destination = 1;
    Tprogress_display* progress = nullptr;
    std::string file_path;
    std::FILE* file = nullptr;
    std::string write_error;
    bool start_posted = false;
    std::int32_t period_ms = 2000;
    std::int32_t stop_wait_ms = 200;

    std::uint32_t start_address = 0;
    std::uint32_t total_size = 0;
    std::uint32_t remaining = 0;
    std::uint32_t position = 0;
    std::uint32_t block_length = 0;
    std::uint32_t segment_start = 0;
    std::uint32_t segment_length = 0;
    std::uint32_t refetch_count = 0;
    std::uint32_t waits = 0;
    std::uint32_t wait_limit = 0;
    std::uint32_t last_arrival_wait = 0;
    std::uint32_t highest = 0;
    std::uint32_t received = 0;
    bool block_pending = false; // a btp block is being collected and not yet written
    std::unique_ptr<std::array<std::uint8_t, DOWNLOAD_BLOCK_SIZE>> data;
    std::unique_ptr<std::bitset<DOWNLOAD_BLOCK_SIZE>> have;
    Tdelay_resource delay;

    std::uint32_t request_cap = 0; // "download_block_size"
    std::string option_text;
    std::unique_ptr<Tfast_transfer> fast;
    Tfast_transfer::time_point timer_due{};
    bool end_posted = false;
    Tfast_transfer::time_point transfer_began{}, rate_shown{};
};
