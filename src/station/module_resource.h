// Tmodule_resource: the PC side of the station command set. Every operator command that talks to
// a station runs here as a sequence over the GTP and REDP CCP sockets, the plain PIPO and BASICIO
// protocols and the download manager, and ends with SEQUENCE_SUCCESS, SEQUENCE_CANCELLED or
// SEQUENCE_ERROR to the listener. The status, the EEPROM transfers and the short commands are
// command objects (station_command.h) run by start; the flash transfers and the PIN are numbered
// steps.
#pragma once

#include "framework/delay_resource.h"
#include "framework/event_resource.h"
#include "framework/failure.h"
#include "framework/my_string.h"
#include "station/download_manager.h"
#include "station/module_files.h"
#include "station/module_jobs.h"
#include "station/module_requests.h"
#include "station/module_settings.h"
#include "station/module_view.h"
#include "station/station_command.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class Tmlp_dispatcher_interface;
class Tmscp_ccpSocket;
class Tdownload_manager;
class Teeprom_configurer;
struct Tmlp_message;

// The wait and progress windows, as the user interface provides them; without one nothing is
// shown.
class Tmodule_display {
public:
    virtual ~Tmodule_display() = default;
    virtual void pending_show(std::string_view text) = 0;
    virtual void pending_hide() = 0;
    virtual void progress_hide() = 0;
};

// Installed by the firmware-update engine; receives the answers of its REDP requests.
class Tfirmware_update_handler {
public:
    virtual ~Tfirmware_update_handler() = default;
    virtual void on_redp_91_answer() = 0;
    virtual void on_redp_90_answer() = 0;
    virtual void on_write_answer() = 0;
    virtual void on_read_answer(const std::uint8_t* data, std::size_t length) = 0;
    // The REDP socket gave up on the request (no answer after its retransmissions).
    virtual void on_timeout() {}
};

class Tmodule_resource : public Tsequence, private Tstation_requests {
public:
    using Traw_callback = std::function<void(Tmodule_resource& resource,
                                             const std::uint8_t* payload, std::size_t length)>;
    using Tclock = std::function<std::uint32_t()>;
    // Decodes a result file once it is on disk (whole: it holds every byte of the range; else
    // the transfer ended early, maybe inside a record): the bytes from its start that the
    // station's next download may skip, or nothing when the decode failed.
    using Tresult_decoder =
        std::function<std::optional<std::uint32_t>(const std::string& path, bool whole)>;

    // Defaults that are settings, not constants of the code.
    static constexpr const char* DEFAULT_PIN = "0000";
    static constexpr const char* DEFAULT_COM_PORT = "COM1";
    static constexpr Tdownload_protocol DEFAULT_DOWNLOAD_PROTOCOL = Tdownload_protocol::btp;
    // A folder's path: the system's limit for a whole path (PATH_MAX with its terminator).
    static constexpr std::size_t PATH_BIN_MAX = 4095;
    static constexpr std::size_t PIN_MAX = 7;
    static constexpr std::size_t COM_PORT_MAX = 255;

    // verbose bits of this class besides 0 (notifications) and 1 (end of a sequence).
    static constexpr std::uint32_t VERBOSE_INFO = 1u << 3;
    static constexpr std::uint32_t VERBOSE_VALUES = 1u << 8;
    static constexpr std::uint32_t VERBOSE_STEPS = 1u << 9;

    Tmodule_resource();
    ~Tmodule_resource() override;

    void reset() override;
    void set_option(const char* name, const char* value) override;
    const char* get_option(const char* name) override;
    void OnNotification(TeventResource* source, int code) override;

    // Typed fronts of the options: the download that start_download runs, and the request
    // timing and port name that suit the line.
    void set_download_request(const Tdownload_request& request);
    void set_line_settings(const Tmodule_line_settings& settings);
    void set_download_protocol(Tdownload_protocol protocol) { download_protocol = protocol; }
    // When the command started: the name and header of the result and status files.
    void set_timestamp(std::uint32_t utc_seconds) { timestamp = utc_seconds; }
    // The station's identity, as the setup knows it.
    void set_station_id(std::uint32_t id);
    // The folder of the status files, and whether get_status writes one (not when "").
    void set_status_folder(std::string_view folder) { log_path = folder; }
    void set_create_status_file(bool create) { create_status_file = create; }
    // The PIN of the next authentication; refused (and no PIN sent) when longer than PIN_MAX.
    void set_pin(std::string_view pin);

    // Wiring.
    void set_dispatcher(Tmlp_dispatcher_interface* dispatcher, std::uint8_t destination);
    // Once per second: the CCP sockets' retransmission and pending counters.
    void tick();
    void ping();
    void send_basicio(std::uint8_t type, const std::uint8_t* data, std::size_t length);

    // Command starters: true when refused (a command or a firmware-update request is running).
    bool start_get_status();
    bool start_health(std::uint8_t mode);
    bool start_eeprom_upload(std::uint8_t page_mask);
    bool start_set_outputs(std::uint8_t a, std::uint8_t b, std::uint8_t c);
    bool start_set_variable(std::uint8_t variable, std::uint32_t value, std::uint8_t set_flag);
    bool start_add_to_variable(std::uint8_t variable, std::uint32_t increment);
    bool start_authentication();
    bool start_control(std::uint8_t code, const std::uint8_t* data, std::size_t length);
    bool start_download();
    bool start_quick_sync();
    bool start_eeprom_download(std::uint8_t page_mask);
    // Runs a command object (station_command.h); the caller keeps it to read its results.
    bool start(std::shared_ptr<Tstation_command> command);

    // Firmware-update requests on the REDP socket; true when refused.
    bool redp_request_90(std::uint8_t byte, std::uint32_t value);
    bool redp_request_91(std::uint8_t byte);
    bool redp_write(std::uint32_t address, const std::uint8_t* data, std::size_t length);
    bool redp_read(std::uint32_t address, std::size_t count);
    void redp_abort();
    bool redp_busy() const;
    // A command runs, is about to start, or a firmware-update request is in flight.
    bool busy() const;
    // The line went down: nothing sent can be answered any more. A running command ends at once
    // in error (a transfer stops and keeps what arrived) instead of waiting out its time-outs,
    // and no request goes out until line_opened.
    void line_closed();
    // A new line is up: the sockets start their exchanges afresh.
    void line_opened();
    // Result byte (0xF0 accepted, 0xF1 refused) of the last REDP answer taken.
    std::uint8_t redp_answer_status() const { return redp_status; }

    // Hooks.
    void set_display(Tmodule_display* display_hooks) { display = display_hooks; }
    void set_firmware_handler(Tfirmware_update_handler* handler) { firmware_handler = handler; }
    // The PC clock used by the commands (UTC seconds); the system clock when unset.
    void set_clock(Tclock pc_clock) { clock = std::move(pc_clock); }
    // With a decoder an incremental download moves the station's next download address only
    // once the measurements are on disk too, and only past the whole records decoded.
    void set_result_decoder(Tresult_decoder decoder) { result_decoder = std::move(decoder); }
    Traw_callback raw_callback;

    // Parts, for the controller and the windows.
    Tmodule_view view;
    Teeprom_configurer& eeprom() { return *eeprom_image; }
    Tmscp_ccpSocket& gtp_socket() { return *gtp; }
    Tmscp_ccpSocket& redp_socket() { return *redp; }
    void reset_redp_socket();
    Tdownload_manager& download_manager() { return *manager; }
    Tdelay_resource& delay() { return *module_delay; }

    // State read by the controller and the tests.
    bool authenticated() const { return is_authenticated; }
    // The last authentication ended because the station refused the PIN.
    bool authentication_refused() const { return authentication.refused; }
    // Why the last authentication failed or was refused: a PIN that does not fit, the
    // station's refusal, or no answer.
    Tfailure authentication_failure() const;
    const Tmy_string& status_text() const { return status_record; }
    // How many requests have gone unanswered so far (a controller compares two readings).
    unsigned unanswered_requests() const { return answer_timeouts; }
    std::uint32_t last_value() const { return last_read_value; }
    // The station's text messages (the answer to a ping among them): how many have come, and
    // the last one as the log shows it.
    unsigned station_texts() const { return station_text_count; }
    const std::string& last_station_text() const { return station_text; }
    std::uint8_t destination_address() const { return destination; }
    std::uint32_t station_id() const { return station_identity; }
    std::int32_t effective_download_start() const { return transfer.download_start; }
    std::uint32_t effective_download_size() const { return transfer.download_size; }
    const std::string& download_file_name() const { return transfer.result_file_path; }
    const std::string& download_tmp_file_name() const { return transfer.tmp_file_path; }
    // Why the last download's bytes are not all in its result file (none when they are).
    const Tfailure& download_file_error() const { return transfer.result_file_error; }
    // Bytes of the last download's range that its result file holds.
    std::uint32_t download_saved_size() const { return transfer.saved_size; }
    const std::string& status_file_name() const { return status_file_path; }
    // A command switched the station's acquisitions off and has not switched them on again
    // (the line dropped in between); the ACQ_ENABLE value that would put them back.
    bool acquisitions_paused() const { return acq_paused; }
    std::uint8_t acquisitions_restore_value() const { return acq_restore_value; }
    // Why the last status report file was not written (none when it was).
    const Tfailure& status_file_error() const { return status_file_failure; }

protected:
    void release_operation() override;

private:
    // Routing before the steps.
    void route_dispatcher_message();
    void route_pipo(const std::uint8_t* payload, std::size_t n);
    void route_basicio(const std::uint8_t* payload, std::size_t n);
    void route_gtp_socket(int code);
    void route_redp_socket(int code);
    void on_gtp_answer(const Tmlp_message& request, const Tmlp_message& answer);
    void on_varget_answer(std::uint8_t variable, std::uint32_t value);
    void call_firmware_handler(int code);

    // Sending.
    void send_gtp(const Tccp_request& request);
    void send_deferred();
    void send_redp(const Tccp_request& request);
    void send_plain(std::uint8_t protocol, std::uint8_t dst, const Tplain_payload& payload);
    void send_varget(std::uint8_t variable);
    void send_varset(std::uint8_t variable, std::uint32_t value, std::uint8_t set_flag = 0);
    void post_self(int code);
    bool start_command(int command);
    bool start_redp(const Tccp_request& request);

    // What a command object may do (Tstation_requests).
    void read_variable(std::uint8_t variable) override { send_varget(variable); }
    void write_variable(std::uint8_t variable, std::uint32_t value,
                        std::uint8_t set_flag = 0) override {
        send_varset(variable, value, set_flag);
    }
    void send_control(std::uint8_t code, const std::uint8_t* data = nullptr,
                      std::size_t length = 0) override;
    void set_outputs(std::uint8_t a, std::uint8_t b, std::uint8_t c) override;
    void read_eeprom(std::uint32_t address, std::size_t count) override;
    void write_eeprom(std::uint32_t address, const std::uint8_t* bytes, std::size_t count) override;
    std::uint32_t pc_now() const override;
    Tmodule_view& station_view() override { return view; }
    void show_pending(std::string_view text) override;
    void hide_pending() override;
    void log_detail(Tdetail detail, std::string_view text) override;
    void log_error(std::string_view text) override;
    void report_line(std::string_view line) override;

    // Step machine.
    void run_step();
    bool ev(int code, int next) { return on_event(this, code, next); }
    bool ev_result(int code, int next, int result_code);
    void step_idle();
    void step_terminal();
    void steps_download();
    void steps_health();
    void steps_authentication();
    void steps_command_object();
    void on_command_answer(int code, Tstation_answer::Tkind kind, int after);
    void end_command_run(int code, int outcome, int after);

    // Pieces shared by several commands. Those that pause acquisitions save ACQ_ENABLE in their
    // first step, pause in the second and restore in their clean-up step; on_* are the
    // transitions of those steps.
    void save_acquisitions();
    void on_acquisitions_saved(int next);
    void pause_acquisitions(bool whatever_the_option = false);
    void on_acquisitions_paused(int next, int restore_step);
    // A stop ends the command cancelled, a failure in error, both through restore_step (which
    // puts the acquisitions back); true when one of them came.
    bool on_stop_or_failure(int restore_step);
    void restore_acquisitions(std::uint8_t acq_enable);
    bool on_acquisitions_restored();
    // Download and health.
    void begin_transfer(std::int32_t start, std::uint32_t size);
    void on_station_id_read(int next);
    void on_range_read(int next, int restore_step);
    void start_transfer();
    void on_transfer(int done_step, int stop_step, int kept_step, bool write_file);
    void stop_transfer();
    void on_transfer_stopped(int kept_step, bool write_file);
    void create_temporary_file();
    // True when the result file holds the whole range.
    bool write_result_file();
    void hide_progress();
    void retry_decision(bool expected);
    void log_info(const char* text);
    // Finishes the status file; on failure the reason goes to status_file_failure and the
    // running status is marked lost.
    void close_status_file();
    void bind_parts();
    void set_timers(std::uint8_t new_retry_timer, std::uint8_t new_init_timer);
    // Refused (logged, the port kept) when too long; the port name is made safe for a file name.
    Tfailure set_com_port(std::string_view port);

    // Owned parts, in order of construction.
    std::unique_ptr<Tmscp_ccpSocket> gtp;
    std::unique_ptr<Tmscp_ccpSocket> redp;
    std::unique_ptr<Tdownload_manager> manager;
    std::unique_ptr<Tdelay_resource> module_delay;
    std::unique_ptr<Teeprom_configurer> eeprom_image;

    Tmlp_dispatcher_interface* dispatcher = nullptr;
    std::uint8_t destination = 1;
    static constexpr std::uint8_t source = 0;

    // Options.
    std::uint32_t timestamp = 0;
    std::uint32_t station_identity = 0;
    std::int32_t download_start_option = -1;
    std::string log_path;
    std::uint32_t download_size_option = 0;
    bool download_incremental = false;
    unsigned answer_timeouts = 0;
    bool line_down = false; // between line_closed and line_opened
    bool dump_downloaded_file = true;
    bool create_status_file = false;
    std::string path_bin;
    std::string pin;
    // The last "pin" set did not fit: no PIN is sent until a valid one is set (never the one
    // set before, which belongs to another station).
    bool pin_unusable = false;
    Tdownload_protocol download_protocol = DEFAULT_DOWNLOAD_PROTOCOL;
    std::uint32_t authentication_wait_delay = 500;
    bool disable_acq_during_download = true;
    std::uint8_t retry_timer = 2;
    std::uint8_t init_timer = 10;
    std::string com_port;
    std::string option_answer; // storage of get_option's "%u" answers

    // Running command.
    std::optional<Tccp_request> deferred_request; // waits for the socket to be free
    std::unique_ptr<Tatomic_file> status_file;
    std::string status_file_path;
    Tfailure status_file_failure;
    bool status_report_lost = false; // ends the running status in error
    Tmy_string status_record;
    int pending_command = 0;
    int result = STEP_SUCCESS;
    std::uint8_t saved_acq_enable = 0;
    bool acq_paused = false;
    std::uint8_t acq_restore_value = 1;
    // The last EEPROM read answer; the last answer taken was such a read.
    bool answer_is_bytes = false;
    std::array<std::uint8_t, 48> read_buffer{};
    std::size_t read_length = 0;
    bool is_authenticated = false;
    std::uint32_t last_read_value = 0;
    // Each command's own fields.
    Tauthentication_job authentication;
    Ttransfer_job transfer;
    std::shared_ptr<Tstation_command> running_command;
    // GTP requests sent so far: a command object that sends none at its start is done.
    unsigned requests_sent = 0;
    // A wait window shown by show_pending is up; a command object's goes when its requests end.
    bool pending_shown = false;
    // The steps of the running command, chosen when it leaves idle.
    void (Tmodule_resource::*running_steps)() = nullptr;
    std::uint8_t last_read_variable = 0;
    unsigned station_text_count = 0;
    std::string station_text;

    // Firmware update channel.
    std::array<std::uint8_t, 63> redp_buffer{};
    std::size_t redp_length = 0;
    std::uint8_t redp_status = 0;

    Tmodule_display* display = nullptr;
    Tfirmware_update_handler* firmware_handler = nullptr;
    Tclock clock;
    Tresult_decoder result_decoder;
};
