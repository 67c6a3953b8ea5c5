// What the system tells about each numbered serial port: its /dev/serial/by-id name, the USB
// adapter's vendor, product and serial number, and whether this user may open it. The numbers
// are those of the station dialog (Tserial_enum).
#pragma once

#include "transport/serial_enum.h"

#include <string>
#include <vector>

struct Tserial_port_info {
    int number = 0;
    std::string device; // e.g. /dev/ttyUSB0
    std::string by_id;  // the name under /dev/serial/by-id ("" when none)
    // From the USB device in sysfs ("" when the port is not a USB adapter or sysfs has none).
    std::string vendor_id, product_id, manufacturer, product, serial;
    // This user may open the device for reading and writing.
    bool accessible = false;
    // The group that owns the device (for the advice on how to get access).
    std::string group;
};

// The ports of a refreshed scan, in number order. sys_root is the scan's sysfs folder;
// by_id_dir the folder of the by-id links.
std::vector<Tserial_port_info>
serial_port_details(const Tserial_enum& ports, const std::string& sys_root = "/sys/class/tty",
                    const std::string& by_id_dir = "/dev/serial/by-id");

// The name under by_id_dir that links to device_path ("" when none).
std::string serial_by_id_name(const std::string& device_path,
                              const std::string& by_id_dir = "/dev/serial/by-id");
