// The setup file: the operator's XML directory of data paths, PC ports and known stations with
// their compiled configurations. Read by read_setup into the one Tsetup of the run.
#pragma once

#include "configuration/eeprom_configurer.h"
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Field sizes of the file's texts, terminator included: longer values are cut to size - 1.
inline constexpr std::size_t SETUP_PATH_SIZE = 512;
inline constexpr std::size_t COMPORT_DESCRIPTION_SIZE = 64;
// Port texts are never cut: a longer one is an error (a cut device path would name another
// device). Room for a Linux device path of 255 characters.
inline constexpr std::size_t COMPORT_PORT_SIZE = 256;
inline constexpr std::size_t STATION_PHONE_SIZE = 32;
inline constexpr std::size_t STATION_PIN_SIZE = 32;
inline constexpr std::size_t STATION_DESCRIPTION_SIZE = 256;
inline constexpr std::size_t STATION_DISPLAY_TYPE_SIZE = 32;

// Types of a PC-side access point.
inline constexpr std::uint8_t COMPORT_DIRECT = 0;
inline constexpr std::uint8_t COMPORT_MODEM = 1;
inline constexpr std::uint8_t COMPORT_LAN = 2;
inline constexpr std::uint8_t COMPORT_TCP = 3;
// Their names in the setup file and on screen, by type.
inline constexpr std::array<const char*, 4> COMPORT_TYPE_NAMES{"direct", "modem", "lan", "tcp"};

struct Tcomport {
    std::uint8_t type = COMPORT_DIRECT;
    std::int32_t rate = 0;
    std::string description;
    // Serial device (direct, modem) or "address:port" / "[IPv6 address]:port" (lan, tcp).
    std::string port;

    // The address: the text before the first ":" (the whole port text without one), or the
    // text between the brackets.
    std::string tcp_address() const;
    // The text after the address's ":" ("" without one).
    std::string tcp_port() const;
    // "direct", "modem", "lan" or "tcp".
    const char* type_name() const;
};

struct Tstation {
    std::uint32_t id = 0;
    std::string phone_nbr;
    std::string pin; // never logged
    std::string description;
    bool version32 = false;
    Teeprom_configurer configuration;
    // Result bits of compile_station for this station (0 = compiled cleanly).
    int compile_result = 0;
    std::string display_type;
    // The port text of the COMPORT the station is reached through ("" when none is named): the
    // collection run connects to every station that names one.
    std::string comport;
    // The scheduled collection's settings as written, checked by lumenoctl collect: the
    // station's own interval ("6h"), its clock tolerance ("30s"), the battery voltage below
    // which it raises an alert and its flash size in bytes.
    std::string collect_every, clock_tolerance, battery_min, flash_size;
};

// Records are shared so that a controller holding the station or port of an open connection
// keeps a valid record when the setup is reloaded.
using Tstations = std::vector<std::shared_ptr<Tstation>>;
using Tcomports = std::vector<std::shared_ptr<Tcomport>>;

// What loading a setup asks of the rest of the program; the controller fills these in.
struct Tsetup_hooks {
    // Sets an option of the master controller ("path_bin", "path_xml").
    std::function<void(const char* name, const char* value)> set_master_option;
    // Refreshes the station dialog's lists and the main window's connection panel.
    std::function<void()> refresh_views;
};

class Tsetup {
public:
    // Empty lists and paths; the base directory is the current directory now.
    Tsetup();
    explicit Tsetup(std::string_view base_directory);

    // The resolved path for "PATH_DATA_BIN", "PATH_DATA_XML", "PATH_STATUS_LOG" or
    // "PATH_SETUP_LOG" (without regard to case); "" for any other name.
    std::string_view setup_path(std::string_view name) const;
    // The path attribute as written in the file ("" for other names).
    std::string_view written_path(std::string_view name) const;

    // The station with this id, or null.
    std::shared_ptr<Tstation> find_station(std::uint32_t id) const;
    // The COMPORT whose port text is this, or null.
    std::shared_ptr<Tcomport> find_port(std::string_view port_text) const;

    // Where the station archive is: the ARCHIVE element's path (resolved like the data paths)
    // or PostgreSQL connection string, else archive.db beside PATH_DATA_XML, else "".
    std::string archive_location() const;

    const Tstations& stations() const { return stations_; }
    const Tcomports& ports() const { return ports_; }
    const std::string& base_directory() const { return base_directory_; }
    const std::string& current_path() const { return current_path_; }

    Tsetup_hooks hooks;

private:
    friend bool read_setup(Tsetup& setup, const char* path);
    friend bool load_setup(Tsetup& setup, const char* path);

    // PATH_DATA_BIN, PATH_DATA_XML, PATH_STATUS_LOG, PATH_SETUP_LOG.
    std::array<std::string, 4> written_;
    std::array<std::string, 4> resolved_;
    std::string base_directory_;
    std::string archive_; // as resolved; "" when the file names none
    Tstations stations_;
    Tcomports ports_;
    std::string current_path_;
};

// Reads the file into setup. Returns true when anything failed: an unreadable or malformed file
// (the previous contents stay) or a station whose configuration did not compile cleanly (the
// station is listed anyway).
bool read_setup(Tsetup& setup, const char* path);
// Remembers path as the current setup file, reads it, creates the data directories, hands the
// data paths to the master and refreshes the views through the hooks. Returns read_setup's result.
bool load_setup(Tsetup& setup, const char* path);
