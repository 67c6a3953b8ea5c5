/*
 * Numbers the serial ports by scanning a sysfs tty folder for ttyS, ttyUSB and ttyACM entries. It
 * drops ttyS entries whose UART type is unknown, sorts the rest by kind and then device number,
 * and stores each one as a path under dev_root. refresh rebuilds the tables from scratch; the
 * lookups only read them.
 */
#include "transport/serial_enum.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace {

struct Tfound {
    int kind;   // order of the kinds: ttyS, ttyUSB, ttyACM
    long index; // device number within the kind
    std::string name;
};

// "ttyUSB12" with prefix "ttyUSB" gives 12; -1 when the rest is not a plain number.
long device_number(std::string_view name, std::string_view prefix) {
    // A name equal to the prefix, such as "ttyUSB", has no digits and gives -1.
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return -1;
    long n = 0;
    for (char c : name.substr(prefix.size())) {
        // The bound stops n before it can overflow on a long run of digits. "ttySAC0" checked
        // against "ttyS" meets 'A', gives -1 and is never listed.
        if (c < '0' || c > '9' || n > 1000000) return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// A ttyS entry is a real port only when the driver knows its UART (type not 0, "unknown").
bool uart_known(const std::filesystem::path& entry) {
    std::ifstream in(entry / "type");
    long type = 0;
    // A missing or unreadable type file counts as unknown, just like type 0.
    if (!(in >> type)) return false;
    return type != 0;
}

} // namespace

Tserial_enum::Tserial_enum(std::string sys_root, std::string dev_root)
    : sys_root(std::move(sys_root)), dev_root(std::move(dev_root)) {}

void Tserial_enum::refresh() {
    present.fill(0);
    for (auto& p : paths)
        p.clear();

    static constexpr std::string_view prefixes[] = {"ttyS", "ttyUSB", "ttyACM"};
    std::vector<Tfound> found;
    std::error_code ec;
    // A folder that cannot be read ends the scan quietly, and only the entries found so far get
    // numbers.
    for (std::filesystem::directory_iterator it(sys_root, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (int kind = 0; kind < 3; ++kind) {
            const long n = device_number(name, prefixes[kind]);
            if (n < 0) continue;
            // An unknown UART skips the entry. break leaves the kind loop, since a name matches at
            // most one prefix.
            if (kind == 0 && !uart_known(it->path())) break;
            found.push_back({kind, n, name});
            break;
        }
    }
    std::sort(found.begin(), found.end(), [](const Tfound& a, const Tfound& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.index < b.index;
    });
    // Numbering starts at 1 so that 0 can mean "not listed" in number_of, and devices past the
    // 255th get no number. Example: ttyUSB1, ttyS0 and ttyUSB0 become 1 = ttyS0, 2 = ttyUSB0, 3 =
    // ttyUSB1.
    int number = 1;
    for (const auto& f : found) {
        if (number >= MAX_PORTS) break;
        paths[number] = dev_root + "/" + f.name;
        present[number] = 1;
        ++number;
    }
}

std::string Tserial_enum::device_path(int n) const {
    return is_present(n) ? paths[n] : std::string();
}

int Tserial_enum::number_of(std::string_view path) const {
    for (int n = 1; n < MAX_PORTS; ++n)
        if (present[n] && paths[n] == path) return n;
    return 0;
}

int Tserial_enum::count() const {
    return static_cast<int>(std::count(present.begin(), present.end(), 1));
}

std::string port_text_for_number(const Tserial_enum& ports, int n) {
    return ports.device_path(n);
}

// Rescans on every call, using the default folders.
std::string port_text_for_number(int n) {
    Tserial_enum ports;
    ports.refresh();
    return ports.device_path(n);
}
