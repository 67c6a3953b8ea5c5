// The setup file is edited by hand: any text must either be refused (the previous contents kept)
// or read into ports and stations whose configurations compiled within their images, and every
// port text must split into an address and a port without crashing.
#include "application/setup.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// One setup file for the process (read_setup takes a path), removed at its end. A plain array: a
// std::string would be destroyed before the exit handler reads it.
const char* setup_path() {
    static char path[64] = "";
    if (path[0] == '\0') {
        std::snprintf(path, sizeof path, "/tmp/lumeno_setup_fuzz_%d.xml",
                      static_cast<int>(::getpid()));
        std::atexit([] { std::remove(path); });
    }
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(setup_path(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    Tsetup setup("/base/of/setup");
    read_setup(setup, setup_path());
    for (const auto& port : setup.ports()) {
        if (port->port.size() >= COMPORT_PORT_SIZE) __builtin_trap();
        port->tcp_address();
        port->tcp_port();
        port->type_name();
    }
    for (const auto& station : setup.stations()) {
        if (setup.find_station(station->id) == nullptr) __builtin_trap();
        if (station->pin.size() >= STATION_PIN_SIZE) __builtin_trap();
        for (int page = 0; page < EEPROM_PAGES; ++page)
            if (station->configuration.used_bytes(page) > eeprom_page_capacity(page))
                __builtin_trap();
    }
    for (const char* name : {"PATH_DATA_BIN", "PATH_DATA_XML", "PATH_STATUS_LOG", "path_setup_log"})
        if (setup.setup_path(name).size() > 2 * SETUP_PATH_SIZE) __builtin_trap();
    return 0;
}
