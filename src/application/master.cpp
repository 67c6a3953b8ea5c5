/*
 * Tmaster drives the station controller as a step machine over the module resource, the MLP
 * dispatcher and the modem. Each start method checks that it may begin, prepares the module
 * resource's request or EEPROM image and posts a command code to itself, returning true when
 * refused. OnNotification runs each event of the master, the module resource or the modem through
 * step_block, whose numbered steps act on entry and pick the next step from the results until a
 * final step calls finish. The connection and access states follow the line for ui, and the
 * verbose word fans out to the chain, raw dumps held off while secrets travel.
 */
#include "application/master.h"

#include "application/setup.h"
#include "application/ui_hooks.h"
#include "configuration/eeprom_configurer.h"
#include "configuration/eeprom_generator.h"
#include "configuration/eeprom_readers.h"
#include "configuration/record_tags.h"
#include "framework/log.h"
#include "framework/number_helpers.h"
#include "framework/option_helpers.h"
#include "framework/time_helpers.h"
#include "link/basicio_codes.h"
#include "link/ccp_socket.h"
#include "link/gtp_codes.h"
#include "link/mlp_dispatcher.h"
#include "link/mlp_resource_interface.h"
#include "link/station_guards.h"
#include "measurement/flash_parser.h"
#include "measurement/xml_parser.h"
#include "station/download_manager.h"
#include "station/module_codes.h"
#include "station/module_resource.h"
#include "station/module_view.h"
#include "transport/modem_resource.h"
#include "transport/serial_enum.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Private codes the master posts to itself.
constexpr int EV_DONE = 9;
// EV_FAILED sends a step to its error branch, EV_DONE ends a step that had nothing to wait for,
// and EV_PROCEED leads step 50 on to the connection.
constexpr int EV_FAILED = 10;
constexpr int EV_PROCEED = 11;

// The start operations' codes: the station commands have the module resource's codes (those
// without steps of the controller's own share CMD_STATION_COMMAND); the status and the
// controller's own operations have theirs.
using module_codes::CMD_DOWNLOAD;
using module_codes::CMD_HEALTH;
using module_codes::CMD_STATION_COMMAND;
// Step 0 maps each of these codes to its first step (status 200, page download 520, disconnect 900
// and so on); the two connect codes lead to 50 and 100.
constexpr int CMD_GET_STATUS = 22;
constexpr int CMD_CONNECT = 80;
constexpr int CMD_CONNECT_DIRECT = 81;
constexpr int CMD_DISCONNECT = 82;
constexpr int CMD_UPLOAD_CONFIGURATION = 83;
constexpr int CMD_DOWNLOAD_PAGES = 84;
constexpr int CMD_UPLOAD_PAGES = 85;
constexpr int CMD_CHANGE_GSM_SETTINGS = 86;

// Verbose bits of the master.
constexpr std::uint32_t VERBOSE_TRACE = 0x001;
// Bits of the master's own verbose word as apply_verbose sets them: the operator's bit 0x001 gives
// VERBOSE_CONNECT, 0x100 gives the trace, 0x200 gives VERBOSE_START.
constexpr std::uint32_t VERBOSE_CONNECT = 0x008;
constexpr std::uint32_t VERBOSE_START = 0x200;

// Raw-byte dumps that would show what travels on the line: the line's frame dumps (bit 9), the
// CCP socket's packet dumps (bits 8 and 10) and the module's EEPROM read dumps (bit 8). They are
// held off while an exchange carries PINs, passwords or keys.
constexpr std::uint32_t LINE_RAW_DUMPS = 0x200;
constexpr std::uint32_t SOCKET_RAW_DUMPS = 0x100 | 0x400;
constexpr std::uint32_t MODULE_RAW_DUMPS = 0x100;

constexpr const char* OWN_NAME = "Tmaster";

// The radio station's fixed configuration, written around the operator's four settings.
namespace radio_station {
// The flags add_sysctrl receives in upload_radio_settings.
constexpr int ON = 1;
constexpr int OFF = 0;
constexpr std::uint8_t TIME_ZONE = 2;
constexpr const char* FLASH_STORE = "none";
constexpr std::uint8_t SYSTEM_DATA0 = 5;
// Its one acquisition: the radio probe's header, module and channel.
constexpr int PROBE_HEADER = 193;
constexpr int PROBE_MODULE = 17;
constexpr int PROBE_CHANNEL = 13;
// GSM_CONFIG: no authentication, GSM 0, its dot and media bytes, frequency and gain options.
constexpr std::uint8_t GSM_NUMBER = 0;
constexpr std::uint8_t GSM_DOT = 34;
constexpr std::uint8_t GSM_MEDIA1 = 3;
constexpr std::uint8_t GSM_MEDIA2 = 8;
constexpr int GSM_OPTION_FREQ = 0;
constexpr int GSM_OPTION_GAIN = 2;
} // namespace radio_station

std::string decimal(std::uint32_t v) {
    return std::to_string(v);
}

// The digits read so far, as the option parsers keep them.
std::uint32_t uint_of(const char* text) {
    std::uint32_t v = 0;
    parse_uint(text, v);
    return v;
}

// Case-insensitive, so "gsm_interval" sets GSM_INTERVAL; a null on either side never matches.
bool same_name(const char* a, const char* b) {
    return a && b && strcasecmp(a, b) == 0;
}

// A harmless user interface for a controller that has none.
Tui_hooks& no_ui() {
    // One shared instance, so ui points at something even with no interface attached and calls
    // through it need no null check.
    static Tui_hooks hooks;
    return hooks;
}

} // namespace

// Wires the chain: the module resource reports to the master and sends through the dispatcher,
// which uses the modem as its transport; the modem reports to the master too. Raw BASICIO payloads
// come back to on_raw_basicio and downloaded result files to decode_result_file.
Tmaster::Tmaster() : ui(&no_ui()) {
    module_resource = std::make_unique<Tmodule_resource>();
    mlp_dispatcher = std::make_unique<Tmlp_dispatcher_resource>();
    modem = std::make_unique<Tmodem_resource>();

    module_resource->set_listener(this, false);
    module_resource->set_dispatcher(mlp_dispatcher.get(), 1);
    module_resource->set_option("name", "module resource");
    module_resource->gtp_socket().set_pending_timeout(600);
    module_resource->raw_callback = [this](Tmodule_resource&, const std::uint8_t* payload,
                                           std::size_t length) { on_raw_basicio(payload, length); };
    module_resource->set_create_status_file(true);
    module_resource->set_result_decoder(
        [this](const std::string& path, bool whole) { return decode_result_file(path, whole); });

    modem->set_listener(this, false);
    modem->set_option("name", "modem");

    mlp_dispatcher->attach_transport(modem.get());
    mlp_dispatcher->set_option("name", "dispatcher");

    direct_station = std::make_unique<Tstation>();
    direct_port = std::make_unique<Tcomport>();

    // Goes through set_verbose, so by default the master logs its connection notes (operator bit
    // 0x001).
    set_option("verbose", "1");
}

// The module resource goes before the dispatcher it sends through, and the modem before the
// dispatcher that holds it as transport.
Tmaster::~Tmaster() {
    module_resource.reset();
    modem.reset();
    mlp_dispatcher.reset();
}

void Tmaster::set_ui(Tui_hooks* hooks) {
    // Null restores the shared default, so ui stays usable.
    ui = hooks ? hooks : &no_ui();
}
void Tmaster::set_setup(Tsetup* s) {
    setup = s;
}
void Tmaster::set_port_enumerator(Tserial_enum* p) {
    ports = p;
}
// The wait display goes to the module resource, the progress display to its download manager.
void Tmaster::set_displays(Tmodule_display* wait, Tprogress_display* progress) {
    module_resource->set_display(wait);
    module_resource->download_manager().set_progress_display(progress);
}

void Tmaster::set_download_protocol(Tdownload_protocol protocol) {
    module_resource->set_download_protocol(protocol);
}

// Example: step 610 (GSM settings) counts as running; step 150 (authenticate) and 901 do not.
bool Tmaster::command_running() const {
    // The station commands' steps lie between the connection's (below 200) and the
    // disconnection's (900 and up).
    return state >= 200 && state < 900;
}
const Tmodule_view& Tmaster::station_view() const {
    return module_resource->view;
}
const Teeprom_configurer& Tmaster::station_image() const {
    return module_resource->eeprom();
}
const std::string& Tmaster::last_download_file() const {
    return module_resource->download_file_name();
}

const Tfailure& Tmaster::download_file_error() const {
    return module_resource->download_file_error();
}

const std::string& Tmaster::download_tmp_file() const {
    return module_resource->download_tmp_file_name();
}
const std::string& Tmaster::last_status_file() const {
    return module_resource->status_file_name();
}
void Tmaster::ping() {
    module_resource->ping();
}
unsigned Tmaster::station_texts() const {
    return module_resource->station_texts();
}
const std::string& Tmaster::last_station_text() const {
    return module_resource->last_station_text();
}
void Tmaster::fail(const char* reason) {
    fail(Tfailure{Tfailure_kind::other, reason, {}});
}
// The first reason stands: later calls are ignored until failure is cleared when an operation
// starts, or ends other than in error.
void Tmaster::fail(const Tfailure& reason) {
    if (!failure.failed()) failure = reason;
}

// A state past the table gives an empty text.
const char* Tmaster::connection_text(std::uint8_t state) {
    static constexpr std::array<const char*, 5> texts{"Aborting...", "Disconnected", "Connected",
                                                      "Connecting...", "Disconnecting..."};
    return state < texts.size() ? texts[state] : "";
}

const char* Tmaster::access_text(std::uint8_t state) {
    static constexpr std::array<const char*, 4> texts{"No access", "Ready", "wait...", "free"};
    return state < texts.size() ? texts[state] : "";
}

// ---------------------------------------------------------------------------------------------
// Options

void Tmaster::set_option(const char* name, const char* value) {
    // A null name or value is ignored without a warning.
    if (!name || !value) return;
    std::uint32_t number = 0;
    if (option_uint("verbose", name, value, number)) {
        set_verbose(number);
        return;
    }
    // Options of the station commands themselves pass through to the module resource.
    for (const char* passed : {"path_bin", "download_protocol", "download_block_size"}) {
        if (same_name(name, passed)) {
            module_resource->set_option(passed, value);
            return;
        }
    }
    if (same_name(name, "path_xml")) {
        path_xml = value;
        return;
    }
    struct Tnumber_option {
        const char* name;
        std::uint32_t* field;
    };
    // Numbers are read with uint_of; a match on any name ends the search.
    const std::array<Tnumber_option, 4> numbers{{{"GSM_INTERVAL", &GSM_INTERVAL},
                                                 {"ACQ_INTERVAL", &ACQ_INTERVAL},
                                                 {"SNR_FILTER", &SNR_FILTER},
                                                 {"TIMEOUT", &TIMEOUT}}};
    for (const auto& option : numbers) {
        if (same_name(name, option.name)) {
            *option.field = uint_of(value);
            return;
        }
    }
    if (same_name(name, "HTTP_PORT")) {
        // The station keeps its HTTP port in one byte: a larger port is refused, never cut to
        // its low byte, and the GSM settings are not uploaded until a port that fits is given.
        std::uint64_t port = 0;
        // Reading stops at the first non-digit and once the port passes 255, so a long number
        // cannot overflow: "80x" gives 80, "70000" stops at 700 and is refused, an empty value
        // gives 0.
        for (const char* c = value; *c >= '0' && *c <= '9' && port <= 255; ++c)
            port = port * 10 + static_cast<std::uint64_t>(*c - '0');
        if (port > 255) {
            // The refusal stays until a fitting HTTP_PORT clears it; the port kept before is left
            // as it was.
            setting_refusal = std::string("HTTP_PORT \"") + value +
                              "\" refused: the station keeps its HTTP port in one byte (0 to 255)";
            log_printf("ERROR : %s", setting_refusal.c_str());
            return;
        }
        setting_refusal.clear();
        HTTP_PORT = static_cast<std::uint8_t>(port);
        return;
    }
    struct Ttext_option {
        const char* name;
        std::string* field;
    };
    // Texts are kept as given; PIN_CODE and APN_PASSWORD are later shown but never logged.
    const std::array<Ttext_option, 6> texts{{{"PIN_CODE", &PIN_CODE},
                                             {"HTTP_HOST", &HTTP_HOST},
                                             {"HTTP_URL", &HTTP_URL},
                                             {"APN_USERNAME", &APN_USERNAME},
                                             {"APN_PASSWORD", &APN_PASSWORD},
                                             {"APN", &APN}}};
    for (const auto& option : texts) {
        if (same_name(name, option.name)) {
            *option.field = value;
            return;
        }
    }
    // The value is not logged: it may be a secret meant for an option of another name.
    log_printf("WARNING : %s : unknown option \"%s\" ignored", OWN_NAME, name);
}

// The operator's word is kept and fanned out again under the current secrets mode, so a change
// during an exchange with secrets keeps raw dumps off.
void Tmaster::set_verbose(std::uint32_t word) {
    verbose_setting = word;
    apply_verbose(secrets_mode);
}

// The operator's verbose word V fans out to the chain; with secrets on the line the raw-byte
// dumps stay off.
void Tmaster::apply_verbose(bool secrets_on_line) {
    secrets_mode = secrets_on_line;
    const std::uint32_t v = verbose_setting;
    auto& socket = module_resource->gtp_socket();
    // Every word is rebuilt from zero, so only bits derived from v remain. Example: v 0x101 gives
    // the master 0x10B, the module resource 0x103, the modem 0x003, the socket 0x100; with secrets
    // on, the module resource keeps 0x003 and the socket 0.
    verbose = 0;
    module_resource->verbose = 0;
    modem->verbose = 0;
    socket.verbose = 0;
    if (v & 0x001) verbose |= 0x008;
    if (v & 0x100) {
        verbose |= 0x103;
        module_resource->verbose |= 0x103;
        modem->verbose |= 0x003;
        socket.verbose |= 0x100;
    }
    if (v & 0x200) {
        verbose |= 0x200;
        module_resource->verbose |= 0x200;
        socket.verbose |= 0x200;
    }
    // Bit 0x400 turns on the modem's 0x300, of which secrets mode leaves 0x100.
    if (v & 0x400) modem->verbose |= 0x300;
    if (secrets_on_line) {
        modem->verbose &= ~LINE_RAW_DUMPS;
        socket.verbose &= ~SOCKET_RAW_DUMPS;
        module_resource->verbose &= ~MODULE_RAW_DUMPS;
    }
}

// ---------------------------------------------------------------------------------------------
// Start operations

bool Tmaster::refuse_command() const {
    // Shared by the station commands: refused while an operation runs or waits to be picked up,
    // and whenever the line is not connected.
    return busy() || connection != CONNECTED;
}

void Tmaster::post_command(int code) {
    // Busy from here on: a second start before this one is picked up would replace it.
    pending_command = code;
    post_notification(this, code);
}

// Like every start method: true means refused, false means the code was posted and the work
// happens later in OnNotification.
bool Tmaster::start_connect() {
    // One line at a time: a second one would leave the first open and unreachable.
    if (busy() || connection != DISCONNECTED) {
        if (verbose & VERBOSE_START) log_printf("%s failed to start_connect", OWN_NAME);
        return true;
    }
    if (verbose & VERBOSE_START) log_printf("%s start_connect", OWN_NAME);
    post_command(CMD_CONNECT);
    return false;
}

bool Tmaster::start_connect_direct(int port_number) {
    if (busy() || connection != DISCONNECTED) {
        if (verbose & VERBOSE_START) log_printf("%s failed to start_connect", OWN_NAME);
        return true;
    }
    if (verbose & VERBOSE_START) log_printf("%s start_connect direct", OWN_NAME);
    // A direct line to station 1 at 38400 baud; with no enumerator the port text is empty.
    direct_station->id = 1;
    direct_port->type = COMPORT_DIRECT;
    direct_port->rate = 38400;
    // On this platform the port text of a numbered entry is its device path.
    direct_port->port = ports ? port_text_for_number(*ports, port_number) : std::string();
    // The dialog of step 50 is skipped: CMD_CONNECT_DIRECT leads straight to step 100 with these
    // objects.
    station = direct_station;
    port = direct_port;
    ui->show_station_id();
    post_command(CMD_CONNECT_DIRECT);
    return false;
}

// Not refused when already disconnected: step 900 then has nothing to close unless the modem is
// still in data mode.
bool Tmaster::start_disconnect() {
    if (busy()) {
        if (verbose & VERBOSE_START) log_printf("%s failed to start_disconnect", OWN_NAME);
        return true;
    }
    if (verbose & VERBOSE_START) log_printf("%s start_disconnect", OWN_NAME);
    post_command(CMD_DISCONNECT);
    return false;
}

void Tmaster::abort() {
    request_stop(nullptr);
}

bool Tmaster::get_status() {
    if (refuse_command()) return true;
    post_command(CMD_GET_STATUS);
    return false;
}

// The start is kept until step 300 runs it once on entry.
bool Tmaster::start_station_command(std::function<bool(Tmodule_resource&)> start) {
    if (refuse_command()) return true;
    station_start = std::move(start);
    post_command(CMD_STATION_COMMAND);
    return false;
}

bool Tmaster::set_variable(std::uint8_t var, std::uint32_t val, std::uint8_t flag) {
    return start_station_command(
        [=](Tmodule_resource& m) { return m.start_set_variable(var, val, flag); });
}

bool Tmaster::add_to_variable(std::uint8_t var, std::uint32_t increment) {
    return start_station_command(
        [=](Tmodule_resource& m) { return m.start_add_to_variable(var, increment); });
}

bool Tmaster::set_outputs(std::uint8_t mode, std::uint8_t keep, std::uint8_t set) {
    return start_station_command(
        [=](Tmodule_resource& m) { return m.start_set_outputs(mode, keep, set); });
}

bool Tmaster::control(std::uint8_t code) {
    // Destructive codes carry the guard value the station checks, most significant byte first.
    std::uint16_t guard = 0;
    // Guard 0 sends no data; CONTROL_CLEAR_FLASH and CONTROL_CODE_7 send their guard as two bytes,
    // 0x1234 as {0x12, 0x34}.
    if (code == gtp::CONTROL_CLEAR_FLASH) guard = station_guards::CONTROL_CLEAR_FLASH;
    if (code == gtp::CONTROL_CODE_7) guard = station_guards::CONTROL_CODE_7;
    const std::array<std::uint8_t, 2> data{static_cast<std::uint8_t>(guard >> 8),
                                           static_cast<std::uint8_t>(guard & 0xFF)};
    return start_station_command([=](Tmodule_resource& m) {
        return guard != 0 ? m.start_control(code, data.data(), data.size())
                          : m.start_control(code, nullptr, 0);
    });
}

bool Tmaster::download(std::uint32_t start, std::uint32_t size, bool incremental) {
    // A port is needed because the request records its port text.
    if (refuse_command() || !port) return true;
    module_resource->set_download_request({.start = static_cast<std::int32_t>(start),
                                           .size = size,
                                           .incremental = incremental,
                                           .timestamp = now_utc_seconds(),
                                           .com_port = port->port});
    // Cleared so show_decoded cannot present the result of an earlier download.
    decode_ran = false;
    measures_file.clear();
    post_command(CMD_DOWNLOAD);
    return false;
}

// The dump masks the values of secret records.
void Tmaster::log_image() {
    module_resource->eeprom().dump();
}

bool Tmaster::upload_configuration(bool apply, const Teeprom_configurer* configuration) {
    if (refuse_command()) return true;
    // A given configuration is copied into the module resource's image; otherwise the chosen
    // station's own, refused when there is no station.
    if (configuration) {
        configuration->copy_to(module_resource->eeprom());
    } else {
        if (!station) return true;
        // An image with compile errors holds wrong or missing values: never sent.
        if (station->compile_result != 0) {
            log_printf("ERROR : the configuration of station %u has compile errors: not uploaded",
                       station->id);
            return true;
        }
        station->configuration.copy_to(module_resource->eeprom());
    }
    // The image that will go up is logged, secret records masked, before the code is posted.
    log_image();
    // Read by step 370 to decide whether the upload is applied.
    apply_after_upload = apply;
    post_command(CMD_UPLOAD_CONFIGURATION);
    return false;
}

bool Tmaster::download_pages(std::uint8_t mask) {
    if (refuse_command()) return true;
    // The pages to read; read_settings_back takes the values from the image once they arrive.
    page_mask = mask;
    if (station) {
        station->configuration.copy_to(module_resource->eeprom());
        log_image();
    }
    post_command(CMD_DOWNLOAD_PAGES);
    return false;
}

bool Tmaster::upload_gsm_settings() {
    if (refuse_command()) return true;
    if (!setting_refusal.empty()) {
        log_printf("ERROR : GSM settings not uploaded: %s", setting_refusal.c_str());
        return true;
    }
    auto& image = module_resource->eeprom();
    // Cleared so only the GSM page is in the image; page_mask below names only that page, so step
    // 600 uploads it alone.
    image.clear_image();
    Eeprom_generator page;
    page.reset();
    page.add_u32(TAG_GSM_INTERVAL, GSM_INTERVAL);
    page.add_pin(TAG_PIN_CODE, PIN_CODE);
    page.add_text(TAG_GPRS_URL, HTTP_URL);
    page.add_text(TAG_GPRS_APN_USERNAME, APN_USERNAME);
    page.add_text(TAG_GPRS_APN_PASSWORD, APN_PASSWORD);
    page.add_text(TAG_GPRS_APN_NAME, APN);
    page.add_host(TAG_HTTP_HOST, HTTP_PORT, HTTP_HOST);
    page.dump();
    // The end marker goes up too: the station's older records behind it no longer count.
    image.set_page(EEPROM_PAGE_GSM, page.buffer(), page.length() + 1);
    page_mask = eeprom_page_bit(EEPROM_PAGE_GSM);
    post_command(CMD_UPLOAD_PAGES);
    return false;
}

bool Tmaster::upload_gsm_settings(const Tgsm_settings& settings) {
    if (refuse_command()) return true;
    // Kept for step 610: the station's GSM page is read first, build_gsm_page merges the changes
    // into it, and step 600 uploads the result.
    gsm_change = settings;
    post_command(CMD_CHANGE_GSM_SETTINGS);
    return false;
}

// The GSM page from the changes given and, behind them, every other record of the station's GSM
// page just read into the image.
void Tmaster::build_gsm_page() {
    auto& image = module_resource->eeprom();
    // Copied out of the image before clear_image below wipes it; merge_from needs the station's
    // records.
    std::array<std::uint8_t, EEPROM_PAGE_SIZE> station_page{};
    for (int i = 0; i < static_cast<int>(station_page.size()); ++i)
        station_page[static_cast<std::size_t>(i)] = image_byte(image, EEPROM_PAGE_GSM, i);
    const Tgsm_settings& c = gsm_change;
    // Only given fields change, and the master's own fields follow them so later reads show the
    // new values.
    if (c.gsm_interval) GSM_INTERVAL = *c.gsm_interval;
    if (c.pin_code) PIN_CODE = *c.pin_code;
    if (c.http_url) HTTP_URL = *c.http_url;
    if (c.apn_username) APN_USERNAME = *c.apn_username;
    if (c.apn_password) APN_PASSWORD = *c.apn_password;
    if (c.apn) APN = *c.apn;
    Eeprom_generator page;
    page.reset();
    if (c.gsm_interval) page.add_u32(TAG_GSM_INTERVAL, GSM_INTERVAL);
    if (c.pin_code) page.add_pin(TAG_PIN_CODE, PIN_CODE);
    if (c.http_url) page.add_text(TAG_GPRS_URL, HTTP_URL);
    if (c.apn_username) page.add_text(TAG_GPRS_APN_USERNAME, APN_USERNAME);
    if (c.apn_password) page.add_text(TAG_GPRS_APN_PASSWORD, APN_PASSWORD);
    if (c.apn) page.add_text(TAG_GPRS_APN_NAME, APN);
    if (c.http_host || c.http_port) {
        // Host and port share one record: the half not given stays as the station has it.
        const auto current = read_port_text(image, EEPROM_PAGE_GSM, TAG_HTTP_HOST);
        // Example: only port 80 given while the station holds host H at port 21: H and 80 go up;
        // with no such record, an empty host and 80.
        HTTP_HOST = c.http_host ? *c.http_host : current ? current->text : std::string();
        HTTP_PORT = c.http_port ? *c.http_port : current ? current->port : 0;
        page.add_host(TAG_HTTP_HOST, HTTP_PORT, HTTP_HOST);
    }
    page.merge_from(station_page.data(), static_cast<int>(station_page.size()));
    page.dump();
    image.clear_image();
    // The +1 carries the end marker up, as in upload_gsm_settings.
    image.set_page(EEPROM_PAGE_GSM, page.buffer(), page.length() + 1);
    page_mask = eeprom_page_bit(EEPROM_PAGE_GSM);
}

bool Tmaster::upload_radio_settings(const Tradio_settings& settings) {
    if (refuse_command()) return true;
    // Copied into the master's fields, then built by the same code as the call without settings.
    GSM_INTERVAL = settings.gsm_interval;
    ACQ_INTERVAL = settings.acq_interval;
    SNR_FILTER = settings.snr_filter;
    TIMEOUT = settings.timeout;
    return upload_radio_settings();
}

bool Tmaster::upload_radio_settings() {
    if (refuse_command()) return true;
    using namespace radio_station;
    auto& image = module_resource->eeprom();
    // Four pages are built from the fixed radio_station values around the four settings, each
    // added to page_mask, so step 600 uploads exactly those.
    image.clear_image();
    page_mask = 0;

    Eeprom_generator page;
    page.reset();
    page.add_sysctrl(/*acq_enabled*/ ON, /*acq_automatic*/ ON, /*acq_dump*/ ON,
                     /*gsm_enabled*/ ON, /*gsm_call*/ ON, /*gprs*/ ON, /*call_on_ring*/ OFF,
                     TIME_ZONE, FLASH_STORE);
    page.add_u32(TAG_ACQ_INTERVAL, ACQ_INTERVAL);
    // The same interval goes under both acquisition tags.
    page.add_u32(TAG_ACQ_INTERVAL1, ACQ_INTERVAL);
    page.add_system_config(SYSTEM_DATA0, 0, 0, 0);
    image.set_page(EEPROM_PAGE_SYSTEM, page.buffer(), page.length());
    page_mask |= eeprom_page_bit(EEPROM_PAGE_SYSTEM);

    // Sequence 0 holds the timeout and the probe's one acquisition.
    Eeprom_sequence_generator sequence;
    sequence.reset();
    sequence.add_timeout(static_cast<int>(TIMEOUT));
    sequence.add_acq32(PROBE_HEADER, PROBE_MODULE, PROBE_CHANNEL);
    page.reset();
    page.add_bytes(TAG_SEQUENCE_0, sequence.buffer(), sequence.length());
    image.set_page(EEPROM_PAGE_SEQUENCE, page.buffer(), page.length());
    page_mask |= eeprom_page_bit(EEPROM_PAGE_SEQUENCE);

    Eeprom_snr_list_generator serials;
    serials.reset();
    serials.add_serial(SNR_FILTER);
    page.reset();
    page.add_bytes(TAG_SNR_LIST, serials.buffer(), serials.length());
    image.set_page(EEPROM_PAGE_SNR_LIST, page.buffer(), page.length());
    page_mask |= eeprom_page_bit(EEPROM_PAGE_SNR_LIST);

    page.reset();
    page.add_u32(TAG_GSM_INTERVAL, GSM_INTERVAL);
    page.add_gsm_config("", GSM_NUMBER, GSM_DOT, GSM_MEDIA1, GSM_MEDIA2, GSM_OPTION_FREQ,
                        GSM_OPTION_GAIN);
    image.set_page(EEPROM_PAGE_GSM, page.buffer(), page.length());
    page_mask |= eeprom_page_bit(EEPROM_PAGE_GSM);

    post_command(CMD_UPLOAD_PAGES);
    return false;
}

bool Tmaster::get_health() {
    if (refuse_command()) return true;
    // Like download: timestamped, and an earlier decoded result is forgotten.
    module_resource->set_timestamp(now_utc_seconds());
    decode_ran = false;
    measures_file.clear();
    post_command(CMD_HEALTH);
    return false;
}

bool Tmaster::quick_sync() {
    if (refuse_command()) return true;
    // Logged only when the command will be accepted, as refuse_command was checked first.
    log_printf("START   : Quick sync");
    return start_station_command([](Tmodule_resource& m) { return m.start_quick_sync(); });
}

bool Tmaster::run_station_command(std::shared_ptr<Tstation_command> command) {
    // A null command is refused.
    if (command == nullptr) return true;
    // The command is moved into the start and stays alive until step 300 runs it.
    return start_station_command(
        [command = std::move(command)](Tmodule_resource& m) { return m.start(command); });
}

// The REDP calls go to the module resource directly, outside the step machine and without
// refuse_command.
bool Tmaster::redp_request_90(std::uint8_t byte, std::uint32_t v) {
    return module_resource->redp_request_90(byte, v);
}
bool Tmaster::redp_request_91(std::uint8_t byte) {
    return module_resource->redp_request_91(byte);
}
bool Tmaster::redp_write(std::uint32_t address, const std::uint8_t* data, std::size_t length) {
    return module_resource->redp_write(address, data, length);
}
bool Tmaster::redp_read(std::uint32_t address, std::uint8_t count) {
    return module_resource->redp_read(address, count);
}
void Tmaster::redp_abort() {
    module_resource->redp_abort();
}
void Tmaster::set_firmware_handler(Tfirmware_update_handler* handler) {
    module_resource->set_firmware_handler(handler);
}
bool Tmaster::redp_busy() const {
    return module_resource->redp_busy();
}
void Tmaster::reset_redp_socket() {
    module_resource->reset_redp_socket();
}
std::uint8_t Tmaster::redp_answer_status() const {
    return module_resource->redp_answer_status();
}

// Sent at once, outside the step machine; the text goes as given, so a command without its
// carriage return is sent without one.
void Tmaster::send_gsm_line(const char* text, std::size_t length) {
    module_resource->send_basicio(basicio::COMMAND, reinterpret_cast<const std::uint8_t*>(text),
                                  length);
}

void Tmaster::tick() {
    // Advances the interface's wait counter and the module resource's own timers.
    ui->pending_tick();
    module_resource->tick();
}

void Tmaster::on_raw_basicio(const std::uint8_t* payload, std::size_t length) {
    // The first byte says what the rest is; a payload with no data behind it is ignored.
    if (!payload || length < 2) return;
    // Element records are decoded into text for the log; modem dumps go to the interface.
    if (payload[0] == basicio::ELEMENT) {
        Tflash_parser parser;
        Tmy_string text;
        parser.decode_element(text, payload + 1, static_cast<int>(length - 1));
        log_printf("%s", text.c_str());
    } else if (payload[0] == basicio::MODEM_DUMP) {
        ui->gsm_dump(payload + 1, length - 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Settings read back from the module resource's image after a page download

void Tmaster::read_settings_back(const Tbuild_switches& switches) {
    // Only values found in the image replace the master's fields; a missing record leaves the
    // earlier value, which is still logged and shown.
    const Teeprom_configurer& image = module_resource->eeprom();
    if (switches.read_gsm_settings) {
        if (auto v = read_u32(image, EEPROM_PAGE_GSM, TAG_GSM_INTERVAL)) GSM_INTERVAL = *v;
        if (auto v = read_text4(image, EEPROM_PAGE_GSM, TAG_PIN_CODE)) PIN_CODE = *v;
        if (auto v = read_text(image, EEPROM_PAGE_GSM, TAG_GPRS_URL)) HTTP_URL = *v;
        if (auto v = read_text(image, EEPROM_PAGE_GSM, TAG_GPRS_APN_USERNAME)) APN_USERNAME = *v;
        if (auto v = read_text(image, EEPROM_PAGE_GSM, TAG_GPRS_APN_PASSWORD)) APN_PASSWORD = *v;
        if (auto v = read_text(image, EEPROM_PAGE_GSM, TAG_GPRS_APN_NAME)) APN = *v;
        if (auto v = read_port_text(image, EEPROM_PAGE_GSM, TAG_HTTP_HOST)) {
            HTTP_HOST = v->text;
            HTTP_PORT = v->port;
        }
        log_printf("GSM_INTERVAL = %d", static_cast<int>(GSM_INTERVAL));
        log_printf("HTTP_HOST = %s, port=%d", HTTP_HOST.c_str(), HTTP_PORT);
        log_printf("HTTP_URL = %s", HTTP_URL.c_str());
        log_printf("APN_USERNAME = %s", APN_USERNAME.c_str());
        log_printf("APN = %s", APN.c_str());
        // PIN_CODE and APN_PASSWORD are shown, never logged.
        ui->show_setting("GSM_INTERVAL", decimal(GSM_INTERVAL));
        ui->show_setting("PIN_CODE", PIN_CODE);
        ui->show_setting("HTTP_URL", HTTP_URL);
        ui->show_setting("APN_USERNAME", APN_USERNAME);
        ui->show_setting("APN_PASSWORD", APN_PASSWORD);
        ui->show_setting("APN", APN);
        ui->show_setting("HTTP_HOST", HTTP_HOST);
        ui->show_setting("HTTP_PORT", decimal(HTTP_PORT));
    }
    if (auto v = read_u32(image, 0, TAG_ACQ_INTERVAL)) ACQ_INTERVAL = *v;
    log_printf("ACQ_INTERVAL = %d", static_cast<int>(ACQ_INTERVAL));
    ui->show_setting("ACQ_INTERVAL", decimal(ACQ_INTERVAL));
    if (switches.radio_settings) {
        if (auto v = read_sequence_timeout(image, 1, 0)) TIMEOUT = static_cast<std::uint32_t>(*v);
        log_printf("TIMEOUT = %d", static_cast<int>(TIMEOUT));
        ui->show_setting("TIMEOUT", decimal(TIMEOUT));
        if (auto v = read_snr_filter(image, 4)) SNR_FILTER = *v;
        log_printf("SNR_FILTER = %d", static_cast<int>(SNR_FILTER));
        ui->show_setting("SNR_FILTER", decimal(SNR_FILTER));
    }
}

// ---------------------------------------------------------------------------------------------
// The step machine

void Tmaster::OnNotification(TeventResource* source, int code) {
    if ((verbose & VERBOSE_TRACE) && source)
        log_printf("%s : OnNotification(%s, %d) @ %d", OWN_NAME, source->get_option("name"), code,
                   state);
    // The posted code has arrived, so pending_command is freed for the next start.
    if (source == this && code == pending_command) pending_command = 0;
    if (source == this && code == SEQUENCE_EVENT_STOP) ui->pending_hide();
    // Handled before the dialog check, so the connection state drops even while events are
    // deferred.
    if (source == modem.get() && code == MLP_SEQUENCE_DISCONNECTED) {
        connection = DISCONNECTED;
        // A command under way ends now, not after the time-outs of requests nobody can answer.
        module_resource->line_closed();
        // An authentication does not outlive its line.
        if (access == ACCESS_READY || access == ACCESS_WAIT) access = NO_ACCESS;
        ui->refresh_connection_panel();
    }
    // While the station dialog runs inside step 50 the step machine's event fields belong to
    // that step: later events wait until it is done.
    if (in_dialog) {
        deferred.emplace_back(source, code);
        return;
    }
    // begin_event takes this event; step_block runs again as long as advance returns true, so one
    // event can pass through several steps in this call.
    begin_event(source, code);
    do {
        step_block();
        // Leaving step 0 on a transition marks an operation's start.
        if (!entered && next_state != 0 && state == 0) operation_started();
    } while (advance());
    // Only the event that came in goes to Tsequence::OnNotification; deferred ones below are
    // replayed through the steps alone.
    Tsequence::OnNotification(source, code);

    // Deferred events are replayed in order of arrival once the dialog has returned; a replay that
    // opens a dialog again stops the loop and the rest wait.
    while (!in_dialog && !deferred.empty()) {
        const auto [deferred_source, deferred_code] = deferred.front();
        deferred.erase(deferred.begin());
        begin_event(deferred_source, deferred_code);
        do {
            step_block();
            if (!entered && next_state != 0 && state == 0) operation_started();
        } while (advance());
    }
}

void Tmaster::operation_started() {
    failure.clear();
    // Kept so command_failed can tell a time-out (more unanswered requests than at the start) from
    // any other failure.
    unanswered_at_start = module_resource->unanswered_requests();
    ui->set_busy(true);
}

std::string Tmaster::what_was_kept() const {
    // Only download (340) and health (400) keep a file; example: ": 4096 of 8192 bytes kept in F".
    if (state != 340 && state != 400) return {};
    const std::string& file = module_resource->download_file_name();
    if (file.empty()) return ": nothing of the download was kept";
    return ": " + std::to_string(module_resource->download_saved_size()) + " of " +
           std::to_string(module_resource->effective_download_size()) + " bytes kept in " + file;
}

void Tmaster::cancel_module() {
    module_resource->request_stop(this);
}
void Tmaster::cancel_line() {
    modem->request_stop(this);
}

void Tmaster::finish(int step) {
    switch (step) {
    case STEP_SUCCESS:
        log_printf("SUCCESS : Tmaster : terminated SEQUENCE_SUCCESS");
        break;
    case STEP_CANCELLED:
        log_printf("Tmaster : terminated SEQUENCE_CANCELLED");
        break;
    default:
        // Why, and what to do, for the log file as well as for the clients.
        if (failure.failed()) {
            log_printf("ERROR : %s", failure.text.c_str());
            if (!failure.advice.empty()) log_printf("NOTE  : %s", failure.advice.c_str());
        }
        log_printf("ERROR : Tmaster : terminated SEQUENCE_ERROR");
        // fail keeps the first reason, so this text is recorded only when nothing else was.
        fail("terminated SEQUENCE_ERROR");
        break;
    }
    // A failure outlives the operation only on an error end, for show_failure and the clients.
    if (step != STEP_ERROR) failure.clear();
    state = 0;
    // Raw dumps come back once the operation that carried secrets is over.
    if (secrets_mode) apply_verbose(false);
    finished_result = step;
    // ended counts finished operations; finished_result holds the last end step.
    ++ended;
    ui->set_busy(false);
    if (step == STEP_ERROR) ui->show_failure(failure);
}

// Copies the chosen port into the modem's line configuration and the module resource's timing, and
// sets the starting access for that kind of line.
void Tmaster::configure_line() {
    // Needs a port; step 100 checks for one before calling.
    const Tcomport& p = *port;
    Tline_configuration line;
    line.port = p.port;
    line.baudrate = static_cast<std::uint32_t>(p.rate);
    Tmodule_line_settings timing;
    timing.com_port = p.port;
    const bool log_notes = (verbose & VERBOSE_CONNECT) != 0;
    switch (p.type) {
    case COMPORT_MODEM:
        // A modem line has no access until step 150 authenticates it; LAN, TCP and direct lines
        // start free, though step 150 still authenticates TCP.
        access = NO_ACCESS;
        line.type = MODEM_LINE_MODEM;
        line.tel_nbr = station ? station->phone_nbr : "";
        if (log_notes) log_printf("NOTE  : phone number = %s", line.tel_nbr->c_str());
        timing.authentication_wait_delay = 1000;
        break;
    case COMPORT_LAN:
    case COMPORT_TCP: {
        access = ACCESS_FREE;
        line.type = MODEM_LINE_TCP;
        line.port = p.tcp_port();
        line.ip_address = p.tcp_address();
        if (log_notes) {
            log_printf("NOTE  : TCP port = %s", line.port.c_str());
            log_printf("NOTE  : TCP ip_address = %s", line.ip_address->c_str());
        }
        // A LAN line keeps the default timing; only TCP and modem lines change it.
        if (p.type == COMPORT_TCP) timing = {3, 15, 4000, p.port};
        break;
    }
    default:
        access = ACCESS_FREE;
        break;
    }
    modem->configure(line);
    module_resource->set_line_settings(timing);
}

std::optional<std::uint32_t> Tmaster::decode_result_file(const std::string& input, bool whole) {
    Tflash_parser parser;
    parser.ended_early = !whole;
    // Receives the path of the measurements file, so it is sized from path_xml plus room for the
    // name.
    std::vector<char> output(path_xml.size() + 256);
    decode_ran = true;
    measures_file.clear();
    decode_failure.clear();
    // A file shorter than its header says is decoded as far as its whole records go (the
    // decoder logged it). Two downloads within one second share a name: the earlier
    // measurements stay.
    const int decoded = parser.parse_file(path_xml.c_str(), input.c_str(), output.data(),
                                          output.size(), Tatomic_file::Texisting::keep_suffix);
    decode_summary = parser.summary;
    // A decoder result of 1 means failure; decode_failure then holds the decoder's reason or a
    // general one.
    if (decoded == 1) {
        decode_failure = parser.failure.empty() ? "the decoder failed" : parser.failure;
        return std::nullopt;
    }
    measures_file = output.data();
    // The bytes the decoder consumed, capped to fit 32 bits.
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(decode_summary.consumed(), UINT32_MAX));
}

Tfailure Tmaster::decode_problem() const {
    // No decode, no problem to report.
    if (!decode_ran) return {};
    const std::string& input = module_resource->download_file_name();
    if (!decode_failure.empty())
        return {Tfailure_kind::other,
                "the measurements were not written: " + decode_failure +
                    "; the downloaded bytes are kept in " + input,
                {}};
    // A cut-short file was logged by the decoder, and nothing undecoded is no problem.
    if (decode_summary.cut_short || decode_summary.undecoded == 0) return {};
    Tmy_string why;
    // Example: start 1000, 300 bytes decoded, 20 of 320 held left over: the text names 20 of the
    // 320 bytes from flash address 1300.
    why.printf("%llu of the %llu downloaded bytes were not decoded: from flash address %u on "
               "they are no whole record (a start inside a record, or damaged flash); they stay "
               "in %s",
               static_cast<unsigned long long>(decode_summary.undecoded),
               static_cast<unsigned long long>(decode_summary.held),
               last_download_start() + static_cast<std::uint32_t>(decode_summary.decoded),
               input.c_str());
    return {Tfailure_kind::other, why.str(), {}};
}

std::uint32_t Tmaster::last_download_start() const {
    return static_cast<std::uint32_t>(module_resource->effective_download_start());
}

std::uint32_t Tmaster::last_download_size() const {
    return module_resource->effective_download_size();
}

bool Tmaster::acquisitions_left_paused() const {
    return module_resource->acquisitions_paused();
}

std::uint8_t Tmaster::acquisitions_restore_value() const {
    return module_resource->acquisitions_restore_value();
}

bool Tmaster::show_decoded(bool health) {
    // Nothing decoded counts as success; a decode problem fails the operation, while the result
    // file is still shown whenever the decoder wrote one.
    if (!decode_ran) return true;
    const Tfailure problem = decode_problem();
    if (decode_failure.empty()) {
        if (health) {
            Txml_parser reader;
            // The health panel shows the first record, or is emptied when there is none.
            if (reader.load(measures_file.c_str()) == 0)
                ui->show_health(reader.records().empty() ? nullptr : &reader.records().front());
        }
        ui->show_result_file(measures_file, ui->column_set());
    }
    if (!problem.failed()) return true;
    fail(problem);
    // Data that arrived but cannot be shown: a viewer still showing the previous table would
    // pass it off as the new one.
    if (!decode_failure.empty()) ui->show_result_failure(problem.text);
    return false;
}

// One pass over the block of the current step: entry actions (when entered) and transitions.
void Tmaster::step_block() {
    TeventResource* const self = this;
    TeventResource* const mod = module_resource.get();
    TeventResource* const line = modem.get();

    // The standard shape of a module command step: start it, then wait for its result.
    auto command_step = [&](bool refused) {
        // A start method answering true (refused) sends the step to its error branch through
        // EV_FAILED; otherwise the step waits for the module resource.
        if (refused) post_notification(this, EV_FAILED);
    };
    // Why a station command failed: refused by the module resource, or ended in error.
    auto command_failed = [&](bool refused) {
        // Causes in order: a refused start, a dropped line with what the download kept, a time-out
        // seen as new unanswered requests, then the general command failure.
        if (refused) return fail("the station command could not start");
        if (connection == DISCONNECTED)
            fail(Tfailure{Tfailure_kind::line_dropped, "the line dropped" + what_was_kept(), {}});
        else if (module_resource->unanswered_requests() != unanswered_at_start)
            fail(Tfailure{Tfailure_kind::timed_out, "the station did not answer",
                          "check that the station is on and that the line reaches it"});
        else
            fail(COMMAND_FAILED);
    };
    auto command_errors = [&]() {
        if (on_event(self, EV_FAILED, STEP_ERROR)) command_failed(true);
        if (on_event(mod, SEQUENCE_ERROR, STEP_ERROR)) command_failed(false);
    };
    // Success goes to on_success, errors to STEP_ERROR, and a stop to the step's cancel step state
    // + 1: 340 leads to 341.
    auto command_transitions = [&](int on_success) {
        on_event(mod, SEQUENCE_SUCCESS, on_success);
        command_errors();
        on_event(self, SEQUENCE_EVENT_STOP, state + 1);
    };
    // A cancel step: the module was asked to stop; its own result decides if it ended first.
    auto cancel_step = [&]() {
        // Whichever result the module reports decides: cancelled, finished before the stop reached
        // it, or failed.
        if (entered) cancel_module();
        on_event(mod, SEQUENCE_CANCELLED, STEP_CANCELLED);
        on_event(mod, SEQUENCE_SUCCESS, STEP_SUCCESS);
        if (on_event(mod, SEQUENCE_ERROR, STEP_ERROR)) command_failed(false);
        on_event(self, SEQUENCE_EVENT_STOP, STEP_CANCELLED);
    };

    switch (state) {
    case 0: {
        // A new start clears a failure left from before.
        if (event_source == self && !entered) failure.clear();
        on_event(self, CMD_CONNECT, 50);
        on_event(self, CMD_CONNECT_DIRECT, 100);
        struct Tfirst_step {
            int code;
            int step;
        };
        static constexpr std::array<Tfirst_step, 9> commands{{{CMD_DISCONNECT, 900},
                                                              {CMD_GET_STATUS, 200},
                                                              {CMD_STATION_COMMAND, 300},
                                                              {CMD_DOWNLOAD, 340},
                                                              {CMD_UPLOAD_CONFIGURATION, 360},
                                                              {CMD_HEALTH, 400},
                                                              {CMD_DOWNLOAD_PAGES, 520},
                                                              {CMD_UPLOAD_PAGES, 600},
                                                              {CMD_CHANGE_GSM_SETTINGS, 610}}};
        // pending_result is where step 900 ends; for these commands a later disconnect ends in
        // success.
        for (const auto& command : commands)
            if (on_event(self, command.code, command.step)) pending_result = STEP_SUCCESS;
        break;
    }

    case 50: // choose
        if (entered) {
            std::shared_ptr<Tstation> chosen_station;
            std::shared_ptr<Tcomport> chosen_port;
            // While the dialog runs, events arriving are deferred so that this step's event fields
            // stay intact.
            in_dialog = true;
            const bool chosen = ui->choose_station(chosen_station, chosen_port);
            in_dialog = false;
            if (!chosen) {
                // Dialog declined: the stop leads to 900, which ends cancelled.
                post_notification(this, SEQUENCE_EVENT_STOP);
            } else {
                station = chosen_station;
                port = chosen_port;
                if (station) {
                    module_resource->set_station_id(station->id);
                    ui->set_display_option("display_type", station->display_type);
                }
                ui->show_station_id();
                // A modem needs the station's phone number and PIN, TCP its PIN.
                const bool proceed =
                    port && (station || port->type == COMPORT_DIRECT || port->type == COMPORT_LAN);
                post_notification(this, proceed ? EV_PROCEED : EV_DONE);
            }
        }
        on_event(self, EV_DONE, STEP_SUCCESS);
        on_event(self, EV_PROCEED, 100);
        if (on_event(self, SEQUENCE_EVENT_STOP, 900)) pending_result = STEP_CANCELLED;
        break;

    case 100: // connect
        if (entered) {
            // Success unless a branch below changes it: step 900 ends in pending_result.
            pending_result = STEP_SUCCESS;
            connection = CONNECTING;
            ui->refresh_connection_panel();
            if (!port) {
                fail("no line chosen");
                post_notification(this, EV_FAILED);
                break;
            }
            if (port->port.size() > LINE_PORT_TEXT_MAX) {
                // The line would open another device or address (or none): refused with a clear
                // message, and advice for the kind of line.
                const bool tcp = port->type == COMPORT_LAN || port->type == COMPORT_TCP;
                const std::string limit =
                    " longer than " + std::to_string(LINE_PORT_TEXT_MAX) + " characters";
                failure = tcp ? Tfailure{Tfailure_kind::host_not_found, "address" + limit,
                                         "give the station's HOST:PORT"}
                              : Tfailure{Tfailure_kind::no_such_device, "port text" + limit,
                                         "give the device path (lumenoctl ports lists them)"};
                log_printf("ERROR : %s : \"%s\"", failure.text.c_str(), port->port.c_str());
                post_notification(this, EV_FAILED);
                break;
            }
            configure_line();
            // What was learnt over an earlier line belongs to that station, not this one.
            Tmodule_view& view = module_resource->view;
            // The station id survives the clearing only when a station is chosen.
            const Tview_item<std::uint32_t> station_id = view.station_id;
            view.clear_known();
            if (station) view.station_id = station_id;
            ui->show_health(nullptr);
            ui->refresh_connection_panel();
            module_resource->line_opened();
            // open_line answering true means it failed; failure was set directly, so the fail
            // below does not replace it.
            if (modem->open_line()) {
                failure = {
                    Tfailure_kind::other, "Failed to open COM port \"" + port->port + "\"", {}};
                if (verbose & VERBOSE_CONNECT)
                    log_printf("ERROR : Failed to open COM port \"%s\",option_COM",
                               port->port.c_str());
                fail("the line could not be opened");
                post_notification(this, EV_FAILED);
            } else if (verbose & VERBOSE_CONNECT) {
                log_printf("INFO  : Starting to connect to the module");
            }
        }
        // Line up: connected, then on to authentication in step 150.
        if (on_event(line, SEQUENCE_SUCCESS, 150)) {
            if (verbose & VERBOSE_CONNECT) log_printf("INFO  : OK , connected to the module");
            connection = CONNECTED;
            ui->refresh_connection_panel();
        }
        if (on_event(line, SEQUENCE_ERROR, 900)) {
            pending_result = STEP_ERROR;
            // The modem's own reason is preferred over the general text.
            if (modem->last_failure().failed())
                fail(modem->last_failure());
            else
                fail("the connection to the station failed");
            if (verbose & VERBOSE_CONNECT) log_printf("ERROR , failed to connect to the module");
        }
        // A stop while connecting goes through 101, which waits for the line's own end.
        if (on_event(self, SEQUENCE_EVENT_STOP, 101)) {
            connection = ABORTING;
            ui->refresh_connection_panel();
        }
        if (on_event(self, EV_FAILED, 900)) pending_result = STEP_ERROR;
        break;

    case 101: { // abort connect
        if (entered) cancel_line();
        // The line came up just before the stop reached it: it is open, and step 900 must
        // close it, so the state stays "Aborting..." until the line reports it closed.
        if (on_event(line, SEQUENCE_SUCCESS, 900)) pending_result = STEP_CANCELLED;
        // Any end of the line, or a second stop, finishes through 900 cancelled, shown as
        // disconnected.
        const bool ended_by_line = on_event(line, SEQUENCE_CANCELLED, 900) ||
                                   on_event(line, MLP_SEQUENCE_DISCONNECTED, 900) ||
                                   on_event(line, SEQUENCE_ERROR, 900) ||
                                   on_event(self, SEQUENCE_EVENT_STOP, 900);
        if (ended_by_line) {
            pending_result = STEP_CANCELLED;
            connection = DISCONNECTED;
            ui->refresh_connection_panel();
        }
        break;
    }

    case 150: // authenticate
        if (entered) {
            // Modem and TCP lines authenticate with the station's PIN; other lines end here with
            // the access configure_line gave them.
            if (port->type == COMPORT_MODEM || port->type == COMPORT_TCP) {
                access = ACCESS_WAIT;
                ui->refresh_connection_panel();
                // The PIN travels on the line: no raw dumps until the operation ends.
                apply_verbose(true);
                module_resource->set_pin(station ? station->pin : std::string());
                // No station, or start_authentication answering true, fails the step.
                if (!station || module_resource->start_authentication())
                    post_notification(this, EV_FAILED);
            } else {
                post_notification(this, EV_DONE);
            }
        }
        on_event(self, EV_DONE, STEP_SUCCESS);
        if (on_event(mod, SEQUENCE_SUCCESS, STEP_SUCCESS)) {
            access = ACCESS_READY;
            ui->refresh_connection_panel();
        }
        // A refused or failed authentication closes the line through 900 and ends in error.
        if (on_event(mod, SEQUENCE_ERROR, 900) || on_event(self, EV_FAILED, 900)) {
            pending_result = STEP_ERROR;
            fail(module_resource->authentication_failure());
            access = NO_ACCESS;
            ui->refresh_connection_panel();
        }
        // A stop leaves the access free while 151 cancels the module.
        if (on_event(self, SEQUENCE_EVENT_STOP, 151)) {
            access = ACCESS_FREE;
            ui->refresh_connection_panel();
        }
        break;

    case 151: // abort authentication
        if (entered) cancel_module();
        // The module's success or cancel, or a second stop, all end cancelled through 900, which
        // closes the line.
        if (on_event(mod, SEQUENCE_CANCELLED, 900) || on_event(self, SEQUENCE_EVENT_STOP, 900) ||
            on_event(mod, SEQUENCE_SUCCESS, 900))
            pending_result = STEP_CANCELLED;
        if (on_event(mod, SEQUENCE_ERROR, 900)) {
            pending_result = STEP_ERROR;
            fail("the authentication failed");
        }
        break;

    case 200: // status
        if (entered) {
            module_resource->set_timestamp(now_utc_seconds());
            // An explicit status_log_path wins over the setup's PATH_STATUS_LOG.
            std::string status_path = status_log_path;
            if (status_path.empty() && setup)
                status_path = std::string(setup->setup_path("PATH_STATUS_LOG"));
            module_resource->set_status_folder(status_path);
            Tmodule_view& view = module_resource->view;
            // Everything known is forgotten and every item requested except acq_last_block; the
            // station id comes from the chosen station.
            view.clear_known();
            if (station) view.station_id.set(station->id);
            ui->set_status_live(true);
            view.set_requested(true);
            view.acq_last_block.requested = false;
            command_step(module_resource->start_get_status());
        }
        if (on_event(mod, SEQUENCE_SUCCESS, STEP_SUCCESS)) {
            if (verbose & VERBOSE_START) module_resource->view.print_summary();
            ui->set_status_live(false);
        }
        if (on_event(mod, SEQUENCE_ERROR, STEP_ERROR)) command_failed(false);
        on_event(self, SEQUENCE_EVENT_STOP, 201);
        if (on_event(self, EV_FAILED, STEP_ERROR)) command_failed(true);
        break;

    case 300: // a station command without steps of the controller's own
        if (entered) {
            // Exchanged out so the start runs once and is gone; a missing start counts as refused.
            const auto start = std::exchange(station_start, {});
            command_step(!start || start(*module_resource));
        }
        command_transitions(STEP_SUCCESS);
        break;

    case 340: // download
        if (entered) command_step(module_resource->start_download());
        // After the download the result is decoded in 350.
        command_transitions(350);
        break;

    case 350: // decode download
        // show_decoded answering false, a problem with the decoded result, ends in error.
        if (entered) post_notification(this, show_decoded(false) ? EV_DONE : EV_FAILED);
        on_event(self, SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        on_event(self, EV_DONE, STEP_SUCCESS);
        on_event(self, EV_FAILED, STEP_ERROR);
        break;

    case 360: // upload
        if (entered) {
            apply_verbose(true);
            command_step(module_resource->start_eeprom_upload(EEPROM_ALL_PAGES));
        }
        // Step 370 applies the configuration when asked.
        command_transitions(370);
        break;

    case 370: // apply
        if (entered) {
            // Without apply the upload alone is the success.
            if (!apply_after_upload)
                post_notification(this, EV_DONE);
            else
                command_step(module_resource->start_control(gtp::CONTROL_APPLY_CONFIG, nullptr, 0));
        }
        on_event(mod, SEQUENCE_SUCCESS, STEP_SUCCESS);
        on_event(self, EV_DONE, STEP_SUCCESS);
        command_errors();
        on_event(self, SEQUENCE_EVENT_STOP, 371);
        break;

    case 400: // health
        // The health result is decoded in 410 with the health panel filled.
        if (entered) command_step(module_resource->start_health(2));
        command_transitions(410);
        break;

    case 410: // decode health
        if (entered) post_notification(this, show_decoded(true) ? EV_DONE : EV_FAILED);
        on_event(self, SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        on_event(self, EV_DONE, STEP_SUCCESS);
        on_event(self, EV_FAILED, STEP_ERROR);
        break;

    case 520: // page download
        if (entered) {
            apply_verbose(true);
            command_step(module_resource->start_eeprom_download(page_mask));
        }
        // After a page download the settings are read back from the image.
        if (on_event(mod, SEQUENCE_SUCCESS, STEP_SUCCESS)) read_settings_back();
        command_errors();
        on_event(self, SEQUENCE_EVENT_STOP, 521);
        break;

    case 600: // page upload
        if (entered) {
            apply_verbose(true);
            command_step(module_resource->start_eeprom_upload(page_mask));
        }
        command_transitions(STEP_SUCCESS);
        break;

    case 610: // GSM settings: the station's GSM page first, then the page with the changes
        if (entered) {
            apply_verbose(true);
            // The image holds only the station's GSM page after this download, which
            // build_gsm_page reads.
            module_resource->eeprom().clear_image();
            command_step(module_resource->start_eeprom_download(eeprom_page_bit(EEPROM_PAGE_GSM)));
        }
        // Built into the image, then step 600 uploads it under the page_mask build_gsm_page set.
        if (on_event(mod, SEQUENCE_SUCCESS, 600)) build_gsm_page();
        command_errors();
        on_event(self, SEQUENCE_EVENT_STOP, 611);
        break;

    // Cancel steps, one above each command's first step.
    case 201:
    case 301:
    case 341:
    case 361:
    case 371:
    case 401:
    case 521:
    case 601:
    case 611:
        cancel_step();
        break;

    case 900: // disconnect
        if (entered) {
            // Remembered for the refusal below.
            before_disconnect = connection;
            if (before_disconnect == DISCONNECTED && !modem->in_data_mode()) {
                // A line known to be down (never opened, dropped, or ended by an abort while
                // connecting) has nothing to close; it may even be finishing its own close.
                post_notification(this, EV_DONE);
            } else {
                connection = DISCONNECTING;
                ui->refresh_connection_panel();
                if (modem->close_line()) post_notification(this, EV_FAILED);
            }
        }
        // The line closed, or there was nothing to close: the end is pending_result, such as
        // STEP_ERROR after a failed connect, STEP_CANCELLED after a declined dialog, STEP_SUCCESS
        // for a plain disconnect.
        if (on_event(line, MLP_SEQUENCE_DISCONNECTED, pending_result) ||
            on_event(self, EV_DONE, pending_result)) {
            connection = DISCONNECTED;
            ui->refresh_connection_panel();
        }
        if (on_event(line, SEQUENCE_ERROR, STEP_ERROR)) {
            fail("the line failed while closing");
            connection = DISCONNECTED;
            ui->refresh_connection_panel();
        }
        // A stop while closing goes to 901.
        on_event(self, SEQUENCE_EVENT_STOP, 901);
        if (on_event(self, EV_FAILED, STEP_ERROR)) {
            fail("the line refused to close");
            // The line refused to close: it is busy and keeps its state, except that a connect
            // that never came up is not shown as still under way.
            connection =
                before_disconnect == CONNECTING ? std::uint8_t{DISCONNECTED} : before_disconnect;
            ui->refresh_connection_panel();
        }
        break;

    case 901: { // abort disconnect
        if (entered) cancel_line();
        // A cancelled close ends cancelled; a line that closes or fails anyway goes back to 900
        // with that event.
        const bool cancelled = on_event(line, SEQUENCE_CANCELLED, STEP_CANCELLED) ||
                               on_event(line, MLP_SEQUENCE_DISCONNECTED, 900) ||
                               on_event(line, SEQUENCE_ERROR, 900) ||
                               on_event(self, SEQUENCE_EVENT_STOP, STEP_CANCELLED);
        if (cancelled) {
            connection = DISCONNECTED;
            ui->refresh_connection_panel();
        }
        break;
    }

    case STEP_SUCCESS:
    case STEP_CANCELLED:
    case STEP_ERROR:
        // finish runs once, on entry, and returns the state to 0.
        if (entered) finish(state);
        break;

    default:
        break;
    }
}

const Tfailure& Tmaster::status_file_error() const {
    return module_resource->status_file_error();
}
