// The details of the numbered serial ports from a fake sysfs and /dev tree.
#include "transport/serial_port_info.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// There are two ports. ttyUSB0 has a sysfs device link leading into a USB chain, with its identity
// files two levels above the tty folder, and it has a by-id link. ttyS1 has neither. Results are
// expected in the enumerator's numbering, not in the order the folders were made.
TEST(SerialPortInfo, UsbAdapterAndPlainUart) {
    Ttemp_folder root("port_info");
    const fs::path tty = root / "sys/class/tty";
    const fs::path dev = root / "dev";
    const fs::path by_id = dev / "serial/by-id";
    fs::create_directories(tty);
    fs::create_directories(by_id);

    // A USB adapter: the tty's device lies below the USB interface, below the USB device.
    const fs::path usb = root / "sys/devices/usb1/1-1";
    fs::create_directories(usb / "1-1:1.0/ttyUSB0");
    for (const auto& [file, text] : {std::pair{"idVendor", "0403"},
                                     {"idProduct", "6001"},
                                     {"manufacturer", "FTDI"},
                                     {"product", "FT232R USB UART"},
                                     {"serial", "A10K1234"}})
        std::ofstream(usb / file) << text << "\n";
    fs::create_directories(tty / "ttyUSB0");
    fs::create_directory_symlink(usb / "1-1:1.0/ttyUSB0", tty / "ttyUSB0/device");
    std::ofstream(dev / "ttyUSB0");
    // The link is relative: from dev/serial/by-id, ../../ttyUSB0 resolves to dev/ttyUSB0. The test
    // expects it matched to that device and reported by the link's own file name.
    fs::create_symlink("../../ttyUSB0", by_id / "usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");

    // A real UART without USB data and without a by-id name, closed to this user.
    fs::create_directories(tty / "ttyS1");
    // A nonzero type file is what makes the enumerator keep a ttyS entry. With no device link, all
    // its USB fields stay empty.
    std::ofstream(tty / "ttyS1/type") << "4\n";
    std::ofstream(dev / "ttyS1");
    ::chmod((dev / "ttyS1").c_str(), 0);

    // Enumerating over the fake tty and dev roots puts ttyS1 at number 1 and ttyUSB0 at 2, the
    // same order the enumerator test checks.
    Tserial_enum scan(tty.string(), dev.string());
    scan.refresh();
    const auto ports = serial_port_details(scan, tty.string(), by_id.string());
    ASSERT_EQ(ports.size(), 2u);

    EXPECT_EQ(ports[0].number, 1);
    EXPECT_EQ(ports[0].device, (dev / "ttyS1").string());
    EXPECT_EQ(ports[0].by_id, "");
    EXPECT_EQ(ports[0].vendor_id, "");
    EXPECT_EQ(ports[0].accessible, ::geteuid() == 0); // permissions do not bind root

    EXPECT_EQ(ports[1].number, 2);
    EXPECT_EQ(ports[1].device, (dev / "ttyUSB0").string());
    EXPECT_EQ(ports[1].by_id, "usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
    EXPECT_EQ(ports[1].vendor_id, "0403");
    EXPECT_EQ(ports[1].product_id, "6001");
    EXPECT_EQ(ports[1].manufacturer, "FTDI");
    EXPECT_EQ(ports[1].product, "FT232R USB UART");
    EXPECT_EQ(ports[1].serial, "A10K1234");
    EXPECT_TRUE(ports[1].accessible);
}

// Neither the tty root nor the by-id folder exists here, and the result is an empty list.
TEST(SerialPortInfo, NoTreeNoPorts) {
    Ttemp_folder root("port_info_empty");
    Tserial_enum scan((root / "missing").string(), (root / "dev").string());
    scan.refresh();
    EXPECT_TRUE(
        serial_port_details(scan, (root / "missing").string(), (root / "dev/serial/by-id").string())
            .empty());
}

} // namespace
