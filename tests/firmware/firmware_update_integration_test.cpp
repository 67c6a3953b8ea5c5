// The firmware update through the controller against lumeno-station over loopback TCP and a
// pseudo-terminal: a full update (also with frame loss and with gaps in the records), the
// station's faults in each phase, Program pressed twice, an abort and a dropped line, each
// followed by an update that starts cleanly.
#include "application/master.h"
#include "application/master_driver.h"
#include "firmware/firmware_update.h"
#include "firmware/redp_channel.h"
#include "framework/event_loop.h"
#include "simulator/station_process.h"
#include "station/module_resource.h"
#include "support/temp_folder.h"

#include "application/recording_ui.h"
#include "firmware/firmware_text.h"
#include "support/log_capture.h"
#include "support/master_chain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// channel holds master by reference and engine holds channel, so they are declared, and therefore
// built, after what they use. The station process is started only in connect().
struct FirmwareStation : ::testing::Test {
    Tevent_loop loop;
    Ttest_log_capture log;
    Trecording_ui ui;
    Tmaster master;
    Tredp_channel_of<Tmaster> channel{master};
    Tfirmware_update engine{channel};
    Tstation_process station;
    Ttemp_folder dir{"firmware_station"};
    std::string firmware_file;

    FirmwareStation() {
        master.set_ui(&ui);
        master.set_option("path_bin", dir.c_str());
        master.set_option("path_xml", dir.c_str());
        master.status_log_path = dir.string();
        engine.set_timings({300, 100, 300});
        firmware_file = (dir / "firmware.xml").string();
        // The three RFU records from 196608 are consecutive and form one run. The firmware records
        // form four runs: 0..48, 96..128, 160 alone and 512 alone.
        std::ofstream(firmware_file)
            << firmware_text({196608, 196624, 196640}, {0, 16, 32, 48, 96, 112, 128, 160, 512});
    }
    ~FirmwareStation() override {
        // The master disconnects before the station process is stopped, so the line is closed from
        // the master's side first.
        if (master.connection_state() != Tmaster::DISCONNECTED)
            run([&] { return master.start_disconnect(); });
        station.stop();
    }

    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s,
              std::chrono::milliseconds tick_every = 1s) {
        return pump_master(loop, master, done, limit, tick_every, 50ms);
    }
    // Starts a master command with start, then pumps the loop until it completes. The result is
    // the step status, compared with STEP_SUCCESS.
    int run(const std::function<bool()>& start) {
        return run_master(master, start, [this](const auto& done) { return pump(done); });
    }

    void connect(const std::vector<std::string>& faults = {}, bool pty = false) {
        // Every station gets the same station id and flash-record option; a test's fault options
        // are appended after them.
        std::vector<std::string> args{"--station-id", "4711", "--flash-records", "4"};
        args.insert(args.end(), faults.begin(), faults.end());
        auto port = std::make_shared<Tcomport>();
        if (pty) {
            // The link name carries the process id, so two test processes running at once do not
            // share a pseudo-terminal link. The master then opens it as a direct port at 38400.
            const std::string link = "/tmp/lfw-" + std::to_string(::getpid());
            ASSERT_TRUE(station.start_pty(LUMENO_BIN_DIR, link, args)) << station.error();
            port->type = COMPORT_DIRECT;
            port->rate = 38400;
            port->port = link;
        } else {
            ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, args)) << station.error();
            port->type = COMPORT_LAN;
            port->port = station.endpoint();
        }
        // Any station the UI remembers is cleared, so the connect uses only the new port.
        ui.station.reset();
        ui.port = port;
        ASSERT_EQ(run([&] { return master.start_connect(); }), STEP_SUCCESS);
    }

    // Runs an update to its end as the window does: the line dropping ends it at once.
    Tfirmware_outcome update(std::chrono::milliseconds tick_every = 1s) {
        // A file that will not load ends the update as failed before anything is sent. A true
        // result from rfu_start means the update did not start, and its outcome is returned at
        // once.
        if (!engine.load_firmware_file(firmware_file)) return Tfirmware_outcome::failed;
        if (engine.rfu_start()) return engine.outcome();
        pump(
            [&] {
                // The engine is told of a dropped line the moment the master is disconnected.
                // Without this it would wait out its time-outs.
                if (master.connection_state() == Tmaster::DISCONNECTED) engine.line_lost();
                return !engine.running();
            },
            60s, tick_every);
        return engine.outcome();
    }

    // The firmware version the station reports in SYSTEM_INFO (bits 15-8).
    unsigned station_version() {
        if (run([&] { return master.get_status(); }) != STEP_SUCCESS) return 999;
        // The version sits in bits 15-8; for example, a value of 0x0100 gives version 1.
        return (Tmaster_chain::module(master).view.system_info.value >> 8) & 0xFF;
    }
};

// Each completed update raises the simulated station's version by one. It reads 0 at first, 1
// after the first update, and 2 after the second update from the same loaded file.
TEST_F(FirmwareStation, FullUpdateOverTcpStartsTheNewFirmware) {
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_EQ(station_version(), 0u);
    EXPECT_EQ(update(), Tfirmware_outcome::done) << engine.message();
    // At the end, progress stands on the last list, FIRMWARE/CRC, with every check counted.
    EXPECT_EQ(engine.progress().list, std::string("FIRMWARE/CRC"));
    EXPECT_EQ(engine.progress().count, engine.progress().total);
    EXPECT_EQ(station_version(), 1u);
    // The loaded file stays for another run.
    EXPECT_EQ(update(), Tfirmware_outcome::done) << engine.message();
    EXPECT_EQ(station_version(), 2u);
}

TEST_F(FirmwareStation, FullUpdateOverAPseudoTerminal) {
    ASSERT_NO_FATAL_FAILURE(connect({}, true));
    EXPECT_EQ(update(), Tfirmware_outcome::done) << engine.message();
    EXPECT_EQ(station_version(), 1u);
}

TEST_F(FirmwareStation, FullUpdateWithThreePercentFrameLoss) {
    ASSERT_NO_FATAL_FAILURE(connect({"--drop", "0.03", "--seed", "11"}));
    // Lost frames are retransmitted by the CCP socket; a quick tick hurries its timers.
    EXPECT_EQ(update(100ms), Tfirmware_outcome::done) << engine.message();
}

TEST_F(FirmwareStation, FullUpdateOnABadLineIsExact) {
    // Both directions: 10 % of the frames lost, or 20 % corrupted. The station checks every
    // segment's CRC, so an update that ends done wrote the file's bytes.
    for (const std::vector<std::string>& faults :
         {std::vector<std::string>{"--drop", "0.10"}, {"--corrupt", "0.20"}}) {
        // The first iteration's station is stopped before each connect, so the second run starts a
        // new station with the corruption fault. The fixed seed repeats the same losses on every
        // run.
        SCOPED_TRACE(faults[0]);
        station.stop();
        std::vector<std::string> args = faults;
        args.insert(args.end(), {"--seed", "13"});
        ASSERT_NO_FATAL_FAILURE(connect(args));
        EXPECT_EQ(update(100ms), Tfirmware_outcome::done) << engine.message();
        EXPECT_EQ(engine.progress().count, engine.progress().total);
        run([&] { return master.start_disconnect(); });
    }
}

TEST_F(FirmwareStation, UnansweredUpdateProgramStartGoesOnAfterTheWait) {
    // The station gives no answer to the update program's start. The engine goes on after its wait
    // and logs that the program is starting.
    ASSERT_NO_FATAL_FAILURE(connect({"--rfu-start-silent"}));
    EXPECT_EQ(update(), Tfirmware_outcome::done) << engine.message();
    EXPECT_TRUE(log.contains("-->starting RFU program"));
    EXPECT_EQ(station_version(), 1u);
}

TEST_F(FirmwareStation, StationFaultsStopTheUpdateWithTheirMessage) {
    const struct {
        std::vector<std::string> faults;
        std::string message;
        unsigned version; // after the failed update
    } cases[] = {
        {{"--rfu-crc-error", "1"}, "ERROR : CRC wrong !", 0},
        {{"--rfu-crc-error", "2"}, "ERROR : CRC wrong !", 0},
        {{"--rfu-refuse", "5"}, "ERROR : RFU request refused by the station (step 506)", 0},
        {{"--rfu-silent-after", "12"}, "ERROR : RFU no answer from the station (step 1501)", 0},
    };
    // The version check is skipped only for the silent station. Each case then disconnects and
    // stops its station, so the next connect starts one with that case's faults.
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(connect(c.faults));
        EXPECT_EQ(update(100ms), Tfirmware_outcome::failed) << c.faults[0];
        EXPECT_EQ(engine.message().rfind(c.message, 0), 0u) << c.faults[0];
        EXPECT_TRUE(log.contains(engine.message()));
        if (c.faults[0] != "--rfu-silent-after") {
            EXPECT_EQ(station_version(), c.version);
        }
        run([&] { return master.start_disconnect(); });
        station.stop();
    }
}

TEST_F(FirmwareStation, IncompleteFileSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(connect());
    // The file is rewritten after connecting, so the station runs but the file fails to load. It
    // has no CRC list and a record of two digits.
    std::ofstream(firmware_file) << "<F><RFU><DATA><R address=\"0\" data=\"00\"/></DATA></RFU></F>";
    EXPECT_EQ(update(), Tfirmware_outcome::failed);
    EXPECT_TRUE(log.contains("ERROR : unable to read \"" + firmware_file + "\" file correctly"));
    // With no loaded file, Program is refused: the REDP channel stays free and the station keeps
    // version 0.
    EXPECT_TRUE(engine.rfu_start());
    EXPECT_FALSE(Tmaster_chain::module(master).redp_busy());
    EXPECT_EQ(station_version(), 0u);
}

TEST_F(FirmwareStation, ProgramPressedTwiceAndAbortInTheMiddle) {
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_TRUE(engine.load_firmware_file(firmware_file));
    ASSERT_FALSE(engine.rfu_start());
    // The update is left to reach step 1501, in its second phase, before Program is pressed again.
    ASSERT_TRUE(pump([&] { return engine.step() == 1501; }));
    EXPECT_TRUE(engine.rfu_start()); // does nothing
    EXPECT_EQ(engine.step(), 1501);
    // An abort mid-update cancels it and frees the REDP channel. The next update runs from the
    // start.
    engine.abort();
    EXPECT_EQ(engine.outcome(), Tfirmware_outcome::cancelled);
    EXPECT_FALSE(Tmaster_chain::module(master).redp_busy());
    // The next update starts from the beginning and completes.
    EXPECT_EQ(update(), Tfirmware_outcome::done) << engine.message();
    EXPECT_EQ(station_version(), 1u);
}

TEST_F(FirmwareStation, LineDroppingMidUpdateThenTheNextUpdateStartsCleanly) {
    // The station closes the connection after about half of the exchange.
    ASSERT_NO_FATAL_FAILURE(connect({"--disconnect-after", "150"}));
    EXPECT_EQ(update(), Tfirmware_outcome::failed);
    EXPECT_EQ(engine.message(), "ERROR : RFU stopped: the line dropped");
    EXPECT_FALSE(Tmaster_chain::module(master).redp_busy());
    // The station that dropped the line is stopped, and a new one without the fault is connected.
    station.stop();
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_EQ(update(), Tfirmware_outcome::done) << engine.message();
    EXPECT_EQ(station_version(), 1u);
}

} // namespace
