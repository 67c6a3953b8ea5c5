// lumenoctl ports: the table it prints, and the command on this machine.
#include "commands.h"
#include "ctl_process.h"
#include "support/temp_folder.h"
#include "transport/serial_port_info.h"

#include <gtest/gtest.h>

namespace {

// The UART entry sets only a number, a device and a group and is not marked accessible, so its row
// stops after "no" and it alone gets the usermod hint naming its group. The USB entry is
// accessible, so its row shows vendor and product joined as 0403:6001, then the serial, then
// manufacturer and product before " / " and the by-id name.
TEST(Ports, TableWithAUsbAdapterAndAClosedUart) {
    Tserial_port_info uart;
    uart.number = 1;
    uart.device = "/dev/ttyS0";
    uart.group = "dialout";
    Tserial_port_info usb;
    usb.number = 2;
    usb.device = "/dev/ttyUSB0";
    usb.by_id = "usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
    usb.vendor_id = "0403";
    usb.product_id = "6001";
    usb.manufacturer = "FTDI";
    usb.product = "FT232R USB UART";
    usb.serial = "A10K1234";
    usb.accessible = true;
    EXPECT_EQ(ports_table({uart, usb}),
              "No  DEVICE        ACCESS  USB ID     SERIAL    PRODUCT / BY-ID\n"
              " 1  /dev/ttyS0    no\n"
              " 2  /dev/ttyUSB0  yes     0403:6001  A10K1234  FTDI FT232R USB UART / "
              "usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0\n"
              "no access to /dev/ttyS0: join the group: sudo usermod -aG dialout $USER, then log "
              "out and in again\n");
    // An empty list prints that single sentence and no header row.
    EXPECT_EQ(ports_table({}), "no serial port found on this computer\n");
}

TEST(Ports, CommandListsThisMachinesPorts) {
    Ttemp_folder dir("ports_command");
    const Tctl_result r = run_lumenoctl(dir.string(), {"ports"});
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind at position 0 only checks that the output starts with the header, because this machine
    // may have serial ports or none, and either outcome passes.
    const bool table = r.out.rfind("No  DEVICE", 0) == 0;
    EXPECT_TRUE(table || r.out == "no serial port found on this computer\n") << r.out;
    // A stray argument is refused with status 2, the same status the collect tests expect for
    // settings that cannot be used.
    EXPECT_EQ(run_lumenoctl(dir.string(), {"ports", "extra"}).status, 2);
}

} // namespace
