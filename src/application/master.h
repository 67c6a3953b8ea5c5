// The application controller: builds and owns the communication chain (line -> dispatcher ->
// module resource), connects, runs every operator command as a step of its own sequence and
// disconnects. The user interface calls its start operations and reads its two display states.
#pragma once

#include "application/build_switches.h"
#include "framework/event_resource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Tmodule_resource;
class Tmodule_view;
class Tmlp_dispatcher_resource;
class Tmodem_resource;
class Teeprom_configurer;
class Tserial_enum;
class Tsetup;
class Tui_hooks;
struct Tstation;
struct Tcomport;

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

    // Command codes posted to itself by the start operations.
    static constexpr std::uint8_t CMD_GET_STATUS = 22;
    static constexpr std::uint8_t CMD_HEALTH = 23;
    static constexpr std::uint8_t CMD_DOWNLOAD = 24;
    static constexpr std::uint8_t CMD_CONNECT = 25;
    static constexpr std::uint8_t CMD_DISCONNECT = 26;
    static constexpr std::uint8_t CMD_UPLOAD_CONFIGURATION = 28;
    static constexpr std::uint8_t CMD_SET_OUTPUTS = 29;
    static constexpr std::uint8_t CMD_SET_VARIABLE = 33;
    static constexpr std::uint8_t CMD_ADD_TO_VARIABLE = 34;
    static constexpr std::uint8_t CMD_CONTROL = 35;
    static constexpr std::uint8_t CMD_QUICK_SYNC = 36;
    static constexpr std::uint8_t CMD_DOWNLOAD_PAGES = 38;
    static constexpr std::uint8_t CMD_UPLOAD_PAGES = 39;
    static constexpr std::uint8_t CMD_CONNECT_DIRECT = 40;

    Tmaster();
    ~Tmaster() override;

    void set_option(const char* name, const char* value) override;
    void OnNotification(TeventResource* source, int code) override;

    // The global objects it works with; none of them is owned. Without hooks nothing is shown
    // and the station dialog answers "cancelled".
    void set_ui(Tui_hooks* hooks);
    void set_setup(Tsetup* setup);
    void set_port_enumerator(Tserial_enum* ports);

    // Start operations: true when refused (not idle; commands also when not connected).
    bool start_connect();
    bool start_connect_direct(int port_number);
    bool start_disconnect();
    void abort();
    bool get_status();
    bool set_variable(std::uint8_t variable, std::uint32_t value, std::uint8_t flag);
    bool add_to_variable(std::uint8_t variable, std::uint32_t increment);
    bool set_outputs(std::uint8_t mode, std::uint8_t keep_mask, std::uint8_t set_mask);
    bool control(std::uint8_t code);
    bool download(std::uint32_t start, std::uint32_t size, bool incremental);
    // Null: the chosen station's configuration.
    bool upload_configuration(bool apply, const Teeprom_configurer* configuration);
    bool download_pages(std::uint8_t mask);
    bool upload_gsm_settings();
    bool upload_radio_settings();
    bool get_health();
    bool quick_sync();

    // Firmware-update pass-throughs, without any check.
    bool redp_request_90(std::uint8_t byte, std::uint32_t value);
    bool redp_request_91(std::uint8_t byte);
    bool redp_write(std::uint32_t address, const std::uint8_t* data, std::size_t length);
    bool redp_read(std::uint32_t address, std::uint8_t count);
    void redp_abort();

    void send_gsm_line(const char* text, std::size_t length);
    // Once a second: the pending window's count, then the CCP sockets' counters.
    void tick();
    // A BASICIO payload from the station.
    void on_raw_basicio(const std::uint8_t* payload, std::size_t length);
    // After a page download: the settings of the module resource's image, by the switches.
    void read_settings_back(const Tbuild_switches& switches = BUILD_SWITCHES);

    // True while an operation runs (the sequence is not idle).
    bool command_running() const { return state != 0; }
    // Why the last operation that failed did ("" when none has).
    const std::string& last_failure() const { return failure; }
    // The status view of the station, as the main window shows it.
    const Tmodule_view& station_view() const;

    std::uint8_t connection_state() const { return connection; }
    std::uint8_t access_state() const { return access; }
    static const char* connection_text(std::uint8_t state);
    static const char* access_text(std::uint8_t state);

    Tmodule_resource& module() { return *module_resource; }
    Tmlp_dispatcher_resource& dispatcher() { return *mlp_dispatcher; }
    Tmodem_resource& line() { return *modem; }
    const std::shared_ptr<Tstation>& chosen_station() const { return station; }
    const std::shared_ptr<Tcomport>& chosen_port() const { return port; }

    // The result of the last operation (1000, 1001 or 1002) and how many have ended, so that a
    // caller without windows can wait for the end of the operation it started.
    int last_result() const { return finished_result; }
    unsigned operations_ended() const { return ended; }
    // Measurement file written by the last decoded download or health command ("" when none).
    const std::string& last_measures_file() const { return measures_file; }

    // Settings shown and edited in the main window.
    std::uint32_t GSM_INTERVAL = 0;
    std::uint32_t ACQ_INTERVAL = 0;
    std::uint32_t SNR_FILTER = 0;
    std::uint32_t TIMEOUT = 0;
    std::uint8_t HTTP_PORT = 0;
    std::string PIN_CODE, HTTP_HOST, HTTP_URL, APN_USERNAME, APN_PASSWORD, APN;
    std::string path_xml;
    // Folder of the status files; when empty the setup's PATH_STATUS_LOG is used.
    std::string status_log_path;

private:
    void apply_verbose(bool secrets_on_line);
    bool refuse_command() const;
    void post_command(std::uint8_t code);
    void configure_line();
    void cancel_module();
    void cancel_line();
    void decode_download(bool health);
    void finish(int step);
    void log_image();
    void step_block();

    std::uint8_t connection = DISCONNECTED;
    std::uint8_t access = ACCESS_FREE;
    // Shared with the setup's lists, so a reload never leaves them dangling.
    std::shared_ptr<Tstation> station;
    std::shared_ptr<Tcomport> port;
    std::shared_ptr<Tstation> direct_station;
    std::shared_ptr<Tcomport> direct_port;

    std::uint8_t variable = 0;
    std::uint32_t value = 0;
    std::uint8_t value_flag = 0;
    std::uint8_t output_mode = 0, keep_mask = 0, set_mask = 0;
    std::uint8_t control_code = 0;
    std::uint8_t control_data[2] = {0, 0};
    std::uint8_t control_length = 0;
    bool apply_after_upload = false;
    std::uint8_t page_mask = 0;

    std::unique_ptr<Tmodule_resource> module_resource;
    std::unique_ptr<Tmlp_dispatcher_resource> mlp_dispatcher;
    std::unique_ptr<Tmodem_resource> modem;
    int pending_result = 0;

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
    std::string failure;
};
