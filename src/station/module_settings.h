// Typed settings the controller hands the module resource; the option texts remain for the setup
// file and the windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the next download reads and how its result file is named.
struct Tdownload_request {
    // First flash address; -1: where the last incremental download ended.
    std::int32_t start = -1;
    // Bytes to read; 0: up to the station's memory pointer.
    std::uint32_t size = 0;
    bool incremental = false;
    // UTC seconds written in the result file's header.
    std::uint32_t timestamp = 0;
    std::string com_port;
};

// The request timing that suits a line, and the port that names the temporary download file.
struct Tmodule_line_settings {
    std::uint8_t retry_timer = 2;
    std::uint8_t init_timer = 10;
    // Unset: the wait stays as it is.
    std::optional<std::uint32_t> authentication_wait_delay;
    std::string com_port;
};
