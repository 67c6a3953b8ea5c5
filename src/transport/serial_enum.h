// Lists the PC's serial ports as numbered entries 1..255: real UARTs (ttyS* whose UART type is
// known), USB serial adapters (ttyUSB*) and modem-class devices (ttyACM*), in that order and each
// kind by its device number, so the same set of devices always gets the same numbers. The port
// text of entry n is its device path; it takes the place of the "COMn" device name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class Tserial_enum {
public:
    static constexpr int MAX_PORTS = 256;

    // The scan reads sys_root (normally /sys/class/tty) and names devices under dev_root.
    explicit Tserial_enum(std::string sys_root = "/sys/class/tty", std::string dev_root = "/dev");

    // Rescans: clears every entry, then numbers the devices found from 1.
    void refresh();

    // One flag per number; entry 0 is never set.
    std::array<std::uint8_t, MAX_PORTS> present{};

    bool is_present(int n) const { return n > 0 && n < MAX_PORTS && present[n] != 0; }
    // The device path of entry n, "" when there is none.
    std::string device_path(int n) const;
    // The number of the entry with this device path, 0 when it is not listed.
    int number_of(std::string_view path) const;
    int count() const;

private:
    std::string sys_root;
    std::string dev_root;
    std::array<std::string, MAX_PORTS> paths;
};

// The port text of entry n in a scan of this PC ("" when there is no such port): what a
// connection to "port n" opens.
std::string port_text_for_number(const Tserial_enum& ports, int n);
std::string port_text_for_number(int n);
