// Links that break, against lumeno-station in its own process through the real line resource:
// frames lost or corrupted in both directions (status, EEPROM upload and download byte-exact),
// a TCP peer that resets the connection, and a pseudo-terminal whose other end closes: the
// command ends in error, in time. (A station falling silent mid-command: lumenoctl's tests.)
#include "module_harness.h"
#include "station_test_support.h"

#include "configuration/eeprom_configurer.h"
#include "framework/event_loop.h"
#include "station/download_manager.h"
#include "station/module_codes.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t STATION_ID = 1000;
constexpr std::uint32_t RECORDS = 20;
constexpr std::uint64_t SEED = 11;
constexpr const char* PIN = "Ty5e";

// The line, and the station's fault with its rate.
struct Tbad_line {
    const char* line; // "tcp" or "pty"
    const char* fault;
    const char* rate;
};

void PrintTo(const Tbad_line& c, std::ostream* os) {
    *os << c.line << " " << c.fault << " " << c.rate;
}

std::string case_name(const ::testing::TestParamInfo<Tbad_line>& info) {
    return std::string(info.param.line) + "_" + (info.param.fault + 2); // without "--"
}

// Page 0: ACQ_INTERVAL0 := 1800; page 2: one 100-byte record.
void fill_image(Teeprom_configurer& image) {
    const std::uint8_t interval[5] = {0x85, 0x00, 0x00, 0x07, 0x08};
    image.copy_bytes_in(0, interval, 5);
    std::vector<std::uint8_t> record(100);
    record[0] = 0x01;
    record[1] = 98;
    for (std::size_t i = 2; i < record.size(); ++i)
        record[i] = static_cast<std::uint8_t>(i * 7);
    image.copy_bytes_in(512, record.data(), 100);
}

class BrokenLink : public ::testing::Test {
protected:
    BrokenLink() {
        setenv("TZ", "UTC0", 1);
        tzset();
    }

    // The station with the common arguments and extra, and the module harness on it.
    void start(bool pty, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{
            "--station-id", std::to_string(STATION_ID), "--flash-records", std::to_string(RECORDS),
            "--seed",       std::to_string(SEED),       "--pin",           PIN};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string why;
        ASSERT_TRUE(pty ? link.start_pty(args, why) : link.start_tcp(args, why)) << why;
        ASSERT_NO_FATAL_FAILURE(attach(link.line));
    }
    void attach(Tmlp_resource_interface& line) {
        h = std::make_unique<Tmodule_harness>(line);
        set_station_options(h->module, dir.path(), STATION_ID, PIN);
    }

    Tmodule_resource& module() { return h->module; }
    int run(const std::function<bool(Tmodule_resource&)>& starter,
            std::chrono::milliseconds timeout = 60s) {
        return h->run(starter, timeout);
    }
    int status() {
        return run([](auto& m) { return m.start_get_status(); });
    }

    static std::string flash() {
        const auto f = generated_flash(RECORDS, SEED, STATION_ID);
        return {f.begin(), f.end()};
    }

    Tevent_loop loop;
    Tscratch_dir dir;
    Tprocess_link link;
    std::unique_ptr<Tmodule_harness> h; // before the line goes
};

class BadLine : public BrokenLink, public ::testing::WithParamInterface<Tbad_line> {};

TEST_P(BadLine, StatusEepromUploadAndDownloadAreExact) {
    ASSERT_NO_FATAL_FAILURE(
        start(std::string(GetParam().line) == "pty", {GetParam().fault, GetParam().rate}));
    module().set_option("create_status_file", "false");
    module().view.set_requested(true);
    EXPECT_EQ(status(), SEQUENCE_SUCCESS);
    EXPECT_TRUE(module().view.mms_pt.known);

    // Upload with its verification by reading back, then a download of what was written.
    fill_image(module().eeprom());
    const auto uploaded = module().eeprom().image();
    ASSERT_EQ(run([](auto& m) { return m.start_eeprom_upload(0x05); }), SEQUENCE_SUCCESS);
    module().eeprom().clear_image();
    ASSERT_EQ(run([](auto& m) { return m.start_eeprom_download(0x05); }), SEQUENCE_SUCCESS);
    for (const int page : {0, 2}) {
        const int used = page == 0 ? 5 : 100;
        for (int i = 0; i < used; ++i)
            ASSERT_EQ(module().eeprom().byte_at(page * 256 + i), uploaded[page * 256 + i]) << i;
    }

    // The whole flash, byte for byte after the header, in the result and the temporary file.
    // At 20 % corruption a 4096-byte block loses about 15 of its frames on the first pass, and
    // the refetches are lost as often: the 16 hole requests a block may take can run out. The
    // transfer then ends in an error, and what it wrote is still the flash, byte for byte.
    module().set_option("download_start", "0");
    module().set_option("download_protocol", "fast_btp");
    const int result = run([](auto& m) { return m.start_download(); });
    const bool may_fail = std::string(GetParam().fault) == "--corrupt";
    ASSERT_TRUE(result == SEQUENCE_SUCCESS || (may_fail && result == SEQUENCE_ERROR)) << result;
    const std::string expected = flash();
    const std::string kept = read_file(module().get_option("download_tmp_file_name"));
    if (result == SEQUENCE_SUCCESS) {
        const std::string written = read_file(module().download_file_name());
        EXPECT_TRUE(written.ends_with(expected));
        EXPECT_TRUE(kept == expected);
    } else {
        EXPECT_TRUE(expected.starts_with(kept)) << kept.size() << " bytes kept";
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, BadLine,
                         ::testing::Values(Tbad_line{"tcp", "--drop", "0.10"},
                                           Tbad_line{"pty", "--drop", "0.10"},
                                           Tbad_line{"tcp", "--corrupt", "0.20"},
                                           Tbad_line{"pty", "--corrupt", "0.20"}),
                         case_name);

TEST_F(BrokenLink, TcpPeerThatResetsEndsTheCommandInError) {
    // A listener that accepts, reads the first bytes, then resets the connection (linger 0).
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::thread peer([server] {
        const int fd = accept(server, nullptr, nullptr);
        close(server);
        if (fd < 0) return;
        char buffer[256];
        (void)!read(fd, buffer, sizeof buffer);
        const linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
    });

    Tmodem_resource line;
    Tresult_recorder opened;
    opened.watched = &line;
    line.set_listener(&opened, false);
    line.set_option("modem", "tcp");
    line.set_option("ip_address", "127.0.0.1");
    line.set_option("port", std::to_string(ntohs(address.sin_port)).c_str());
    ASSERT_FALSE(line.open_line());
    ASSERT_TRUE(loop.run_until([&] { return !opened.results.empty(); }, 5s));
    ASSERT_EQ(opened.results.front(), SEQUENCE_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(attach(line));
    module().set_option("create_status_file", "false");
    module().view.set_requested(true);
    EXPECT_EQ(status(), SEQUENCE_ERROR);
    peer.join();
    h.reset();
    line.close_line();
    loop.run_until([&] { return line.get_state() == 0; }, 1s);
}

TEST_F(BrokenLink, PseudoTerminalWhoseOtherEndClosesEndsTheDownloadInError) {
    // A slow line, so that the transfer is under way when the station's side goes.
    ASSERT_NO_FATAL_FAILURE(start(true, {"--flash-bytes", "200000", "--baud-pace", "100000"}));
    module().set_option("download_start", "0");
    ASSERT_FALSE(module().start_download());
    ASSERT_TRUE(
        loop.run_until([&] { return module().download_manager().get_received() > 2000; }, 20s));
    link.station.stop(); // the pseudo-terminal's master end closes with the process
    ASSERT_TRUE(loop.run_until([&] { return !h->recorder.results.empty(); }, 30s));
    EXPECT_EQ(h->recorder.results.front(), SEQUENCE_ERROR);
}

} // namespace
