// The application controller: builds and owns the communication chain (line -> dispatcher ->
// module resource), connects, runs every operator command as a step of its own sequence and
// disconnects. Its clients (the windows, lumenoctl) call its start operations and read its public
// state below: the display states, whether a command runs, the last result and failure, the
// status view and the files written. They never test step numbers or reach into the chain.
// Loop-thread only: every member is called on the thread that runs the event loop.
#pragma once

#include "application/build_switches.h"
#include "framework/event_resource.h"
#include "framework/failure.h"
#include "measurement/decode_summary.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Tmodule_resource;
class Tstation_command;
enum class Tdownload_protocol : std::uint8_t;
class Tfirmware_update_handler;
class Tmodule_view;
class Tmodule_display;
class Tprogress_display;
class Tmlp_dispatcher_resource;
class Tmodem_resource;
class Teeprom_configurer;
class Tserial_enum;
class Tsetup;
class Tui_hooks;
struct Tstation;
struct Tcomport;

// Changes to the GSM settings (EEPROM page 6): only the fields given change on the station.
struct Tgsm_settings {
    std::optional<std::uint32_t> gsm_interval;
    std::optional<std::string> pin_code;
    std::optional<std::string> http_host;
    std::optional<std::uint8_t> http_port; // the station keeps its HTTP port in one byte
    std::optional<std::string> http_url;
    std::optional<std::string> apn_username;
    std::optional<std::string> apn_password;
    std::optional<std::string> apn;
};

// The radio module settings (EEPROM pages 0, 1, 4 and 6).
struct Tradio_settings {
    std::uint32_t gsm_interval = 0;
    std::uint32_t acq_interval = 0;
    std::uint32_t snr_filter = 0;
    std::uint32_t timeout = 0; // the station's code of the radio time-out
};

class Tmaster : public Tsequence {
public:
    enum Tconnection_state : std::uint8_t {
        ABORTING = 0,
        DISCONNECTED = 1,
        CONNECTED = 2,
        CONNECTING = 3,
        DISCONNECTING = 4,
    };
    enum Taccess_state : std::uint8_t {
        NO_ACCESS = 0,
        ACCESS_READY = 1,
        ACCESS_WAIT = 2,
        ACCESS_FREE = 3,
    };

    Tmaster();
    ~Tmaster() override;

    void set_option(const char* name, const char* value) override;
    void OnNotification(TeventResource* source, int code) override;

    // The global objects it works with; none of them is owned. Without hooks nothing is shown
    // and the station dialog answers "cancelled".
    void set_ui(Tui_hooks* hooks);
    void set_setup(Tsetup* setup);
    void set_port_enumerator(Tserial_enum* ports);
    // The wait window and the transfer progress of the station commands (null: not shown).
    void set_displays(Tmodule_display* wait, Tprogress_display* progress);
    // How the flash downloads go (set_option's "download_protocol" is its text front).
    void set_download_protocol(Tdownload_protocol protocol);
    // The operator's verbose word (set_option's "verbose" is its text front).
    void set_verbose(std::uint32_t word);

    // Start operations: true when refused (not idle; commands also when not connected; a
    // connect also when a line is open).
    [[nodiscard]] bool start_connect();
    [[nodiscard]] bool start_connect_direct(int port_number);
    [[nodiscard]] bool start_disconnect();
    void abort();
    [[nodiscard]] bool get_status();
    [[nodiscard]] bool set_variable(std::uint8_t variable, std::uint32_t value, std::uint8_t flag);
    [[nodiscard]] bool add_to_variable(std::uint8_t variable, std::uint32_t increment);
    [[nodiscard]] bool set_outputs(std::uint8_t mode, std::uint8_t keep_mask,
                                   std::uint8_t set_mask);
    [[nodiscard]] bool control(std::uint8_t code);
    [[nodiscard]] bool download(std::uint32_t start, std::uint32_t size, bool incremental);
    // Null: the chosen station's configuration.
    [[nodiscard]] bool upload_configuration(bool apply, const Teeprom_configurer* configuration);
    [[nodiscard]] bool download_pages(std::uint8_t mask);
    // The settings of the fields below; refused while a setting given as text was refused.
    [[nodiscard]] bool upload_gsm_settings();
    // Reads the station's page 6 first and changes only the fields given; every other record
    // of the page stays.
    [[nodiscard]] bool upload_gsm_settings(const Tgsm_settings& settings);
    [[nodiscard]] bool upload_radio_settings();
    [[nodiscard]] bool upload_radio_settings(const Tradio_settings& settings);
    [[nodiscard]] bool get_health();
    [[nodiscard]] bool quick_sync();
    // Any station command written as an object (station/station_command.h); the caller keeps
    // it to read its results once the operation has ended.
    [[nodiscard]] bool run_station_command(std::shared_ptr<Tstation_command> command);
    // A PIPO ping. Not an operation: nothing ends. The station answers with a text message.
    void ping();
    // The station's text messages: how many have come, and the last one.
    unsigned station_texts() const;
    const std::string& last_station_text() const;

    // Firmware-update pass-throughs, without any check.
    [[nodiscard]] bool redp_request_90(std::uint8_t byte, std::uint32_t value);
    [[nodiscard]] bool redp_request_91(std::uint8_t byte);
    [[nodiscard]] bool redp_write(std::uint32_t address, const std::uint8_t* data,
                                  std::size_t length);
    [[nodiscard]] bool redp_read(std::uint32_t address, std::uint8_t count);
    void redp_abort();
    void set_firmware_handler(Tfirmware_update_handler* handler);
    bool redp_busy() const;
    void reset_redp_socket();
    std::uint8_t redp_answer_status() const;

    void send_gsm_line(const char* text, std::size_t length);
    // Once a second: the pending window's count, then the CCP sockets' counters.
    void tick();
    // A BASICIO payload from the station.
    void on_raw_basicio(const std::uint8_t* payload, std::size_t length);
    // After a page download: the settings of the module resource's image, by the switches.
    void read_settings_back(const Tbuild_switches& switches = BUILD_SWITCHES);

    std::uint8_t connection_state() const { return connection; }
    std::uint8_t access_state() const { return access; }
    static const char* connection_text(std::uint8_t state);
    static const char* access_text(std::uint8_t state);

    // A station command (status, download, upload, ... : every start operation refused when not
    // connected) has been picked up and has not ended yet. Connecting and disconnecting are
    // shown by connection_state(). The windows enable and disable their buttons from it.
    bool command_running() const;
    // Any operation runs, connecting and disconnecting included: it can be aborted.
    bool operation_running() const { return state != 0; }
    // Why the last status file could not be written (none when it was).
    const Tfailure& status_file_error() const;
    // Why the last operation failed ("" when it succeeded, was cancelled, or none ran yet);
    // cleared when the next operation starts.
    const std::string& last_failure() const { return failure.text; }
    // The same reason whole: its kind, and what the operator can do about it.
    const Tfailure& last_failure_reason() const { return failure; }
    // The reason given when a station command ends in error without a more precise one.
    static constexpr const char* COMMAND_FAILED = "the station command failed";
    // What the PC last learnt about the station: the status view the windows show.
    const Tmodule_view& station_view() const;
    // The EEPROM image of the last page download or upload.
    const Teeprom_configurer& station_image() const;

    const std::shared_ptr<Tstation>& chosen_station() const { return station; }
    const std::shared_ptr<Tcomport>& chosen_port() const { return port; }

    // The result of the last operation (1000, 1001 or 1002) and how many have ended, so that a
    // caller without windows can wait for the end of the operation it started.
    int last_result() const { return finished_result; }
    unsigned operations_ended() const { return ended; }
    // Measurement file written by the last decoded download or health command ("" when none).
    const std::string& last_measures_file() const { return measures_file; }
    // What decoding the last download's or health command's result file gave; null when no
    // result file was decoded.
    const Tdecode_summary* last_decode() const { return decode_ran ? &decode_summary : nullptr; }
    // Why the last decode wrote no measurement file or left bytes of a whole download
    // undecoded (none when neither).
    Tfailure decode_problem() const;
    // The first flash address of the last download or health transfer.
    std::uint32_t last_download_start() const;
    // The bytes it asked for.
    std::uint32_t last_download_size() const;
    // The last command switched the station's acquisitions off and the line dropped before it
    // switched them on again; the ACQ_ENABLE value that puts them back.
    bool acquisitions_left_paused() const;
    std::uint8_t acquisitions_restore_value() const;
    // Raw flash file of the last download, and status file of the last status command.
    const std::string& last_download_file() const;
    // Why the last download's bytes are not all in its result file (none when they are), and the
    // temporary file that still holds them.
    const Tfailure& download_file_error() const;
    const std::string& download_tmp_file() const;
    const std::string& last_status_file() const;

    // Settings shown and edited in the main window; set_option sets them from text.
    std::uint32_t GSM_INTERVAL = 0;
    std::uint32_t ACQ_INTERVAL = 0;
    std::uint32_t SNR_FILTER = 0;
    std::uint32_t TIMEOUT = 0;
    std::uint8_t HTTP_PORT = 0;
    std::string PIN_CODE, HTTP_HOST, HTTP_URL, APN_USERNAME, APN_PASSWORD, APN;
    // Why the last text given for a setting was refused ("" when none was).
    const std::string& refused_setting() const { return setting_refusal; }
    std::string path_xml;
    // Folder of the status files; when empty the setup's PATH_STATUS_LOG is used.
    std::string status_log_path;

private:
    void apply_verbose(bool secrets_on_line);
    bool refuse_command() const;
    // An operation runs or has been started and not yet picked up.
    bool busy() const { return state != 0 || pending_command != 0; }
    void post_command(int code);
    // The one path of the station commands that need nothing of the controller before or after.
    bool start_station_command(std::function<bool(Tmodule_resource&)> start);
    void configure_line();
    // After a download that failed: what its result file kept ("" for other commands).
    std::string what_was_kept() const;
    void cancel_module();
    void cancel_line();
    // Decodes a result file as soon as it is on disk (the module resource's decoder): the bytes
    // the station's next download may skip, nothing when the measurement file was not written.
    std::optional<std::uint32_t> decode_result_file(const std::string& input, bool whole);
    // Shows the decoded file; false (and the reason kept) when the decode failed or left bytes.
    bool show_decoded(bool health);
    void build_gsm_page();
    void finish(int step);
    // Keeps the first reason of an operation.
    void fail(const char* reason);
    void fail(const Tfailure& reason);
    void operation_started();
    void log_image();
    void step_block();

    std::uint8_t connection = DISCONNECTED;
    std::uint8_t access = ACCESS_FREE;
    // Shared with the setup's lists, so a reload never leaves them dangling.
    std::shared_ptr<Tstation> station;
    std::shared_ptr<Tcomport> port;
    std::shared_ptr<Tstation> direct_station;
    std::shared_ptr<Tcomport> direct_port;

    bool apply_after_upload = false;
    std::uint8_t page_mask = 0;
    Tgsm_settings gsm_change;
    // The module resource's starter of the station command that step 300 runs.
    std::function<bool(Tmodule_resource&)> station_start;
    std::string setting_refusal;

    // Tests reach the chain through Tmaster_chain (tests/support/master_chain.h).
    friend struct Tmaster_chain;
    std::unique_ptr<Tmodule_resource> module_resource;
    std::unique_ptr<Tmlp_dispatcher_resource> mlp_dispatcher;
    std::unique_ptr<Tmodem_resource> modem;
    int pending_result = 0;
    int pending_command = 0;

    Tui_hooks* ui;
    Tsetup* setup = nullptr;
    Tserial_enum* ports = nullptr;
    std::uint8_t before_disconnect = DISCONNECTED;
    bool in_dialog = false;
    std::vector<std::pair<TeventResource*, int>> deferred;
    std::uint32_t verbose_setting = 1;
    bool secrets_mode = false;
    int finished_result = 0;
    unsigned ended = 0;
    std::string measures_file;
    bool decode_ran = false;
    Tdecode_summary decode_summary;
    std::string decode_failure;
    Tfailure failure;
    unsigned unanswered_at_start = 0;
};
