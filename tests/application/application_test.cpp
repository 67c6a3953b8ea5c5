// The global objects of a run: the serial-port enumerator is scanned from the start, so that a
// numbered port names its device.
#include "application/application.h"
#include "framework/event_loop.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(Application, NumberedPortOpensTheScannedDevice) {
    const Ttemp_folder sys("app_tty");
    fs::create_directories(sys / "ttyUSB0");
    Tevent_loop loop;
    {
        Tapplication app{Tserial_enum(sys.string(), "/dev")};
        EXPECT_TRUE(app.ports.is_present(1));
        ASSERT_FALSE(app.master.start_connect_direct(1));
        ASSERT_TRUE(app.master.chosen_port());
        EXPECT_EQ(app.master.chosen_port()->port, "/dev/ttyUSB0");
        app.master.abort();
        loop.run_until([&] { return !app.master.command_running(); }, std::chrono::seconds(5));
    }
}

} // namespace
