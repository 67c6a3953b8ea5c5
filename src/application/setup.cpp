/*
 * Reads the operator's XML setup file into a Tsetup: the four data and log paths (kept both as
 * written and as resolved against the base directory), the archive location, the COMPORT list and
 * the STATION list, each station's configuration compiled as it is read. read_setup checks the
 * size and parses the file before touching the Tsetup, so a file that cannot be read leaves the
 * previous contents; once parsed, paths, lists and archive are cleared and rebuilt from the
 * elements found. A bad entry or field is logged, sets the shared failed flag and is skipped, and
 * reading goes on. load_setup wraps read_setup, creates the resolved directories and passes the
 * data paths and a refresh on through the setup's hooks.
 */
#include "application/setup.h"
#include "archive/station_archive.h"

#include "framework/host_port.h"
#include <cstring>

#include "framework/log.h"
#include "framework/number_helpers.h"
#include "framework/os_helpers.h"
#include "framework/text_helpers.h"
#include "framework/xml.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace {

// A setup file is a small directory; anything bigger is not one and is not loaded whole.
constexpr long max_setup_file_size = 16L * 1024 * 1024;
// Each station owns a compiled image of a few kilobytes: a file listing millions of them would
// exhaust memory, so the lists stop here (far beyond any real directory).
constexpr std::size_t max_list_entries = 10000;

// False (after logging once) when the list is full.
bool room_for(std::size_t count, const char* what, bool& failed) {
    // The caller passes the size before its push, so a list holds at most 10000 entries; at the
    // 10001st element this logs and sets failed, and the caller breaks out, so the message appears
    // once.
    if (count < max_list_entries) return true;
    log_printf("ERROR : more than %d %s in the setup file, the others are not read",
               static_cast<int>(max_list_entries), what);
    failed = true;
    return false;
}

constexpr std::array<const char*, 4> path_names{"PATH_DATA_BIN", "PATH_DATA_XML", "PATH_STATUS_LOG",
                                                "PATH_SETUP_LOG"};

// The index matches the order of written_ and resolved_; the view is copied because equals_nocase
// needs a terminated text. -1 means the element is not a path element.
int path_index(std::string_view name) {
    const std::string wanted{name};
    for (std::size_t i = 0; i < path_names.size(); ++i) {
        if (equals_nocase(wanted.c_str(), path_names[i])) return static_cast<int>(i);
    }
    return -1;
}

// The attribute cut to its field (size includes the terminator).
std::string field_text(const Txml_node* node, const char* name, std::size_t size) {
    const char* value = attribute(node, name);
    if (value == nullptr) return {};
    std::string text{value};
    // Size counts the terminator: with COMPORT_DESCRIPTION_SIZE 64, a 100-character description
    // keeps its first 63. A missing attribute gives "".
    if (text.size() > size - 1) text.resize(size - 1);
    return text;
}

// Any other type is a direct line.
std::uint8_t comport_type(const Txml_node* node) {
    // The matching name's position is the type value, so type "tcp" gives 3; a missing or unknown
    // type falls through to COMPORT_DIRECT.
    for (std::size_t type = 0; type < COMPORT_TYPE_NAMES.size(); ++type)
        if (attribute_equals(node, "type", COMPORT_TYPE_NAMES[type]))
            return static_cast<std::uint8_t>(type);
    return COMPORT_DIRECT;
}

Tcomports read_comports(Txml_node* comports, bool& failed) {
    Tcomports ports;
    for (Txml_node* child = first_child_element(comports); child != nullptr;
         child = next_sibling_element(child)) {
        if (!is_element(child, "COMPORT")) continue;
        if (!room_for(ports.size(), "ports", failed)) break;
        auto port = std::make_shared<Tcomport>();
        port->type = comport_type(child);
        const char* port_text = attribute(child, "port");
        // The length is checked before anything is stored, so a too long port leaves no entry at
        // all; a missing port attribute gives an empty port text.
        if (port_text && std::strlen(port_text) > COMPORT_PORT_SIZE - 1) {
            // Cut, it would name another device: the entry is left out.
            log_printf("ERROR : COMPORT port text longer than %d characters: \"%s\"",
                       static_cast<int>(COMPORT_PORT_SIZE - 1), port_text);
            failed = true;
            continue;
        }
        port->port = port_text ? port_text : "";
        port->description = field_text(child, "description", COMPORT_DESCRIPTION_SIZE);
        if (const char* rate = attribute(child, "rate")) parse_int(rate, port->rate);
        ports.push_back(std::move(port));
    }
    return ports;
}

// The id: decimal digits only, within 32 bits. Anything else would become another station's id
// (0, or a wrapped value), and that station's PIN and files would be used for this one.
std::optional<std::uint32_t> station_id(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::uint64_t value = 0;
    // The 64-bit accumulator is checked after every digit, so it never exceeds 0xFFFFFFFF * 10 + 9
    // and cannot wrap: "4294967296" is refused at its last digit. Leading zeros pass ("007" is 7);
    // a sign, space or empty text is refused.
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The station's id, or nullopt (logged) when it is not a number or another station has it.
std::optional<std::uint32_t> checked_station_id(const Txml_node* station,
                                                const std::map<std::uint32_t, int>& seen) {
    const char* text = attribute(station, "id");
    const int line = element_line(station);
    const auto id = station_id(text);
    if (!id) {
        log_printf("ERROR : STATION (line %d) id \"%s\" is not a decimal number from 0 to "
                   "4294967295, the station is not read",
                   line, text != nullptr ? text : "");
        return std::nullopt;
    }
    // seen holds only accepted stations, so the first station with an id keeps it and every later
    // one with the same id is dropped.
    if (const auto other = seen.find(*id); other != seen.end()) {
        log_printf("ERROR : STATION (line %d) id %u is already the id of the STATION of line %d, "
                   "the station is not read",
                   line, *id, other->second);
        return std::nullopt;
    }
    return id;
}

Tstations read_stations(Txml_node* stations, bool& failed) {
    Tstations list;
    std::map<std::uint32_t, int> seen; // id -> line of its station
    for (Txml_node* child = first_child_element(stations); child != nullptr;
         child = next_sibling_element(child)) {
        if (!is_element(child, "STATION")) continue;
        if (!room_for(list.size(), "stations", failed)) break;
        const auto id = checked_station_id(child, seen);
        if (!id) {
            failed = true;
            continue;
        }
        seen.emplace(*id, element_line(child));
        auto station = std::make_shared<Tstation>();
        station->id = *id;
        station->phone_nbr = field_text(child, "phone_nbr", STATION_PHONE_SIZE);
        station->pin = field_text(child, "pin", STATION_PIN_SIZE);
        station->description = field_text(child, "description", STATION_DESCRIPTION_SIZE);
        station->display_type = field_text(child, "display_type", STATION_DISPLAY_TYPE_SIZE);
        // Only the exact value "zdl32" selects the 32-bit instruction set used by the compile
        // below.
        station->version32 = attribute_equals(child, "version", "zdl32");
        // Never cut: a cut port text would name another COMPORT.
        if (const char* comport = attribute(child, "comport")) {
            if (std::strlen(comport) > COMPORT_PORT_SIZE - 1) {
                log_printf("ERROR : STATION %u comport text longer than %d characters", station->id,
                           static_cast<int>(COMPORT_PORT_SIZE - 1));
                failed = true;
            } else {
                station->comport = comport;
            }
        }
        // The collection settings are copied as text without any check here; an absent attribute
        // leaves its field empty.
        for (auto [name, field] : {std::pair{"collect_every", &station->collect_every},
                                   {"clock_tolerance", &station->clock_tolerance},
                                   {"battery_min", &station->battery_min},
                                   {"flash_size", &station->flash_size}})
            if (const char* text = attribute(child, name)) *field = text;
        if (station->version32) log_printf("INFO  : version 32");
        // The compile uses the accepted id and the PIN field as cut above; a nonzero result marks
        // the read as failed but the station is still pushed.
        station->compile_result = station->configuration.compile_station(
            child, static_cast<std::int32_t>(station->id), station->pin.c_str(),
            station->version32 ? INSTRUCTION_SET_32 : INSTRUCTION_SET_STANDARD);
        if (station->compile_result != 0) {
            log_printf("ERROR : Erreur lors de la lecture du fichier de configuration ");
            failed = true;
        }
        list.push_back(std::move(station));
    }
    return list;
}

// A path stat cannot read is not called too big, so load_file reports the missing or unreadable
// file itself.
bool file_too_big(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && info.st_size > max_setup_file_size;
}

} // namespace

std::string Tcomport::tcp_address() const {
    Thost_port endpoint;
    // The port text is split again on every call; nothing is cached.
    split_host_port(port, endpoint);
    return endpoint.host;
}

std::string Tcomport::tcp_port() const {
    Thost_port endpoint;
    split_host_port(port, endpoint);
    return endpoint.port;
}

const char* Tcomport::type_name() const {
    // A type outside the table shows as "direct", the same default comport_type gives.
    return type < COMPORT_TYPE_NAMES.size() ? COMPORT_TYPE_NAMES[type] : "direct";
}

// The current directory is taken once here; relative paths read later are joined to it even if the
// process changes directory.
Tsetup::Tsetup() {
    Tmy_string here;
    current_directory(here);
    base_directory_ = here.str();
}

Tsetup::Tsetup(std::string_view base_directory) : base_directory_(base_directory) {}

std::string_view Tsetup::setup_path(std::string_view name) const {
    const int index = path_index(name);
    // The view refers to the Tsetup's own string, which the next read_setup reassigns, so it must
    // not be kept across a reload.
    return index < 0 ? std::string_view{} : resolved_[static_cast<std::size_t>(index)];
}

std::string_view Tsetup::written_path(std::string_view name) const {
    const int index = path_index(name);
    return index < 0 ? std::string_view{} : written_[static_cast<std::size_t>(index)];
}

// Ids are unique in the list because read_stations drops duplicates, so the first match is the
// only one.
std::shared_ptr<Tstation> Tsetup::find_station(std::uint32_t id) const {
    for (const auto& station : stations_) {
        if (station->id == id) return station;
    }
    return nullptr;
}

std::shared_ptr<Tcomport> Tsetup::find_port(std::string_view port_text) const {
    for (const auto& port : ports_) {
        // The comparison is exact and case-sensitive; duplicate port texts are not checked, so the
        // first listed wins.
        if (port->port == port_text) return port;
    }
    return nullptr;
}

bool read_setup(Tsetup& setup, const char* path) {
    if (path == nullptr) path = "";
    myXMLdocument document;
    // True here means failed, and the previous lists and paths stay untouched.
    if (file_too_big(path)) {
        log_printf("ERROR : unable to read \"%s\" file correctly: larger than %ld bytes", path,
                   max_setup_file_size);
        return true;
    }
    Txml_node* root = document.load_file(path);
    if (root == nullptr) {
        const std::string why = xml_load_problem(document);
        log_printf("ERROR : unable to read \"%s\" file correctly: %s", path, why.c_str());
        return true;
    }
    log_printf("      : reading setup file \"%s\"", path);
    // Clearing happens only after a successful parse; from here an element absent from the file
    // leaves its list or path empty.
    setup.stations_.clear();
    setup.ports_.clear();
    setup.written_.fill({});
    setup.resolved_.fill({});
    setup.archive_.clear();

    bool failed = false;
    for (Txml_node* child = first_child_element(root); child != nullptr;
         child = next_sibling_element(child)) {
        const char* name = element_name(child);
        const int index = path_index(name);
        if (index >= 0) {
            const char* value = attribute(child, "path");
            if (value == nullptr) continue;
            // The data paths are taken even when empty; the log paths only when given.
            if (index >= 2 && *value == '\0') continue;
            const auto slot = static_cast<std::size_t>(index);
            std::string written{value};
            // Cut to 511 characters, the field size less the terminator.
            if (written.size() > SETUP_PATH_SIZE - 1) written.resize(SETUP_PATH_SIZE - 1);
            log_printf("%s = \"%s\"", path_names[slot], written.c_str());
            setup.written_[slot] = written;
            if (is_absolute_path(written.c_str())) {
                setup.resolved_[slot] = written;
            } else {
                std::array<char, SETUP_PATH_SIZE> joined{};
                // When join_path does not return a positive count, the resolved path is left
                // empty, so setup_path gives "" and load_setup creates no directory for it.
                if (join_path(joined.data(), joined.size(), setup.base_directory_.c_str(),
                              written.c_str()) > 0) {
                    setup.resolved_[slot] = joined.data();
                } else {
                    log_printf("ERROR : %s too long", path_names[slot]);
                    setup.resolved_[slot].clear();
                    failed = true;
                }
                log_printf("%s = \"%s\"", path_names[slot], setup.resolved_[slot].c_str());
            }
        } else if (is_element(child, "ARCHIVE")) {
            const char* value = attribute(child, "path");
            // A repeated ARCHIVE element, like a repeated path element, overwrites the earlier
            // value; an empty one is ignored.
            if (value == nullptr || *value == '\0') continue;
            setup.archive_ = value;
            // A server location is kept as written; only a relative file path is joined to the
            // base directory.
            if (!is_server_location(value) && !is_absolute_path(value))
                setup.archive_ = (std::filesystem::path(setup.base_directory_) / value).string();
            // A connection string may hold a password: shown without it.
            log_printf("ARCHIVE = \"%s\"", shown_location(setup.archive_).c_str());
        } else if (is_element(child, "COMPORTS")) {
            // A second COMPORTS or STATIONS element replaces the list read from the first, not
            // adding to it.
            setup.ports_ = read_comports(child, failed);
        } else if (is_element(child, "STATIONS")) {
            setup.stations_ = read_stations(child, failed);
        }
    }
    return failed;
}

std::string Tsetup::archive_location() const {
    // Without an ARCHIVE element the default is derived from PATH_DATA_XML's resolved path.
    if (!archive_.empty()) return archive_;
    return default_archive_location(std::string(setup_path("PATH_DATA_XML")));
}

bool load_setup(Tsetup& setup, const char* path) {
    // The path is remembered before reading, even when the read then fails.
    setup.current_path_ = path != nullptr ? path : "";
    const bool failed = read_setup(setup, path);
    // Every non-empty resolved path is created, the log paths included; after a failed read these
    // are the previous setup's paths.
    for (std::size_t i = 0; i < setup.resolved_.size(); ++i) {
        // Failures here are not reported: the paths are used (and complained about) later.
        if (!setup.resolved_[i].empty()) make_path(setup.resolved_[i].c_str());
    }
    if (setup.hooks.set_master_option) {
        // Both hooks are optional; the views are copied into strings because setup_path's view has
        // no terminator.
        setup.hooks.set_master_option("path_bin",
                                      std::string(setup.setup_path("PATH_DATA_BIN")).c_str());
        setup.hooks.set_master_option("path_xml",
                                      std::string(setup.setup_path("PATH_DATA_XML")).c_str());
    }
    if (setup.hooks.refresh_views) setup.hooks.refresh_views();
    return failed;
}
