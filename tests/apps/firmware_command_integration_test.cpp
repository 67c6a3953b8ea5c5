// lumenoctl firmware against lumeno-station over loopback TCP and a pseudo-terminal: --check of
// the sample and of broken files, an update that changes the station's reported version, a
// station fault, and Ctrl-C, each with its exit status.
#include "simulator/station_process.h"

#include "ctl_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* PIN = "7319";

struct FirmwareCommand : ::testing::Test {
    Tstation_process station;
    Ttemp_folder dir{"firmware_command"};
    const std::string sample = std::string(LUMENO_EXAMPLES) + "/firmware.xml";

    ~FirmwareCommand() override { station.stop(); }
    void start(std::vector<std::string> faults = {}) {
        std::vector<std::string> args{"--pin", PIN, "--flash-records", "4"};
        args.insert(args.end(), faults.begin(), faults.end());
        ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, args)) << station.error();
    }
    Tctl_result ctl(const std::vector<std::string>& command, const std::string& interrupt = "") {
        std::vector<std::string> args{"--tcp", station.endpoint(), "--pin",
                                      PIN,     "--data-dir",       (dir / "data").string()};
        args.insert(args.end(), command.begin(), command.end());
        return run_lumenoctl(dir.string(), args, interrupt, std::chrono::seconds(60));
    }
    // Bits 15-8 of the SYSTEM_INFO the station reports.
    int station_version() {
        const Tctl_result r = ctl({"status"});
        std::smatch m;
        const std::regex info("SYSTEM_INFO +x[0-9A-F]{4}([0-9A-F]{2})");
        if (r.status != 0 || !std::regex_search(r.out, m, info)) return -1;
        return std::stoi(m[1].str(), nullptr, 16);
    }
};

TEST_F(FirmwareCommand, CheckSummarisesTheSampleAndRefusesBrokenFiles) {
    const Tctl_result ok = run_lumenoctl(dir.string(), {"firmware", sample, "--check"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find("RFU: 9 records, 144 bytes in 2 segment(s)"), std::string::npos)
        << ok.out;
    EXPECT_NE(ok.out.find("FIRMWARE: 31 records, 496 bytes in 3 segment(s)"), std::string::npos);
    EXPECT_NE(ok.out.find("FIRMWARE: CRC at 0x00400 expected 0x"), std::string::npos);

    for (const char* name : {"bad_hex.xml", "short_record.xml", "missing_firmware_crc.xml"}) {
        const std::string path = std::string(LUMENO_TEST_DATA) + "/firmware/" + name;
        const Tctl_result bad = run_lumenoctl(dir.string(), {"firmware", path, "--check"});
        EXPECT_EQ(bad.status, 1) << name;
        EXPECT_NE(bad.err.find(path + ": line "), std::string::npos) << bad.err;
    }
    EXPECT_EQ(run_lumenoctl(dir.string(), {"firmware"}).status, 2);
    EXPECT_EQ(run_lumenoctl(dir.string(), {"firmware", sample}).status, 2) << "no line";

    // With a line, a broken file is refused before the line is opened (a modem would place a
    // call for nothing); nothing listens on port 1.
    const std::string broken = std::string(LUMENO_TEST_DATA) + "/firmware/bad_hex.xml";
    const Tctl_result refused =
        run_lumenoctl(dir.string(), {"--lan", "127.0.0.1:1", "firmware", broken});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("lumenoctl: " + broken + ": line "), std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find("connecting"), std::string::npos) << refused.err;
    EXPECT_EQ(
        run_lumenoctl(dir.string(), {"--lan", "127.0.0.1:1", "firmware", sample, "extra"}).status,
        2);
}

TEST_F(FirmwareCommand, UpdateOverTcpStartsTheNewFirmware) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(station_version(), 0);
    const Tctl_result r = ctl({"firmware", sample});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("firmware: FIRMWARE/DATA 31 / 31"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("<DONE>"), std::string::npos);
    EXPECT_EQ(station_version(), 1);

    // A broken file: refused before any request, the station keeps its firmware.
    const Tctl_result bad =
        ctl({"firmware", std::string(LUMENO_TEST_DATA) + "/firmware/overlap.xml"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.find("- Start"), std::string::npos) << bad.err;
    EXPECT_EQ(station_version(), 1);
}

TEST_F(FirmwareCommand, UpdateOverAPseudoTerminal) {
    const std::string link = "/tmp/lcfw-" + std::to_string(::getpid());
    ASSERT_TRUE(station.start_pty(LUMENO_BIN_DIR, link, {"--flash-records", "4"}))
        << station.error();
    const Tctl_result r = run_lumenoctl(dir.string(), {"--port", link, "firmware", sample}, "",
                                        std::chrono::seconds(60));
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(FirmwareCommand, CrcMismatchFailsAndCtrlCCancels) {
    ASSERT_NO_FATAL_FAILURE(start({"--rfu-crc-error", "2"}));
    const Tctl_result crc = ctl({"firmware", sample});
    EXPECT_EQ(crc.status, 1);
    EXPECT_NE(crc.err.find("lumenoctl: firmware update: ERROR : CRC wrong !"), std::string::npos)
        << crc.err;

    // A paced line keeps the writes going long enough for the interruption to land among them.
    station.stop();
    ASSERT_NO_FATAL_FAILURE(start({"--baud-pace", "4800"}));
    const Tctl_result cancelled = ctl({"firmware", sample}, "- Send Firmware Data");
    EXPECT_TRUE(cancelled.interrupted);
    EXPECT_EQ(cancelled.status, 3) << cancelled.err;
}

} // namespace
