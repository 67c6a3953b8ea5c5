/*
 * Tests Tserial_enum, which scans a sysfs-style tty directory, numbers the serial ports it keeps
 * from 1 up to at most 255, and maps each number to a path in a device directory and back. The
 * fixture builds the tree in a temporary directory, one folder per tty with an optional type file.
 * Every test calls refresh() before it queries the enumerator. The last test scans the real
 * machine, so it checks only that the mappings agree with each other.
 */
#include "support/temp_folder.h"
#include "transport/serial_enum.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A fake /sys/class/tty tree in a temporary directory.
class SerialEnumTest : public ::testing::Test {
protected:
    // Without uart_type no type file is written. The expectations below drop ttyS2, which has
    // none, but keep the untyped ttyUSB and ttyACM entries.
    void add(const std::string& name, const char* uart_type = nullptr) {
        fs::create_directories(root / name);
        if (uart_type != nullptr) std::ofstream(root / name / "type") << uart_type << "\n";
    }

    Ttemp_folder root{"tty"};
};

// Kept are ttyS1 and ttyS10 (nonzero type), ttyUSB0, ttyUSB1 and ttyACM0. Dropped are ttyS0 with
// type 0, ttyS2, tty3 and ttyUSBx. Numbering goes ttyS, then ttyUSB, then ttyACM, ascending within
// each kind, whatever the creation order.
TEST_F(SerialEnumTest, NumbersKnownPortsInAStableOrder) {
    add("ttyUSB1");
    add("ttyS1", "4");
    add("ttyS0", "0"); // no UART behind it
    add("ttyS10", "4");
    add("ttyACM0");
    add("ttyUSB0");
    add("tty3");
    add("ttyS2"); // no type at all
    add("ttyUSBx");
    Tserial_enum ports(root.string(), "/dev");
    ports.refresh();
    EXPECT_EQ(ports.count(), 5);
    EXPECT_FALSE(ports.is_present(0));
    EXPECT_EQ(ports.device_path(1), "/dev/ttyS1");
    EXPECT_EQ(ports.device_path(2), "/dev/ttyS10");
    EXPECT_EQ(ports.device_path(3), "/dev/ttyUSB0");
    EXPECT_EQ(ports.device_path(4), "/dev/ttyUSB1");
    EXPECT_EQ(ports.device_path(5), "/dev/ttyACM0");
    // A number past count() gives an empty path, and number_of gives 0 for a path that is not
    // listed.
    EXPECT_EQ(ports.device_path(6), "");
    EXPECT_EQ(ports.number_of("/dev/ttyUSB1"), 4);
    EXPECT_EQ(ports.number_of("/dev/ttyS0"), 0);
    EXPECT_EQ(port_text_for_number(ports, 3), "/dev/ttyUSB0");
    EXPECT_EQ(port_text_for_number(ports, 300), "");

    // A rescan after a device went away renumbers and clears the old entries.
    fs::remove_all(root / "ttyS1");
    ports.refresh();
    EXPECT_EQ(ports.count(), 4);
    EXPECT_EQ(ports.device_path(1), "/dev/ttyS10");
    EXPECT_FALSE(ports.is_present(5));
}

TEST_F(SerialEnumTest, AtMost255Entries) {
    for (int i = 0; i < 300; ++i)
        add("ttyUSB" + std::to_string(i));
    Tserial_enum ports(root.string(), "/dev");
    ports.refresh();
    EXPECT_EQ(ports.count(), 255);
    // Ordering is by the numeric suffix. A text sort would put ttyUSB10 and ttyUSB100 before
    // ttyUSB2, and number 255 would then not be ttyUSB254.
    EXPECT_EQ(ports.device_path(255), "/dev/ttyUSB254");
}

TEST_F(SerialEnumTest, MissingTreeListsNothing) {
    Tserial_enum ports((root / "absent").string(), "/dev");
    ports.refresh();
    EXPECT_EQ(ports.count(), 0);
}

TEST(SerialEnumHost, ScanOfThisMachineIsConsistent) {
    Tserial_enum ports;
    ports.refresh();
    for (int n = 1; n < Tserial_enum::MAX_PORTS; ++n)
        if (ports.is_present(n)) {
            // rfind with start position 0 can only match at the beginning, so this is a
            // starts-with test.
            EXPECT_EQ(ports.device_path(n).rfind("/dev/tty", 0), 0u);
            EXPECT_EQ(ports.number_of(ports.device_path(n)), n);
            EXPECT_EQ(port_text_for_number(n), ports.device_path(n));
        }
}

} // namespace
