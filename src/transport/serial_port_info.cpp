/*
 * Gathers, for each numbered port of a scan, its by-id link name, the USB descriptor strings from
 * sysfs, whether the caller may read and write the device, and its owning group. Each file read
 * yields "" when the file is missing. A port with no USB device above it therefore still appears,
 * just with those fields empty.
 */
#include "transport/serial_port_info.h"

#include "transport/link_failures.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// How far above the tty's device the USB device may lie (interface, device).
constexpr int USB_LEVELS = 6;

// An unreadable file or an empty first line gives "".
std::string first_line(const fs::path& file) {
    std::string line;
    std::ifstream in(file);
    std::getline(in, line);
    return line;
}

// The USB device above the port's device in sysfs: the first folder with an idVendor.
void read_usb(const fs::path& tty_entry, Tserial_port_info& info) {
    std::error_code ec;
    // Resolves the device link to its real sysfs folder. A tty without that link sets ec, and
    // nothing is read.
    fs::path dir = fs::canonical(tty_entry / "device", ec);
    // Walks up at most USB_LEVELS folders and stops at the filesystem root, where
    // has_relative_path is false.
    for (int level = 0; !ec && level < USB_LEVELS && dir.has_relative_path();
         ++level, dir = dir.parent_path()) {
        if (!fs::exists(dir / "idVendor", ec)) continue;
        info.vendor_id = first_line(dir / "idVendor");
        info.product_id = first_line(dir / "idProduct");
        info.manufacturer = first_line(dir / "manufacturer");
        info.product = first_line(dir / "product");
        info.serial = first_line(dir / "serial");
        return;
    }
}

} // namespace

std::string serial_by_id_name(const std::string& device_path, const std::string& by_id_dir) {
    std::error_code ec;
    if (device_path.empty() || !fs::is_directory(by_id_dir, ec)) return {};
    const fs::path device = fs::weakly_canonical(device_path, ec);
    for (const auto& entry : fs::directory_iterator(by_id_dir, ec)) {
        std::error_code link_ec;
        // Both sides go through weakly_canonical, so a relative link in by-id compares equal to
        // the device path it points at. The first match wins.
        if (fs::weakly_canonical(entry.path(), link_ec) == device && !link_ec)
            return entry.path().filename().string();
    }
    return {};
}

std::vector<Tserial_port_info> serial_port_details(const Tserial_enum& ports,
                                                   const std::string& sys_root,
                                                   const std::string& by_id_dir) {
    std::vector<Tserial_port_info> list;
    for (int n = 1; n < Tserial_enum::MAX_PORTS; ++n) {
        if (!ports.is_present(n)) continue;
        Tserial_port_info info;
        info.number = n;
        info.device = ports.device_path(n);
        info.by_id = serial_by_id_name(info.device, by_id_dir);
        read_usb(fs::path(sys_root) / fs::path(info.device).filename(), info);
        // access checks the real user and group IDs, for reading and writing together.
        info.accessible = ::access(info.device.c_str(), R_OK | W_OK) == 0;
        info.group = device_group(info.device);
        list.push_back(std::move(info));
    }
    return list;
}
