// Structure of the module resource: owned parts, options, the messages it builds, the routing of
// incoming messages and socket events, the starters and the end of a command. The steps of the
// commands live in the module_*_steps.cpp files.
#include "station/module_resource.h"

#include "configuration/eeprom_configurer.h"
#include "framework/event_loop.h"
#include "framework/log.h"
#include "framework/number_helpers.h"
#include "framework/option_helpers.h"
#include "framework/text_helpers.h"
#include "framework/time_helpers.h"
#include "link/basicio_codes.h"
#include "link/ccp_codes.h"
#include "link/ccp_socket.h"
#include "link/gtp_codes.h"
#include "link/mlp_dispatcher.h"
#include "link/mlp_message.h"
#include "link/pipo_codes.h"
#include "link/redp_codes.h"
#include "station/control_command.h"
#include "station/download_manager.h"
#include "station/eeprom_commands.h"
#include "station/module_codes.h"
#include "station/output_command.h"
#include "station/quick_sync_command.h"
#include "station/status_command.h"
#include "station/variable_commands.h"
#include "station/variable_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace module_codes;

namespace {

// The default folder of the downloaded files: under the user's home directory.
std::string default_path_bin() {
    // With HOME unset or empty, the folder is relative to the working directory.
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return "norvik/data_bin";
    return std::string(home) + "/norvik/data_bin";
}

// Text of a station message for the log: printable bytes as they are, others as '.'.
std::string printable(const std::uint8_t* bytes, std::size_t n) {
    // The result has the same length as the input, one character per byte.
    std::string s;
    s.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        s += (bytes[i] >= 32 && bytes[i] < 127) ? static_cast<char>(bytes[i]) : '.';
    return s;
}

// True when name is handled; a value above 255 is refused with a log line, keeping out as it was.
bool parse_u8_option(const char* owner, const char* handled, const char* name, const char* value,
                     std::uint8_t& out, bool& changed) {
    // v starts from the current value. A name other than `handled` returns false, so the caller
    // goes on to its next option. For example, "300" is logged and refused: the function returns
    // true with changed false and out untouched.
    std::uint32_t v = out;
    changed = false;
    if (!option_uint(handled, name, value, v)) return false;
    if (v > 255) {
        log_printf("ERROR : %s : \"%s\" must be 0 to 255, %u ignored", owner, handled, v);
        return true;
    }
    out = static_cast<std::uint8_t>(v);
    changed = true;
    return true;
}

} // namespace

Tmodule_resource::Tmodule_resource()
    : gtp(std::make_unique<Tmscp_ccpSocket>()), redp(std::make_unique<Tmscp_ccpSocket>()),
      manager(std::make_unique<Tdownload_manager>()),
      module_delay(std::make_unique<Tdelay_resource>()),
      eeprom_image(std::make_unique<Teeprom_configurer>()) {
    // Both sockets take the same own address and report to this resource, whose OnNotification
    // routes their events by comparing the sender.
    gtp->set_listener(this, false);
    gtp->set_option("name", "module_gtp_socket");
    gtp->set_own_address(source);
    // Bit 8 (frame dumps) is left to the operator's trace setting: the dumps would show the PIN
    // and password records of EEPROM pages.
    gtp->verbose |= 0x003;
    // Only the GTP socket gets an explicit retry count.
    gtp->set_retry_count(5);

    redp->set_listener(this, false);
    redp->set_option("name", "module_redp_socket");
    redp->set_own_address(source);
    redp->verbose |= 0x003;

    manager->set_listener(this, false);
    manager->set_option("name", "download manager");

    module_delay->set_listener(this, false);
    module_delay->set_option("name", "module delay");

    // set_timers pushes the timers into both sockets, so it needs them constructed, which the
    // initialiser list ensures.
    reset();
    set_timers(2, 10);
    authentication_wait_delay = 500;
    disable_acq_during_download = true;
}

Tmodule_resource::~Tmodule_resource() {
    // Any open status file is committed, and the listeners are unregistered under the destination
    // they were registered with.
    module_delay->stop();
    close_status_file();
    if (dispatcher != nullptr) {
        dispatcher->unregister_listener(this, MLP_PROTOCOL_PIPO, destination);
        dispatcher->unregister_listener(this, MLP_PROTOCOL_BASICIO, destination);
    }
}

void Tmodule_resource::reset() {
    // Only the fields listed here go back to defaults. Timers, log_path, create_status_file,
    // authentication_wait_delay and disable_acq_during_download keep their values.
    path_bin = default_path_bin();
    pin = DEFAULT_PIN;
    pin_unusable = false;
    com_port = DEFAULT_COM_PORT;
    download_protocol = DEFAULT_DOWNLOAD_PROTOCOL;
    download_start_option = -1;
    download_size_option = 0;
    download_incremental = false;
    station_identity = 0;
    timestamp = 0;
    dump_downloaded_file = true;
    view.station_id.value = 0;
    view.station_id.known = false;
}

void Tmodule_resource::set_option(const char* name, const char* value) {
    if (name == nullptr) return;
    // Each handler returns true when the name is its own, so the first match ends the search.
    // Names nobody claims go to Tsequence.
    if (option_uint("timestamp", name, value, timestamp)) return;
    if (option_uint("station_id", name, value, station_identity)) {
        // The station id is kept both in the command field and in the view.
        view.station_id.set(station_identity);
        return;
    }
    if (option_int("download_start", name, value, download_start_option)) return;
    if (option_uint("download_size", name, value, download_size_option)) return;
    if (option_bool("download_incremental", name, value, download_incremental)) return;
    if (option_bool("dump_downloaded_file", name, value, dump_downloaded_file)) return;
    if (option_bool("create_status_file", name, value, create_status_file)) return;
    if (option_bool("disable_acq_during_download", name, value, disable_acq_during_download))
        return;
    if (option_uint("authentication_wait_delay", name, value, authentication_wait_delay)) return;
    if (equals_nocase(name, "log_path")) {
        if (value != nullptr) log_path = value;
        return;
    }
    if (equals_nocase(name, "download_protocol")) {
        if (value == nullptr) return;
        // An unknown protocol name leaves download_protocol as it was.
        if (const auto named = download_protocol_option(get_option("name"), value))
            download_protocol = *named;
        return;
    }
    if (equals_nocase(name, "download_block_size")) {
        // The block size belongs to the download manager.
        manager->set_option(name, value);
        return;
    }
    if (equals_nocase(name, "path_bin")) {
        if (value == nullptr) return;
        // An over-long folder is refused whole rather than cut or emptied.
        if (std::strlen(value) > PATH_BIN_MAX) {
            log_printf("ERROR : %s : \"path_bin\" longer than %d characters, ignored",
                       get_option("name"), static_cast<int>(PATH_BIN_MAX));
            return;
        }
        path_bin = value;
        return;
    }
    if (equals_nocase(name, "pin")) {
        if (value != nullptr) set_pin(value);
        return;
    }
    if (equals_nocase(name, "com_port")) {
        if (value != nullptr) set_com_port(value);
        return;
    }
    const char* own = get_option("name");
    bool changed = false;
    // Either timer name re-applies both timers to both sockets. A refused value re-sends the
    // unchanged pair.
    if (parse_u8_option(own, "retry_timer", name, value, retry_timer, changed) ||
        parse_u8_option(own, "init_timer", name, value, init_timer, changed)) {
        set_timers(retry_timer, init_timer);
        return;
    }
    std::uint8_t new_destination = destination;
    if (parse_u8_option(own, "destination", name, value, new_destination, changed)) {
        if (!changed) return;
        // The old registrations are removed under the old destination before it is replaced.
        // bind_parts then binds the sockets and registers again under the new one.
        if (dispatcher != nullptr) {
            dispatcher->unregister_listener(this, MLP_PROTOCOL_PIPO, destination);
            dispatcher->unregister_listener(this, MLP_PROTOCOL_BASICIO, destination);
            destination = new_destination;
            bind_parts();
        } else {
            // Without a dispatcher only the value is kept; set_dispatcher binds it later.
            destination = new_destination;
        }
        return;
    }
    Tsequence::set_option(name, value);
}

void Tmodule_resource::set_pin(std::string_view new_pin) {
    // The value itself is never logged.
    if (new_pin.size() > PIN_MAX) {
        log_printf("ERROR : %s : \"pin\" longer than %d characters, ignored", get_option("name"),
                   static_cast<int>(PIN_MAX));
        pin.clear();
        pin_unusable = true;
        return;
    }
    pin = new_pin;
    pin_unusable = false;
}

void Tmodule_resource::set_station_id(std::uint32_t id) {
    station_identity = id;
    view.station_id.set(id);
}

void Tmodule_resource::set_timers(std::uint8_t new_retry_timer, std::uint8_t new_init_timer) {
    retry_timer = new_retry_timer;
    init_timer = new_init_timer;
    // Both sockets always share the same retry and init timers.
    gtp->set_retry_timer(retry_timer);
    redp->set_retry_timer(retry_timer);
    gtp->set_init_timer(init_timer);
    redp->set_init_timer(init_timer);
}

Tfailure Tmodule_resource::set_com_port(std::string_view port) {
    // The refusal is logged and returned; com_port keeps its old value.
    if (port.size() > COM_PORT_MAX) {
        Tfailure refused{Tfailure_kind::other,
                         "\"com_port\" longer than " + std::to_string(COM_PORT_MAX) + " characters",
                         {}};
        log_printf("ERROR : %s : %s, ignored", get_option("name"), refused.text.c_str());
        return refused;
    }
    // The port is stored with '\\', '/' and '.' replaced. For example, "/dev/ttyS0" gives
    // "_dev_ttyS0".
    com_port = port;
    // It names the temporary download file.
    for (char& c : com_port)
        if (c == '\\' || c == '/' || c == '.') c = '_';
    return {};
}

void Tmodule_resource::set_download_request(const Tdownload_request& request) {
    download_start_option = request.start;
    download_size_option = request.size;
    download_incremental = request.incremental;
    timestamp = request.timestamp;
    // The other fields are set even when the port is refused, and set_com_port's result is not
    // used here.
    set_com_port(request.com_port);
}

void Tmodule_resource::set_line_settings(const Tmodule_line_settings& settings) {
    set_timers(settings.retry_timer, settings.init_timer);
    // The wait delay changes only when the settings carry one.
    if (settings.authentication_wait_delay)
        authentication_wait_delay = *settings.authentication_wait_delay;
    set_com_port(settings.com_port);
}

const char* Tmodule_resource::get_option(const char* name) {
    // The returned pointer points into a member string, so it stays valid only until that string
    // changes, for example at the next query of these names.
    if (equals_nocase(name, "download_file_name")) return transfer.result_file_path.c_str();
    if (equals_nocase(name, "download_tmp_file_name")) {
        // Built from the current options; the path of a running download stays as it is.
        option_answer = module_files::temporary_file_path(path_bin, com_port);
        return option_answer.c_str();
    }
    if (equals_nocase(name, "station_id")) {
        option_answer = std::to_string(station_identity);
        return option_answer.c_str();
    }
    return Tsequence::get_option(name);
}

void Tmodule_resource::set_dispatcher(Tmlp_dispatcher_interface* new_dispatcher,
                                      std::uint8_t new_destination) {
    dispatcher = new_dispatcher;
    destination = new_destination;
    bind_parts();
}

void Tmodule_resource::bind_parts() {
    // Does nothing until a dispatcher is set. GTP and REDP go through their sockets, while PIPO
    // and BASICIO messages come straight to this resource.
    if (dispatcher == nullptr) return;
    gtp->bind_socket(dispatcher, MLP_PROTOCOL_GTP, destination);
    redp->bind_socket(dispatcher, MLP_PROTOCOL_REDP, destination);
    dispatcher->register_listener(this, MLP_PROTOCOL_PIPO, destination);
    dispatcher->register_listener(this, MLP_PROTOCOL_BASICIO, destination);
    manager->set_dispatcher(dispatcher, destination);
}

void Tmodule_resource::tick() {
    // Drives the retry and time-out timers of both sockets.
    gtp->OnTimer();
    redp->OnTimer();
}

// ---- Messages ----

void Tmodule_resource::send_gtp(const Tccp_request& request) {
    // The request is counted even when it is refused or deferred.
    ++requests_sent;
    if (line_down) {
        post_self(EV_FAILED); // no answer can come
        return;
    }
    const std::uint8_t socket_state = gtp->get_state();
    // Only the latest deferred request is kept; a newer one replaces it.
    if (socket_state != Tmscp_ccpSocket::READY && socket_state != Tmscp_ccpSocket::CLOSED) {
        // A stop or failure moved on while a request was unanswered: the socket would refuse
        // this one, and a clean-up step would then take the old answer for its own. It goes
        // out once that answer (dropped) or its time-out frees the socket.
        deferred_request = request;
        return;
    }
    deferred_request.reset();
    Tmlp_message m;
    m.frame[MLP_PAYLOAD] = request.type;
    // The type goes at the payload start, and the data starts two bytes further on.
    std::copy_n(request.data.begin(), request.length, m.frame.begin() + MLP_PAYLOAD + 2);
    gtp->sendRequest(&m, request.length);
}

void Tmodule_resource::send_redp(const Tccp_request& request) {
    // No socket state check here; start_redp only sends when nothing is busy.
    Tmlp_message m;
    m.frame[MLP_PAYLOAD] = request.type;
    std::copy_n(request.data.begin(), request.length, m.frame.begin() + MLP_PAYLOAD + 2);
    redp->sendRequest(&m, request.length);
}

void Tmodule_resource::send_plain(std::uint8_t protocol, std::uint8_t dst,
                                  const Tplain_payload& payload) {
    // Without a dispatcher the payload is dropped silently.
    if (dispatcher == nullptr) return;
    Tmlp_message m;
    build_message(m, dst, source, protocol, payload.bytes.data(), payload.length);
    dispatcher->sendMessage(this, &m);
}

void Tmodule_resource::send_varget(std::uint8_t number) {
    send_gtp(module_requests::varget(number));
}

void Tmodule_resource::send_varset(std::uint8_t number, std::uint32_t new_value,
                                   std::uint8_t flag) {
    send_gtp(module_requests::varset(number, flag, new_value));
}

void Tmodule_resource::send_control(std::uint8_t code, const std::uint8_t* data,
                                    std::size_t length) {
    send_gtp(module_requests::control(code, data, length));
}

void Tmodule_resource::set_outputs(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    send_gtp(module_requests::output_set(a, b, c));
}

void Tmodule_resource::read_eeprom(std::uint32_t address, std::size_t count) {
    send_gtp(module_requests::eeprom_read(address, count));
}

void Tmodule_resource::write_eeprom(std::uint32_t address, const std::uint8_t* bytes,
                                    std::size_t count) {
    send_gtp(module_requests::eeprom_write(address, bytes, count));
}

void Tmodule_resource::ping() {
    send_plain(MLP_PROTOCOL_PIPO, destination, module_requests::ping());
}

void Tmodule_resource::send_basicio(std::uint8_t type, const std::uint8_t* data,
                                    std::size_t length) {
    send_plain(MLP_PROTOCOL_BASICIO, destination, module_requests::basicio(type, data, length));
}

void Tmodule_resource::post_self(int code) {
    post_notification(this, code);
}

std::uint32_t Tmodule_resource::pc_now() const {
    // The injected clock, when set, replaces the system clock.
    return clock ? clock() : now_utc_seconds();
}

void Tmodule_resource::log_info(const char* text) {
    log_detail(Tdetail::info, text);
}

void Tmodule_resource::log_detail(Tdetail detail, std::string_view text) {
    // Tdetail::always bypasses the verbose mask; info needs VERBOSE_INFO, and any other detail
    // needs VERBOSE_VALUES.
    if (detail == Tdetail::always ||
        (verbose & (detail == Tdetail::info ? VERBOSE_INFO : VERBOSE_VALUES)))
        log_line(text);
}

void Tmodule_resource::log_error(std::string_view text) {
    log_line("ERROR : " + std::string(get_option("name")) + " : " + std::string(text));
}

void Tmodule_resource::report_line(std::string_view line) {
    // Written only while a status file is open; the line must carry its own line end.
    if (status_file != nullptr) std::fwrite(line.data(), 1, line.size(), status_file->stream());
}

// ---- Starters ----

bool Tmodule_resource::busy() const {
    // Busy while a command or a REDP request runs (state non-zero), or while a started command's
    // event is still waiting to be delivered.
    return state != 0 || pending_command != 0;
}

void Tmodule_resource::line_closed() {
    line_down = true;
    // Whether an answer was awaited must be read before reset_socket changes the socket state.
    const bool answer_awaited = deferred_request || (gtp->get_state() != Tmscp_ccpSocket::READY &&
                                                     gtp->get_state() != Tmscp_ccpSocket::CLOSED);
    gtp->reset_socket();
    redp->reset_socket();
    deferred_request.reset();
    // A REDP request is dropped without an event.
    if (state == STEP_REDP_BUSY) {
        state = 0; // the firmware update learns of the drop from the line's state
        return;
    }
    if (state == 0) return;
    // Otherwise a step waiting for a GTP answer gets EV_FAILED, so it does not wait for a time-out
    // that the reset cancelled.
    if (manager->get_state() != 0)
        manager->line_lost(); // the transfer ends in error; what arrived is kept
    else if (answer_awaited)
        post_self(EV_FAILED);
}

void Tmodule_resource::line_opened() {
    // Clears the line-down flag and starts from fresh sockets with no deferred request.
    line_down = false;
    gtp->reset_socket();
    redp->reset_socket();
    deferred_request.reset();
}

bool Tmodule_resource::start_command(int command) {
    // The return value is inverted: true means refused (busy), false means started.
    if (busy()) return true;
    // The status text a result file's header carries is what this command learns from this
    // station: kept across commands it would grow with every one and mix stations.
    status_record.reset_text();
    // Busy from here on: a second starter before the command event is delivered is refused too.
    pending_command = command;
    post_self(command);
    return false;
}

bool Tmodule_resource::start_get_status() {
    if (busy()) return true;
    // A report left from an earlier command is committed before the fields describing the last
    // report are cleared.
    close_status_file();
    status_file_path.clear();
    status_file_failure.clear();
    // A report file is made only when log_path is set and create_status_file is on. When creation
    // fails the command still runs, but status_report_lost turns its success into an error in
    // step_terminal.
    if (!log_path.empty() && create_status_file) {
        status_file = module_files::open_status_file(log_path, station_identity, timestamp,
                                                     status_file_failure);
        status_report_lost = status_file == nullptr;
        if (status_report_lost)
            log_printf("ERROR : unable to create status file (%s)",
                       status_file_failure.text.c_str());
    }
    status_record.reset_text();
    return start(
        std::make_shared<Tstatus_command>([this](std::uint32_t id) { station_identity = id; }));
}

bool Tmodule_resource::start_health(std::uint8_t mode) {
    if (busy()) return true;
    // The whole transfer record is replaced, so no field of an earlier download or health run
    // survives.
    transfer = {};
    transfer.health_mode = mode;
    return start_command(CMD_HEALTH);
}

bool Tmodule_resource::start_eeprom_upload(std::uint8_t mask) {
    if (busy()) return true;
    return start(std::make_shared<Teeprom_upload_command>(*eeprom_image, mask));
}

bool Tmodule_resource::start_set_outputs(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    // These starters skip their own busy check because start() makes it.
    return start(std::make_shared<Tset_outputs>(a, b, c));
}

bool Tmodule_resource::start_set_variable(std::uint8_t number, std::uint32_t new_value,
                                          std::uint8_t flag) {
    return start(std::make_shared<Tset_variable>(number, new_value, flag));
}

bool Tmodule_resource::start_add_to_variable(std::uint8_t number, std::uint32_t inc) {
    return start(std::make_shared<Tadd_to_variable>(number, inc));
}

bool Tmodule_resource::start_authentication() {
    if (busy()) return true;
    // The record is reset even when the PIN refusal below stops the command, so
    // authentication_failure cannot report an old refusal.
    authentication = {};
    if (pin_unusable) {
        log_printf("ERROR : %s : no PIN sent: the PIN is longer than %d characters",
                   get_option("name"), static_cast<int>(PIN_MAX));
        return true;
    }
    return start_command(CMD_AUTHENTICATE);
}

Tfailure Tmodule_resource::authentication_failure() const {
    // The checks go in order: an unusable PIN first, then an explicit refusal, and anything else
    // counts as no answer.
    if (pin_unusable)
        return {Tfailure_kind::pin_too_long,
                "PIN longer than the " + std::to_string(PIN_MAX) + " characters the station takes",
                "correct the station's PIN (the setup file, or --pin)"};
    if (authentication.refused)
        return {Tfailure_kind::authentication_refused, "access denied",
                "the station refused the PIN: check the station's PIN (the setup file, or --pin)"};
    return {Tfailure_kind::timed_out, "the authentication failed: the station did not answer",
            "check that the station is on and that the line reaches it"};
}

bool Tmodule_resource::start_control(std::uint8_t code, const std::uint8_t* data,
                                     std::size_t length) {
    return start(std::make_shared<Tcontrol_command>(code, data, length));
}

bool Tmodule_resource::start_download() {
    if (busy()) return true;
    transfer = {};
    return start_command(CMD_DOWNLOAD);
}

bool Tmodule_resource::start_quick_sync() {
    return start(std::make_shared<Tquick_sync_command>(station_identity));
}

bool Tmodule_resource::start(std::shared_ptr<Tstation_command> command) {
    // The command object is stored before its event is posted, so step_idle finds it when the
    // event arrives.
    if (busy() || command == nullptr) return true;
    running_command = std::move(command);
    return start_command(CMD_STATION_COMMAND);
}

bool Tmodule_resource::start_eeprom_download(std::uint8_t mask) {
    if (busy()) return true;
    return start(std::make_shared<Teeprom_download_command>(*eeprom_image, mask));
}

// ---- Firmware-update channel ----

bool Tmodule_resource::redp_busy() const {
    return state == STEP_REDP_BUSY;
}

void Tmodule_resource::reset_redp_socket() {
    redp->reset_socket();
}

bool Tmodule_resource::start_redp(const Tccp_request& request) {
    // Refused while busy or while the line is down. The request goes out first, and the state then
    // blocks other starters until the answer or time-out clears it.
    if (busy() || line_down) return true;
    send_redp(request);
    state = STEP_REDP_BUSY;
    return false;
}

bool Tmodule_resource::redp_request_90(std::uint8_t byte, std::uint32_t new_value) {
    return start_redp(module_requests::redp_90(new_value, byte));
}

bool Tmodule_resource::redp_request_91(std::uint8_t byte) {
    return start_redp(module_requests::redp_91(byte));
}

bool Tmodule_resource::redp_write(std::uint32_t address, const std::uint8_t* data,
                                  std::size_t length) {
    return start_redp(module_requests::redp_write(address, data, length));
}

bool Tmodule_resource::redp_read(std::uint32_t address, std::size_t count) {
    return start_redp(module_requests::redp_read(address, count));
}

void Tmodule_resource::redp_abort() {
    // Clears the busy state and resets the socket, without calling the firmware handler.
    if (state != STEP_REDP_BUSY) return;
    state = 0;
    redp->reset_socket();
}

void Tmodule_resource::call_firmware_handler(int code) {
    if (firmware_handler == nullptr) return;
    // Only the four REDP answer events reach the handler. A read answer passes redp_buffer and the
    // length copied into it.
    switch (code) {
    case EV_REDP_91_ANSWER:
        firmware_handler->on_redp_91_answer();
        break;
    case EV_REDP_90_ANSWER:
        firmware_handler->on_redp_90_answer();
        break;
    case EV_REDP_WRITE_ANSWER:
        firmware_handler->on_write_answer();
        break;
    case EV_REDP_READ_ANSWER:
        firmware_handler->on_read_answer(redp_buffer.data(), redp_length);
        break;
    default:
        break;
    }
}

// ---- Routing ----

void Tmodule_resource::OnNotification(TeventResource* source_resource, int code) {
    // Verbose bit 1 traces every notification together with the current step.
    if ((verbose & 1) && source_resource != nullptr)
        log_printf("%s : OnNotification(%s, %d) @ %d", get_option("name"),
                   source_resource->get_option("name"), code, state);

    // Routing runs first, so the events it posts are queued behind the current one.
    if (dispatcher != nullptr && source_resource == dispatcher && code == MLP_EVENT_MSG_ARRIVAL) {
        route_dispatcher_message();
    } else if (source_resource == gtp.get()) {
        route_gtp_socket(code);
    } else if (source_resource == redp.get()) {
        route_redp_socket(code);
    } else if (source_resource == this &&
               (code == EV_REDP_91_ANSWER || code == EV_REDP_90_ANSWER ||
                code == EV_REDP_WRITE_ANSWER || code == EV_REDP_READ_ANSWER)) {
        call_firmware_handler(code);
    }

    // Once the posted command event arrives, busy() depends on state alone, which step_idle has
    // just set.
    if (source_resource == this && code == pending_command) pending_command = 0;

    begin_event(source_resource, code);
    // Steps run repeatedly on the same event for as long as advance() returns true.
    do {
        run_step();
    } while (advance());
    Tsequence::OnNotification(source_resource, code);
}

void Tmodule_resource::route_dispatcher_message() {
    const Tmlp_message* m = dispatcher->received_message();
    // Messages shorter than MLP_OVERHEAD and empty payloads are ignored. The payload size is cut
    // to MLP_MAX_PAYLOAD.
    if (m != nullptr && m->len >= MLP_OVERHEAD) {
        const std::size_t n = std::min<std::size_t>(m->size(), MLP_MAX_PAYLOAD);
        if (n > 0) {
            if (m->protocol() == MLP_PROTOCOL_PIPO)
                route_pipo(m->payload(), n);
            else if (m->protocol() == MLP_PROTOCOL_BASICIO)
                route_basicio(m->payload(), n);
        }
    }
    // The received message is released on every path, whether it was handled or ignored.
    dispatcher->release_received();
}

void Tmodule_resource::route_pipo(const std::uint8_t* payload, std::size_t n) {
    if (payload[0] == pipo::STATUS) {
        // A status with no second byte counts as a refusal.
        is_authenticated = n >= 2 && payload[1] == 1;
        post_self(is_authenticated ? EV_AUTH_OK : EV_AUTH_REFUSED);
    } else if (payload[0] == pipo::TEXT) {
        // The whole payload, including its type byte, is logged in printable form.
        station_text = printable(payload, n);
        ++station_text_count;
        log_printf("%s", station_text.c_str());
    }
}

void Tmodule_resource::route_basicio(const std::uint8_t* payload, std::size_t n) {
    // The raw callback sees the whole payload before any logging. The caller guarantees n is at
    // least 1, so n - 1 cannot wrap.
    if (raw_callback) raw_callback(*this, payload, n);
    if (payload[0] == basicio::STRINGOUT)
        log_printf("INFO  : BASICIO stringout=\"%s\"", printable(payload + 1, n - 1).c_str());
}

void Tmodule_resource::send_deferred() {
    // The request is copied and cleared first, because send_gtp may defer it again.
    const Tccp_request request = *deferred_request;
    deferred_request.reset();
    send_gtp(request);
}

void Tmodule_resource::route_gtp_socket(int code) {
    // While a request is deferred, an answer or time-out ends the abandoned request. No event is
    // posted for it, and the deferred request then goes out.
    if (deferred_request && (code == CCPSOCKET_ANSWER_ARRIVAL || code == CCPSOCKET_ACK_TIMEOUT)) {
        // The end of an abandoned request: nothing waits for it.
        if (code == CCPSOCKET_ANSWER_ARRIVAL) gtp->answer_consumed();
        send_deferred();
        return;
    }
    switch (code) {
    case CCPSOCKET_ANSWER_ARRIVAL:
        on_gtp_answer(gtp->request_record(), gtp->answer_record());
        gtp->answer_consumed();
        break;
    case CCPSOCKET_REQUEST_ARRIVAL:
        gtp->request_handled();
        break;
    case CCPSOCKET_PENDING_ARRIVAL:
        if (verbose & VERBOSE_INFO) log_printf("INFO  : PENDING........");
        break;
    case CCPSOCKET_ACK_TIMEOUT:
        log_printf("ERROR : Timeout (mscp_socket)");
        ++answer_timeouts;
        post_self(EV_FAILED);
        break;
    default:
        break;
    }
}

void Tmodule_resource::route_redp_socket(int code) {
    switch (code) {
    case CCPSOCKET_ANSWER_ARRIVAL: {
        // Answers that arrive while no REDP request is running are consumed and dropped.
        if (state == STEP_REDP_BUSY) {
            state = 0;
            const Tmlp_message& request = redp->request_record();
            const Tmlp_message& answer = redp->answer_record();
            redp_status = answer.frame[MLP_PAYLOAD];
            // Seven frame bytes come before the data: a length of 12 gives 5 data bytes, and a
            // length under 7 gives none.
            const std::size_t data_length = answer.len >= 7 ? answer.len - 7u : 0u;
            switch (request.frame[MLP_PAYLOAD]) {
            case redp::REQUEST_91:
                post_self(EV_REDP_91_ANSWER);
                break;
            case redp::REQUEST_90:
                post_self(EV_REDP_90_ANSWER);
                break;
            case redp::WRITE:
                post_self(EV_REDP_WRITE_ANSWER);
                break;
            case redp::READ:
                // The read data is cut to the size of redp_buffer.
                redp_length = std::min(data_length, redp_buffer.size());
                std::copy_n(answer.frame.begin() + MLP_PAYLOAD + 2, redp_length,
                            redp_buffer.begin());
                post_self(EV_REDP_READ_ANSWER);
                break;
            default:
                break;
            }
        }
        redp->answer_consumed();
        break;
    }
    case CCPSOCKET_REQUEST_ARRIVAL:
        redp->request_handled();
        break;
    case CCPSOCKET_PENDING_ARRIVAL:
        if (verbose & VERBOSE_INFO) log_printf("INFO  : PENDING........");
        break;
    case CCPSOCKET_ACK_TIMEOUT:
        // A REDP time-out calls the handler directly, not through a posted event.
        if (state == STEP_REDP_BUSY) {
            state = 0;
            if (firmware_handler != nullptr) firmware_handler->on_timeout();
        }
        break;
    default:
        break;
    }
}

void Tmodule_resource::on_gtp_answer(const Tmlp_message& request, const Tmlp_message& answer) {
    // Frames too short to carry a status are ignored.
    if (request.len < 7 || answer.len < 7) return;
    const std::uint8_t status = answer.frame[MLP_PAYLOAD];
    const bool accepted = status == ccp::STATUS_OK;
    const std::uint8_t* data = answer.frame.data() + MLP_PAYLOAD + 2;
    const std::size_t data_length = answer.len - 7u;
    const std::uint8_t* request_data = request.frame.data() + MLP_PAYLOAD + 2;

    // The answer is interpreted by the type of the request it belongs to, since the answer's first
    // byte is its status.
    switch (request.frame[MLP_PAYLOAD]) {
    case gtp::VARSET:
        post_self(accepted ? EV_ACK : EV_FAILED);
        break;
    case gtp::VARGET:
        if (!accepted) {
            post_self(EV_FAILED);
        } else if (data_length < 4) {
            log_printf("ERROR : %s : VARGET answer without a value", get_option("name"));
            post_self(EV_FAILED);
        } else {
            // The value is read from the first four data bytes, most significant first.
            on_varget_answer(request_data[0], be32(data));
        }
        break;
    case gtp::EEPROM_READ:
        if (accepted) {
            answer_is_bytes = true;
            // The bytes are cut to the size of read_buffer; answer_is_bytes tells the steps to
            // read them there rather than last_read_value.
            read_length = std::min(data_length, read_buffer.size());
            std::copy_n(data, read_length, read_buffer.begin());
            // Address and count only: the bytes may hold PINs and passwords.
            if (verbose & VERBOSE_VALUES)
                log_printf("%s : EER x%04X, %d bytes", get_option("name"), be32(request_data),
                           static_cast<int>(read_length));
            post_self(EV_VALUE);
        } else {
            if (status == ccp::STATUS_FAIL) log_printf("%s : EER failed", get_option("name"));
            post_self(EV_FAILED);
        }
        break;
    case gtp::CONTROL:
        if (accepted) {
            // Only the read-mode control carries data: one byte, where non-zero means fast.
            if (request_data[0] == gtp::CONTROL_READ_MODE) {
                if (data_length >= 1) {
                    const bool fast = data[0] != 0;
                    view.acq_mode_fast.set(fast ? 1 : 0);
                    report_line(acq_mode_line(fast));
                } else {
                    log_printf("ERROR : %s : acquisition mode missing in the answer",
                               get_option("name"));
                }
            }
            post_self(EV_CONTROL_ACK);
        } else {
            if (status == ccp::STATUS_FAIL)
                log_printf("ERROR : %s : Control_Arrival failed", get_option("name"));
            post_self(EV_FAILED);
        }
        break;
    case gtp::EEPROM_WRITE:
    case gtp::OUTPUT_SET:
        // These acknowledge without looking at the status.
        post_self(EV_ACK);
        break;
    default:
        break;
    }
}

void Tmodule_resource::on_varget_answer(std::uint8_t number, std::uint32_t new_value) {
    // Marks the answer as a single value for the steps.
    answer_is_bytes = false;
    last_read_value = new_value;
    last_read_variable = number;
    // The value is stored with the PC time and zone offset. The returned texts go to the log, to
    // the report file when one is open, and to the status record.
    const Tstored_variable stored =
        store_variable(view, number, new_value, pc_now(), pc_zone_offset());
    if ((verbose & VERBOSE_VALUES) && !stored.log_line.empty())
        log_printf("%s", stored.log_line.c_str());
    report_line(stored.file_line);
    if (!stored.status_code.empty()) status_record.append(stored.status_code);
    post_self(EV_VALUE);
}

// ---- Steps ----

bool Tmodule_resource::ev_result(int code, int next, int result_code) {
    // result changes only when ev accepts the event.
    if (!ev(code, next)) return false;
    result = result_code;
    return true;
}

namespace {

// Each command: the event its starter posts, its first step and the function of its steps.
struct Tcommand_entry {
    int command;
    int first_step;
    void (Tmodule_resource::*steps)();
};

} // namespace

void Tmodule_resource::run_step() {
    // State 0 waits for a command event, and the terminal range ends the command. Any other state
    // runs the step function chosen in step_idle.
    if (state == 0) {
        step_idle();
    } else if (state >= STEP_SUCCESS && state <= STEP_ERROR) {
        step_terminal();
    } else if (state != STEP_REDP_BUSY && running_steps != nullptr) {
        (this->*running_steps)();
    }
    // STEP_REDP_BUSY has no steps: the REDP routing clears it.
}

void Tmodule_resource::step_idle() {
    // Each entry gives the event a starter posts, the first step of that command and its step
    // function.
    static constexpr std::array<Tcommand_entry, 3> commands{{
        {CMD_HEALTH, 2400, &Tmodule_resource::steps_health},
        {CMD_AUTHENTICATE, 700, &Tmodule_resource::steps_authentication},
        {CMD_DOWNLOAD, 800, &Tmodule_resource::steps_download},
    }};
    // The step function is recorded only for the command whose event ev accepts.
    for (const Tcommand_entry& command : commands)
        if (ev(command.command, command.first_step)) running_steps = command.steps;
    // A command object that leaves the acquisitions alone sends its first request at once.
    if (running_command != nullptr &&
        ev(CMD_STATION_COMMAND,
           running_command->pauses_acquisitions() ? STEP_OBJECT_SAVE : STEP_OBJECT_RUN))
        running_steps = &Tmodule_resource::steps_command_object;
}

void Tmodule_resource::step_terminal() {
    // Runs only once for each terminal state.
    if (!entered) return;
    // A status whose report file was not written has not succeeded.
    close_status_file();
    const bool report_lost = status_report_lost;
    // The flag is cleared so the next command starts without it.
    status_report_lost = false;
    // A command stopped because the line went down has failed; the operator did not cancel it.
    terminate(state == STEP_SUCCESS && !report_lost   ? SEQUENCE_SUCCESS
              : state == STEP_CANCELLED && !line_down ? SEQUENCE_CANCELLED
                                                      : SEQUENCE_ERROR);
}

void Tmodule_resource::close_status_file() {
    if (status_file == nullptr) return;
    // Ownership is taken first, so status_file is null even when finishing fails, and a second
    // call does nothing.
    const std::unique_ptr<Tatomic_file> file = std::move(status_file);
    status_file_failure = module_files::finish_status_file(*file);
    if (!status_file_failure.failed()) {
        // The recorded path is the committed name, which may carry a suffix.
        status_file_path = file->path();
        return;
    }
    status_report_lost = true;
    log_printf("ERROR : unable to write status file (%s)", status_file_failure.text.c_str());
}

void Tmodule_resource::release_operation() {
    // The command object cleans up before it is released.
    if (running_command != nullptr) running_command->cleanup();
    running_command.reset();
    pending_shown = false;
    running_steps = nullptr;
    // A deferred request is dropped, so it cannot go out after the command has ended.
    deferred_request.reset();
    close_status_file();
    module_delay->stop();
    gtp->reset_socket();
}

// ---- Display hooks ----

void Tmodule_resource::show_pending(std::string_view text) {
    // The flag is kept even without a display.
    pending_shown = true;
    if (display != nullptr) display->pending_show(text);
}

void Tmodule_resource::hide_pending() {
    pending_shown = false;
    if (display != nullptr) display->pending_hide();
}

void Tmodule_resource::hide_progress() {
    if (display != nullptr) display->progress_hide();
}
