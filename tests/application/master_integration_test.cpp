// The controller's step machine against lumeno-station over loopback TCP (with and without
// authentication) and a pseudo-terminal: every command, refusals, aborts and a dropped line.
#include "application/application.h"
#include "application/master.h"
#include "application/master_driver.h"
#include "application/snr_programming.h"
#include "configuration/eeprom_readers.h"
#include "configuration/record_tags.h"
#include "framework/event_loop.h"
#include "framework/log.h"
#include "simulator/station_process.h"
#include "station/clock_read_command.h"
#include "station/module_resource.h"
#include "transport/modem_resource.h"
#include "transport/pseudo_terminal.h"

#include "recording_ui.h"
#include "support/log_capture.h"
#include "support/master_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t STATION_ID = 4711;
constexpr const char* PIN = "2468";

struct MasterStation : ::testing::Test {
    Tevent_loop loop;
    Ttest_log_capture log;
    Trecording_ui ui;
    Tmaster master;
    Tstation_process station;
    fs::path dir;

    MasterStation() {
        dir = fs::temp_directory_path() /
              ("lumeno-master-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        master.set_ui(&ui);
        master.set_option("path_bin", dir.c_str());
        master.set_option("path_xml", dir.c_str());
        master.status_log_path = dir.string();
    }
    ~MasterStation() override {
        // A test's display probe may refer to its own locals.
        ui.on_refresh = nullptr;
        if (master.connection_state() != Tmaster::DISCONNECTED)
            run([&] { return master.start_disconnect(); });
        station.stop();
        fs::remove_all(dir);
    }

    std::vector<std::string> station_args(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--station-id",    std::to_string(STATION_ID),
                                      "--pin",           PIN,
                                      "--flash-records", "6",
                                      "--seed",          "3"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s,
              std::chrono::milliseconds tick_every = 1s) {
        return pump_master(loop, master, done, limit, tick_every, 100ms);
    }
    int run(const std::function<bool()>& start) {
        return run_master(master, start, [this](const auto& done) { return pump(done); });
    }

    // No station, and a direct line at 38400 baud to the pseudo-terminal's other end.
    void choose_direct_line(Tpseudo_terminal& device) {
        ASSERT_TRUE(device.is_open());
        ASSERT_TRUE(device.hold_slave());
        ui.station.reset();
        ui.port = std::make_shared<Tcomport>();
        ui.port->type = COMPORT_DIRECT;
        ui.port->rate = 38400;
        ui.port->port = device.slave_path();
    }

    std::shared_ptr<Tcomport> tcp_port(std::uint8_t type) {
        auto port = std::make_shared<Tcomport>();
        port->type = type;
        port->port = station.endpoint();
        return port;
    }
    std::shared_ptr<Tstation> known_station(const char* pin = PIN) {
        auto s = std::make_shared<Tstation>();
        s->id = STATION_ID;
        s->pin = pin;
        s->display_type = "zdl-1f";
        return s;
    }

    void connect_lan() {
        ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, station_args())) << station.error();
        ui.station = known_station();
        ui.port = tcp_port(COMPORT_LAN);
        ASSERT_EQ(run([&] { return master.start_connect(); }), STEP_SUCCESS);
        ASSERT_EQ(master.connection_state(), Tmaster::CONNECTED);
    }
};

// A command object takes the controller's one station-command path: refused while another
// command runs, its results read from the object once the operation has ended.
TEST_F(MasterStation, CommandObjectRunsThroughTheControllerOneAtATime) {
    ASSERT_NO_FATAL_FAILURE(connect_lan());
    auto clock = std::make_shared<Tclock_read>();
    EXPECT_TRUE(master.run_station_command(nullptr));
    const unsigned ended = master.operations_ended();
    ASSERT_FALSE(master.run_station_command(clock));
    EXPECT_TRUE(master.run_station_command(std::make_shared<Tclock_read>()));
    EXPECT_TRUE(master.set_variable(station_variables::ACQ_ENABLE, 1, 0));
    ASSERT_TRUE(pump([&] { return master.operations_ended() != ended; }));
    EXPECT_EQ(master.last_result(), STEP_SUCCESS);
    EXPECT_TRUE(clock->read);
    EXPECT_TRUE(master.station_view().time.known);
    // The view's offset and the object's drift read the PC clock a moment apart.
    EXPECT_NEAR(master.station_view().clock_offset, clock->drift(), 1);
}

TEST_F(MasterStation, LanConnectionStatusAndDisconnect) {
    ASSERT_NO_FATAL_FAILURE(connect_lan());
    EXPECT_EQ(master.access_state(), Tmaster::ACCESS_FREE);
    EXPECT_TRUE(log.contains("NOTE  : TCP ip_address = 127.0.0.1"));
    EXPECT_TRUE(log.contains("INFO  : OK , connected to the module"));
    EXPECT_EQ(ui.display_options.back(), "display_type=zdl-1f");

    EXPECT_EQ(run([&] { return master.get_status(); }), STEP_SUCCESS);
    const Tmodule_view& view = Tmaster_chain::module(master).view;
    EXPECT_TRUE(view.time.known);
    EXPECT_TRUE(view.mms_pt.known);
    EXPECT_EQ(view.station_id.value, STATION_ID);
    EXPECT_FALSE(view.acq_last_block.known);
    const std::string status_file = Tmaster_chain::module(master).status_file_name();
    ASSERT_FALSE(status_file.empty());
    EXPECT_EQ(fs::path(status_file).parent_path(), dir);
    EXPECT_TRUE(fs::exists(status_file));

    EXPECT_EQ(run([&] { return master.start_disconnect(); }), STEP_SUCCESS);
    EXPECT_EQ(master.connection_state(), Tmaster::DISCONNECTED);
    EXPECT_EQ(log.last_line(), "SUCCESS : Tmaster : terminated SEQUENCE_SUCCESS");
    // Commands need a connection.
    EXPECT_TRUE(master.get_status());
}

TEST_F(MasterStation, TcpConnectionAuthenticates) {
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, station_args())) << station.error();
    ui.station = known_station();
    ui.port = tcp_port(COMPORT_TCP);
    ASSERT_EQ(run([&] { return master.start_connect(); }), STEP_SUCCESS);
    EXPECT_EQ(master.connection_state(), Tmaster::CONNECTED);
    EXPECT_EQ(master.access_state(), Tmaster::ACCESS_READY);
    EXPECT_TRUE(Tmaster_chain::module(master).authenticated());
    EXPECT_STREQ(Tmaster_chain::module(master).get_option("station_id"), "4711");
    EXPECT_EQ(run([&] { return master.get_status(); }), STEP_SUCCESS);
}

TEST_F(MasterStation, TcpConnectionWithAWrongPinIsClosedAgain) {
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, station_args())) << station.error();
    ui.station = known_station("9999");
    ui.port = tcp_port(COMPORT_TCP);
    // Fewer and shorter authentication attempts than a real line needs.
    ASSERT_FALSE(master.start_connect());
    ASSERT_TRUE(pump([&] { return master.get_state() == 150; }));
    Tmaster_chain::module(master).set_option("authentication_wait_delay", "100");
    ASSERT_TRUE(pump([&] { return master.get_state() == 0; }, 30s));
    EXPECT_EQ(master.last_result(), STEP_ERROR);
    EXPECT_EQ(master.last_failure(), "access denied");
    EXPECT_EQ(master.access_state(), Tmaster::NO_ACCESS);
    EXPECT_EQ(master.connection_state(), Tmaster::DISCONNECTED);
    EXPECT_EQ(log.last_line(), "ERROR : Tmaster : terminated SEQUENCE_ERROR");
}

TEST_F(MasterStation, PseudoTerminalDirectLine) {
    const std::string link = "/tmp/lm-" + std::to_string(::getpid());
    ASSERT_TRUE(station.start_pty(LUMENO_BIN_DIR, link, station_args())) << station.error();
    ui.station.reset();
    ui.port = std::make_shared<Tcomport>();
    ui.port->type = COMPORT_DIRECT;
    ui.port->rate = 38400;
    ui.port->port = link;
    ASSERT_EQ(run([&] { return master.start_connect(); }), STEP_SUCCESS);
    EXPECT_EQ(master.connection_state(), Tmaster::CONNECTED);
    EXPECT_EQ(master.access_state(), Tmaster::ACCESS_FREE);
    EXPECT_EQ(run([&] { return master.get_status(); }), STEP_SUCCESS);
    EXPECT_EQ(Tmaster_chain::module(master).view.station_id.value, STATION_ID);
    EXPECT_EQ(run([&] { return master.set_variable(0, 1700000000, 0); }), STEP_SUCCESS);
    EXPECT_EQ(run([&] { return master.start_disconnect(); }), STEP_SUCCESS);
    EXPECT_EQ(master.connection_state(), Tmaster::DISCONNECTED);
}

TEST_F(MasterStation, LongDevicePathsOpenTheirDevice) {
    // A device path as long as the /dev/serial/by-id names, well past 31 characters.
    const std::string link =
        (dir / ("usb-Example_Serial_Adapter_A1B2C3D4-if00-port0-" + std::string(60, 'x'))).string();
    ASSERT_GT(link.size(), 100u);
    ASSERT_TRUE(station.start_pty(LUMENO_BIN_DIR, link, station_args())) << station.error();
    ui.station.reset();
    ui.port = std::make_shared<Tcomport>();
    ui.port->type = COMPORT_DIRECT;
    ui.port->rate = 38400;
    ui.port->port = link;
    ASSERT_EQ(run([&] { return master.start_connect(); }), STEP_SUCCESS);
    EXPECT_EQ(master.connection_state(), Tmaster::CONNECTED);
    EXPECT_STREQ(Tmaster_chain::line(master).get_option("port"), link.c_str());
    EXPECT_EQ(run([&] { return master.start_disconnect(); }), STEP_SUCCESS);

    // Longer than a Linux path: refused with a clear message, no line activity.
    ui.port->port = "/dev/" + std::string(300, 'p');
    EXPECT_EQ(run([&] { return master.start_connect(); }), STEP_ERROR);
    EXPECT_TRUE(
        log.contains("ERROR : port text longer than 255 characters : \"" + ui.port->port + "\""));
    EXPECT_EQ(master.last_failure(), "port text longer than 255 characters");
    EXPECT_EQ(master.connection_state(), Tmaster::DISCONNECTED);

    // A TCP address as long: the advice is about the address, not a serial device.
    ui.port->type = COMPORT_LAN;
    ui.port->port = std::string(300, 'h') + ":4001";
    EXPECT_EQ(run([&] { return master.start_connect(); }), STEP_ERROR);
    EXPECT_EQ(master.last_failure(), "address longer than 255 characters");
    EXPECT_EQ(master.last_failure_reason().kind, Tfailure_kind::host_not_found);
    EXPECT_EQ(master.last_failure_reason().advice, "give the station's HOST:PORT");
}

TEST_F(MasterStation, EveryCommand) {
    ASSERT_NO_FATAL_FAILURE(connect_lan());
    EXPECT_EQ(run([&] { return master.set_variable(3, 0, 0); }), STEP_SUCCESS);
    EXPECT_EQ(run([&] { return master.add_to_variable(36, 900); }), STEP_SUCCESS);
    EXPECT_EQ(run([&] { return master.set_outputs(5, 0xF4, 0x09); }), STEP_SUCCESS);
    EXPECT_EQ(run([&] { return master.control(3); }), STEP_SUCCESS);
    EXPECT_EQ(run([&] { return master.quick_sync(); }), STEP_SUCCESS);
    EXPECT_TRUE(log.contains("START   : Quick sync"));

    // Download and decode: the result viewer gets the measurement file.
    EXPECT_EQ(run([&] { return master.download(0, 0, false); }), STEP_SUCCESS);
    const std::string bin = Tmaster_chain::module(master).download_file_name();
    EXPECT_TRUE(fs::exists(bin)) << bin;
    ASSERT_FALSE(master.last_measures_file().empty());
    EXPECT_TRUE(fs::exists(master.last_measures_file()));
    EXPECT_EQ(fs::path(master.last_measures_file()).parent_path(), dir);
    ASSERT_FALSE(ui.result_files.empty());
    EXPECT_EQ(ui.result_files.back(), master.last_measures_file());

    // Health: decoded and its first row shown.
    EXPECT_EQ(run([&] { return master.get_health(); }), STEP_SUCCESS);

    // The serial-number configuration (page 7) is uploaded without apply.
    Teeprom_configurer snr;
    ASSERT_EQ(build_snr_configuration(4712, snr), 0);
    EXPECT_EQ(run([&] { return master.upload_configuration(false, &snr); }), STEP_SUCCESS);
    EXPECT_EQ(run([&] { return master.upload_configuration(true, &snr); }), STEP_SUCCESS);

    // GSM settings: page 6 is built in the module's image, then uploaded.
    master.set_option("GSM_INTERVAL", "3600");
    master.set_option("PIN_CODE", "1357");
    master.set_option("HTTP_HOST", "data.example.net");
    master.set_option("HTTP_URL", "/in");
    master.set_option("APN_USERNAME", "user");
    master.set_option("APN_PASSWORD", "apn-secret");
    master.set_option("APN", "internet");
    // A port that does not fit the station's byte holds the upload back.
    master.set_option("HTTP_PORT", "8080");
    EXPECT_TRUE(master.upload_gsm_settings());
    EXPECT_TRUE(log.contains("ERROR : GSM settings not uploaded: HTTP_PORT \"8080\" refused: the "
                             "station keeps its HTTP port in one byte (0 to 255)"));
    master.set_option("HTTP_PORT", "144");
    const unsigned gsm_ended = master.operations_ended();
    ASSERT_FALSE(master.upload_gsm_settings());
    const Teeprom_configurer& image = Tmaster_chain::module(master).eeprom();
    EXPECT_EQ(read_u32(image, 6, TAG_GSM_INTERVAL), 3600u);
    EXPECT_EQ(read_text4(image, 6, TAG_PIN_CODE), "1357");
    EXPECT_EQ(read_text(image, 6, TAG_GPRS_APN_PASSWORD), "apn-secret");
    const auto host = read_port_text(image, 6, TAG_HTTP_HOST);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->port, 144);
    EXPECT_EQ(host->text, "data.example.net");
    // The page ends with its end marker, so that no older record of the station follows.
    ASSERT_GT(image.used_bytes(6), 0);
    EXPECT_EQ(image_byte(image, 6, image.used_bytes(6) - 1), 0xFF);
    EXPECT_EQ(image.used_bytes(0), 0);
    // Until the upload has ended: the next start would be refused.
    ASSERT_TRUE(pump([&] { return master.operations_ended() != gsm_ended; }));
    EXPECT_EQ(master.last_result(), STEP_SUCCESS);

    // Radio settings: pages 0, 1, 4 and 6, read back from the station afterwards.
    master.set_option("ACQ_INTERVAL", "600");
    master.set_option("SNR_FILTER", "24681357");
    master.set_option("TIMEOUT", "15");
    master.set_option("GSM_INTERVAL", "16");
    EXPECT_EQ(run([&] { return master.upload_radio_settings(); }), STEP_SUCCESS);
    master.ACQ_INTERVAL = 0;
    master.SNR_FILTER = 0;
    master.TIMEOUT = 0;
    EXPECT_EQ(run([&] { return master.download_pages(0x13); }), STEP_SUCCESS);
    EXPECT_EQ(master.ACQ_INTERVAL, 600u);
    EXPECT_EQ(master.TIMEOUT, 15u);
    EXPECT_EQ(master.SNR_FILTER, 24681357u);
    EXPECT_EQ(ui.settings["TIMEOUT"], "15");
    EXPECT_EQ(ui.settings["SNR_FILTER"], "24681357");
    EXPECT_TRUE(log.contains("ACQ_INTERVAL = 600"));

    // Clear the flash: code 6 carries the guard value the station checks.
    EXPECT_EQ(run([&] { return master.control(6); }), STEP_SUCCESS);
    EXPECT_FALSE(ui.busy.back());
}

TEST_F(MasterStation, GsmSettingsChangeOnlyTheFieldsGivenAndKeepEveryOtherRecord) {
    // The station's page 6: the tool's records, and two it does not build.
    std::vector<std::uint8_t> eeprom(2048, 0xFF);
    const std::vector<std::uint8_t> page6{
        0x86, 0x00, 0x00, 0x1C, 0x20,           // GSM_INTERVAL 7200
        0x83, '4',  '3',  '2',  '1',            // PIN_CODE
        0x76, 4,    '/',  'o',  'l',  'd',      // HTTP_URL
        0x79, 2,    'u',  '1',                  // APN_USERNAME
        0x7A, 2,    'p',  '1',                  // APN_PASSWORD
        0x7B, 3,    'a',  'p',  'n',            // APN
        0x7C, 5,    80,   'h',  'o',  's', 't', // HTTP port 80, host "host"
        0x55, 3,    'x',  'y',  'z',            // a record the tool does not build
        0xA5, 0x01, 0x02, 0x03, 0x04,           // another one, fixed length
        0xFF};
    std::copy(page6.begin(), page6.end(), eeprom.begin() + 6 * 256);
    // Old bytes behind the end marker, which must stay behind it.
    eeprom[6 * 256 + 100] = 0x7B;
    const fs::path image_file = dir / "eeprom.bin";
    std::ofstream(image_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(eeprom.data()), std::streamsize(eeprom.size()));
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, station_args({"--eeprom", image_file.string()})))
        << station.error();
    ui.station = known_station();
    ui.port = tcp_port(COMPORT_LAN);
    ASSERT_EQ(run([&] { return master.start_connect(); }), STEP_SUCCESS);

    Tgsm_settings change;
    change.apn = "internet.new";
    ASSERT_EQ(run([&] { return master.upload_gsm_settings(change); }), STEP_SUCCESS);
    EXPECT_EQ(master.APN, "internet.new");

    // Read back from the station.
    Tmaster_chain::module(master).eeprom().clear_image();
    ASSERT_EQ(run([&] { return master.download_pages(0x40); }), STEP_SUCCESS);
    const Teeprom_configurer& image = Tmaster_chain::module(master).eeprom();
    EXPECT_EQ(read_text(image, 6, TAG_GPRS_APN_NAME), "internet.new");
    EXPECT_EQ(read_u32(image, 6, TAG_GSM_INTERVAL), 7200u);
    EXPECT_EQ(read_text4(image, 6, TAG_PIN_CODE), "4321");
    EXPECT_EQ(read_text(image, 6, TAG_GPRS_URL), "/old");
    EXPECT_EQ(read_text(image, 6, TAG_GPRS_APN_USERNAME), "u1");
    EXPECT_EQ(read_text(image, 6, TAG_GPRS_APN_PASSWORD), "p1");
    const auto host = read_port_text(image, 6, TAG_HTTP_HOST);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->port, 80);
    EXPECT_EQ(host->text, "host");
    const auto unknown = find_record(image, 6, 0x55);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(image_byte(image, 6, *unknown + 4), 'z');
    const auto fixed = find_record(image, 6, 0xA5);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(image_byte(image, 6, *fixed + 4), 0x04);
    // Same records, one text longer, then the end marker.
    EXPECT_EQ(image_byte(image, 6, static_cast<int>(page6.size()) - 1 + 9), 0xFF);

    // The port alone keeps the host.
    Tgsm_settings port_only;
    port_only.http_port = 81;
    ASSERT_EQ(run([&] { return master.upload_gsm_settings(port_only); }), STEP_SUCCESS);
    Tmaster_chain::module(master).eeprom().clear_image();
    ASSERT_EQ(run([&] { return master.download_pages(0x40); }), STEP_SUCCESS);
    const auto moved = read_port_text(Tmaster_chain::module(master).eeprom(), 6, TAG_HTTP_HOST);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->port, 81);
    EXPECT_EQ(moved->text, "host");
    EXPECT_EQ(read_text(Tmaster_chain::module(master).eeprom(), 6, TAG_GPRS_APN_NAME),
              "internet.new");
}

TEST_F(MasterStation, HealthShowsTheFirstRow) {
    ASSERT_NO_FATAL_FAILURE(connect_lan());
    EXPECT_EQ(run([&] { return master.get_health(); }), STEP_SUCCESS);
    ASSERT_FALSE(master.last_measures_file().empty());
    EXPECT_TRUE(ui.health_shown);
    EXPECT_TRUE(ui.health_valid_battery);
    EXPECT_EQ(ui.result_files.back(), master.last_measures_file());
}

TEST_F(MasterStation, RefusalsWhileBusy) {
    ASSERT_NO_FATAL_FAILURE(connect_lan());
    master.set_option("verbose", "513");
    ASSERT_FALSE(master.get_status());
    ASSERT_TRUE(pump([&] { return master.get_state() != 0; }));
    EXPECT_TRUE(master.get_status());
    EXPECT_TRUE(master.download(0, 0, false));
    EXPECT_TRUE(master.start_connect());
    EXPECT_TRUE(log.contains("Tmaster failed to start_connect"));
    EXPECT_TRUE(master.start_disconnect());
    EXPECT_TRUE(log.contains("Tmaster failed to start_disconnect"));
    ASSERT_TRUE(pump([&] { return master.get_state() == 0; }));
    EXPECT_EQ(master.last_result(), STEP_SUCCESS);
}

TEST_F(MasterStation, AbortOfACommand) {
    ASSERT_NO_FATAL_FAILURE(connect_lan());
    ASSERT_FALSE(master.download(0, 0, false));
    ASSERT_TRUE(pump([&] { return master.get_state() == 340; }));
    master.abort();
    ASSERT_TRUE(pump([&] { return master.get_state() == 0; }));
    // The module either stopped (cancelled) or had just finished.
    EXPECT_NE(master.last_result(), STEP_ERROR);
    EXPECT_EQ(master.connection_state(), Tmaster::CONNECTED);
    EXPECT_EQ(run([&] { return master.get_status(); }), STEP_SUCCESS);
}

TEST_F(MasterStation, AbortDuringConnectShowsAbortingThenDisconnected) {
    // A direct line on a pseudo-terminal: the abort is posted right behind the line's open
    // request, so the stop reaches the line before it can report that it is up.
    Tpseudo_terminal device;
    ASSERT_NO_FATAL_FAILURE(choose_direct_line(device));
    std::vector<std::uint8_t> shown;
    ui.on_refresh = [&] {
        if (shown.empty() || shown.back() != master.connection_state())
            shown.push_back(master.connection_state());
    };
    ASSERT_FALSE(master.start_connect());
    ASSERT_TRUE(pump([&] { return master.get_state() == 100; }));
    master.abort();
    ASSERT_TRUE(pump([&] { return master.get_state() == 0; }));
    EXPECT_EQ(master.last_result(), STEP_CANCELLED);
    EXPECT_EQ(log.last_line(), "Tmaster : terminated SEQUENCE_CANCELLED");
    EXPECT_EQ(master.connection_state(), Tmaster::DISCONNECTED);
    EXPECT_EQ(shown, (std::vector<std::uint8_t>{Tmaster::CONNECTING, Tmaster::ABORTING,
                                                Tmaster::DISCONNECTED}));
    EXPECT_FALSE(Tmaster_chain::line(master).serial_line().is_running());
    // The controller is ready for the next connection.
    EXPECT_EQ(run([&] { return master.start_connect(); }), STEP_SUCCESS);
    EXPECT_EQ(master.connection_state(), Tmaster::CONNECTED);
    EXPECT_EQ(run([&] { return master.start_disconnect(); }), STEP_SUCCESS);
}

TEST_F(MasterStation, AbortAsTheLineComesUpStillClosesTheLine) {
    // The abort reaches the master just behind the line's "port open": the master cancels the
    // line, but the line has already decided that it is up and reports SUCCESS to step 101. The
    // line must be closed all the same, or the port stays open under a "Disconnected" display.
    Tpseudo_terminal device;
    ASSERT_NO_FATAL_FAILURE(choose_direct_line(device));
    ASSERT_FALSE(master.start_connect());
    // The line has started to open the port ...
    ASSERT_TRUE(pump([&] { return Tmaster_chain::line(master).get_state() == 100; }));
    // ... and its serial worker posts that the port is open (waited for without delivering);
    // the abort comes right behind it.
    pollfd wake{loop.wakeup_fd(), POLLIN, 0};
    ::poll(&wake, 1, 2000);
    master.abort();
    ASSERT_TRUE(pump([&] { return master.get_state() == 0; }));
    EXPECT_EQ(master.last_result(), STEP_CANCELLED);
    EXPECT_EQ(master.connection_state(), Tmaster::DISCONNECTED);
    EXPECT_FALSE(Tmaster_chain::line(master).in_data_mode());
    EXPECT_FALSE(Tmaster_chain::line(master).serial_line().is_running());
}

TEST_F(MasterStation, LineDroppingMidCommandShowsDisconnectedAtOnce) {
    ASSERT_TRUE(station.start_tcp(
        LUMENO_BIN_DIR, station_args({"--flash-bytes", "200000", "--disconnect-after", "3000"})))
        << station.error();
    ui.station = known_station();
    ui.port = tcp_port(COMPORT_LAN);
    ASSERT_EQ(run([&] { return master.start_connect(); }), STEP_SUCCESS);
    int step_at_drop = -1;
    ui.on_refresh = [&] {
        if (master.connection_state() == Tmaster::DISCONNECTED && step_at_drop < 0)
            step_at_drop = master.get_state();
    };
    ASSERT_FALSE(master.download(0, 0, false));
    ASSERT_TRUE(pump([&] { return step_at_drop >= 0; }));
    // The command was still running when the display went to "Disconnected".
    EXPECT_EQ(step_at_drop, 340);
    // The module gives up through its CCP time-outs; a fast tick hurries them.
    master.abort();
    ASSERT_TRUE(pump([&] { return master.get_state() == 0; }, 20s, 10ms));
    EXPECT_EQ(master.connection_state(), Tmaster::DISCONNECTED);
    EXPECT_TRUE(master.get_status());
}

// The end of a run: the command still running is aborted, the disconnect is processed, and only
// then is log.txt closed.
TEST(ApplicationStation, ShutdownDisconnectsBeforeTheLogIsClosed) {
    const fs::path dir = fs::temp_directory_path() / ("lumeno-app-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    Tstation_process station;
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, {"--flash-records", "6"})) << station.error();
    {
        Tevent_loop loop;
        Tapplication app;
        Trecording_ui ui;
        app.set_ui(&ui);
        ASSERT_TRUE(app.open_log((dir / "log.txt").c_str()));
        app.master.set_option("path_bin", dir.c_str());
        app.master.set_option("path_xml", dir.c_str());
        app.master.status_log_path = dir.string();
        ui.port = std::make_shared<Tcomport>();
        ui.port->type = COMPORT_LAN;
        ui.port->port = station.endpoint();
        ASSERT_FALSE(app.master.start_connect());
        ASSERT_TRUE(loop.run_until(
            [&] { return app.master.operations_ended() == 1 && app.master.get_state() == 0; },
            10s));
        ASSERT_EQ(app.master.connection_state(), Tmaster::CONNECTED);
        // A download asked for just before the end: posted, not yet picked up.
        ASSERT_FALSE(app.master.download(0, 0, false));
        app.shutdown(loop, 5s);
        EXPECT_EQ(app.master.connection_state(), Tmaster::DISCONNECTED);
        EXPECT_EQ(app.master.get_state(), 0);
        log_printf("after the end");
        app.set_ui(nullptr);
    }
    std::ifstream in(dir / "log.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Tmaster : terminated SEQUENCE_CANCELLED");
    EXPECT_EQ(lines.back(), "SUCCESS : Tmaster : terminated SEQUENCE_SUCCESS");
    fs::remove_all(dir);
}

} // namespace
