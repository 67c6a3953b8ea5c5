// The typed setting of a line, as the controller hands it to the line resource; the option
// texts ("port", "modem", ...) remain for the setup file and the windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The longest port text a line takes: a Linux device path (every /dev/serial/by-id name
// included). A longer "port" option is refused and leaves the port text empty.
inline constexpr std::size_t LINE_PORT_TEXT_MAX = 255;

// Line types (option "modem").
inline constexpr std::uint8_t MODEM_LINE_DIRECT = 0; // "false"
inline constexpr std::uint8_t MODEM_LINE_MODEM = 1;  // "true"
inline constexpr std::uint8_t MODEM_LINE_TCP = 2;    // "tcp"

struct Tline_configuration {
    std::uint8_t type = MODEM_LINE_DIRECT;
    // The serial device, or the TCP port number.
    std::string port;
    std::uint32_t baudrate = 9600;
    // Unset: the line resource's default.
    std::optional<std::string> tel_nbr;
    std::optional<std::string> ip_address;
};
