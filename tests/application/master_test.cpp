// The controller without a station: options, the verbose mapping, refusals, the station choice
// that ends without a connection, settings read back, raw BASICIO payloads.
#include "application/application.h"
#include "application/build_switches.h"
#include "application/master.h"
#include "configuration/eeprom_generator.h"
#include "configuration/record_tags.h"
#include "framework/event_loop.h"
#include "link/ccp_socket.h"
#include "station/module_resource.h"
#include "transport/modem_resource.h"
#include "transport/serial_enum.h"

#include "recording_ui.h"
#include "support/log_capture.h"
#include "support/master_chain.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Each test gets its own loop, log capture, recording UI and controller. Members are built in
// declaration order, so the loop, log and UI exist before the controller and outlive it.
struct MasterTest : ::testing::Test {
    Tevent_loop loop;
    Ttest_log_capture log;
    Trecording_ui ui;
    Tmaster master;

    // The recording UI is attached before any test acts, so every dialog, refresh and busy change
    // the controller makes lands in `ui`.
    MasterTest() { master.set_ui(&ui); }

    // The predicate never holds, so the loop only stops at the 50 ms limit. Tests that expect
    // nothing to happen use it to let queued work run.
    void settle() {
        loop.run_until([&] { return false; }, 50ms);
    }
    // Returns true once the count of ended operations differs from the value the caller passes in,
    // or false after 5 s. Callers read operations_ended() themselves and pass it as `before`.
    bool wait_end(unsigned before) {
        return loop.run_until([&] { return master.operations_ended() != before; }, 5s);
    }
};

// These compile-time checks pin the radio-module variant. Later tests depend on it, for example
// the default read_settings_back() reading no GSM settings.
TEST(BuildSwitches, RadioModuleBuild) {
    static_assert(!BUILD_SWITCHES.auto_connect_layout);
    static_assert(!BUILD_SWITCHES.read_gsm_settings);
    static_assert(BUILD_SWITCHES.radio_module_layout);
    static_assert(BUILD_SWITCHES.radio_settings);
}

// A fresh controller is disconnected and free, and its chain is already wired: the module resource
// and the modem report to the master, and the dispatcher sends through the modem line.
TEST_F(MasterTest, ConstructionStates) {
    EXPECT_EQ(master.connection_state(), Tmaster::DISCONNECTED);
    EXPECT_EQ(master.access_state(), Tmaster::ACCESS_FREE);
    EXPECT_STREQ(Tmaster::connection_text(master.connection_state()), "Disconnected");
    EXPECT_STREQ(Tmaster::access_text(master.access_state()), "free");
    EXPECT_STREQ(master.get_option("name"), "");
    EXPECT_STREQ(Tmaster_chain::module(master).get_option("name"), "module resource");
    EXPECT_STREQ(Tmaster_chain::line(master).get_option("name"), "modem");
    EXPECT_STREQ(Tmaster_chain::dispatcher(master).get_option("name"), "dispatcher");
    EXPECT_EQ(Tmaster_chain::module(master).get_listener(), &master);
    EXPECT_EQ(Tmaster_chain::line(master).get_listener(), &master);
    EXPECT_EQ(Tmaster_chain::dispatcher(master).get_transport(), &Tmaster_chain::line(master));
}

TEST_F(MasterTest, VerboseMapping) {
    struct Tcase {
        const char* v;
        std::uint32_t master, module, line, socket;
    };
    const Tcase cases[] = {
        {"0", 0, 0, 0, 0},
        {"1", 0x008, 0, 0, 0},
        {"256", 0x103, 0x103, 0x003, 0x100},
        {"512", 0x200, 0x200, 0, 0x200},
        {"1024", 0, 0, 0x300, 0},
        {"1281", 0x10B, 0x103, 0x303, 0x100},
        {"1793", 0x30B, 0x303, 0x303, 0x300},
    };
    // All cases run on the same controller, so going from "1" to "256" yielding 0x103 rather than
    // 0x10B shows that a new value replaces the old bits rather than adding to them.
    for (const auto& c : cases) {
        master.set_option("verbose", c.v);
        EXPECT_EQ(master.verbose, c.master) << c.v;
        EXPECT_EQ(Tmaster_chain::module(master).verbose, c.module) << c.v;
        EXPECT_EQ(Tmaster_chain::line(master).verbose, c.line) << c.v;
        EXPECT_EQ(Tmaster_chain::module(master).gtp_socket().verbose, c.socket) << c.v;
    }
    // The constructor sets "verbose" to 1.
    Tmaster fresh;
    // A separately built controller shows the constructor's value 1: only the master's 0x008 bit
    // is set, and nothing reaches the module.
    EXPECT_EQ(fresh.verbose, 0x008u);
    EXPECT_EQ(Tmaster_chain::module(fresh).verbose, 0u);
}

TEST_F(MasterTest, SettingsOptions) {
    // The station keeps its HTTP port in one byte: a larger one is refused, not cut to 144.
    master.set_option("HTTP_PORT", "80");
    // Each too-large value leaves the last accepted port 80 in place and records a refusal text.
    // The last value does not even fit a 64-bit integer and is refused in the same way.
    for (const char* port : {"8080", "256", "99999999999999999999"}) {
        master.set_option("HTTP_PORT", port);
        EXPECT_EQ(master.HTTP_PORT, 80) << port;
        EXPECT_NE(master.refused_setting().find("one byte (0 to 255)"), std::string::npos) << port;
    }
    // Only the first refusal's log line is checked word for word; it quotes the refused value.
    EXPECT_TRUE(log.contains("ERROR : HTTP_PORT \"8080\" refused: the station keeps its HTTP port "
                             "in one byte (0 to 255)"));
    // 255 is the top of the one-byte range, and accepting it clears refused_setting().
    master.set_option("HTTP_PORT", "255");
    EXPECT_EQ(master.HTTP_PORT, 255);
    EXPECT_EQ(master.refused_setting(), "");
    master.set_option("gsm_interval", "3600");
    master.set_option("ACQ_INTERVAL", "600");
    master.set_option("SNR_FILTER", "24681357");
    master.set_option("TIMEOUT", "15");
    master.set_option("apn", "internet");
    master.set_option("PIN_CODE", "1357");
    master.set_option("path_xml", "/tmp/xml");
    master.set_option("path_bin", "/tmp/bin");
    master.set_option("name", "renamed");
    EXPECT_EQ(master.GSM_INTERVAL, 3600u);
    EXPECT_EQ(master.ACQ_INTERVAL, 600u);
    EXPECT_EQ(master.SNR_FILTER, 24681357u);
    EXPECT_EQ(master.TIMEOUT, 15u);
    EXPECT_EQ(master.APN, "internet");
    EXPECT_EQ(master.PIN_CODE, "1357");
    EXPECT_EQ(master.path_xml, "/tmp/xml");
    // Setting "name" does not change what get_option("name") returns; it stays empty as at
    // construction.
    EXPECT_STREQ(master.get_option("name"), "");
}

TEST_F(MasterTest, UnknownOptionNamesAreLoggedWithoutTheirValue) {
    // The misspelt name is warned about by name only. The loop below checks that the value never
    // appears in any log line.
    master.set_option("GSM_INTERVALL", "secret-3600");
    EXPECT_TRUE(log.contains("WARNING : Tmaster : unknown option \"GSM_INTERVALL\" ignored"));
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("secret-3600"), std::string::npos) << line;
    // The misspelt option set nothing, so the real interval keeps its initial 0.
    EXPECT_EQ(master.GSM_INTERVAL, 0u);
    log.clear();
    master.set_option("gsm_interval", "3600");
    // With the correct spelling the value is accepted silently, with no warning or other log line.
    EXPECT_TRUE(log.lines().empty());
}

// With nothing started, no command runs, there is no failure text, no station time is known and no
// result files exist.
TEST_F(MasterTest, PublicSurfaceAtRest) {
    EXPECT_FALSE(master.command_running());
    EXPECT_EQ(master.last_failure(), "");
    EXPECT_FALSE(master.station_view().time.known);
    EXPECT_EQ(master.last_download_file(), "");
    EXPECT_EQ(master.last_status_file(), "");
}

// The test builds a fake tty tree in a temporary folder, so the enumerator maps entries to paths
// under /devroot without touching real devices.
TEST_F(MasterTest, StartConnectDirectUsesTheDevicePathOfThePortEntry) {
    const Ttemp_folder root("enum");
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyUSB7", "ttyS0"})
        std::filesystem::create_directories(root / "sys" / name);
    Tserial_enum ports((root / "sys").string(), "/devroot");
    ports.refresh();
    master.set_port_enumerator(&ports);

    // ttyS0 has no known UART: entries are ttyUSB0, ttyUSB1, ttyUSB7, ttyACM0.
    master.set_option("verbose", "512");
    // Index 4 selects ttyACM0, the fourth entry in the listed order, so the index counts from 1. A
    // false return means the start was accepted.
    ASSERT_FALSE(master.start_connect_direct(4));
    EXPECT_TRUE(log.contains("Tmaster start_connect direct"));
    ASSERT_TRUE(master.chosen_port());
    EXPECT_EQ(master.chosen_port()->port, "/devroot/ttyACM0");
    EXPECT_EQ(master.chosen_port()->rate, 38400);
    EXPECT_EQ(master.chosen_port()->type, COMPORT_DIRECT);
    ASSERT_TRUE(master.chosen_station());
    EXPECT_EQ(master.chosen_station()->id, 1u);

    // The connect step configures the line with it; the device does not exist, so the
    // connection fails and the controller is disconnected again.
    const unsigned before = master.operations_ended();
    ASSERT_TRUE(wait_end(before));
    // The line keeps the port, rate and modem=false it was configured with, even after the open
    // fails.
    EXPECT_STREQ(Tmaster_chain::line(master).get_option("port"), "/devroot/ttyACM0");
    EXPECT_STREQ(Tmaster_chain::line(master).get_option("baudrate"), "38400");
    EXPECT_STREQ(Tmaster_chain::line(master).get_option("modem"), "false");
    EXPECT_EQ(master.last_result(), STEP_ERROR);
    EXPECT_EQ(master.connection_state(), Tmaster::DISCONNECTED);
}

// Each command returns true, meaning refused, while disconnected. Settling afterwards shows that
// none of them queued work: the step is still 0, no operation ended, and neither a termination nor
// a quick sync was logged.
TEST_F(MasterTest, CommandsAreRefusedWhileDisconnected) {
    EXPECT_TRUE(master.get_status());
    EXPECT_TRUE(master.set_variable(0, 1, 0));
    EXPECT_TRUE(master.add_to_variable(36, 900));
    EXPECT_TRUE(master.set_outputs(5, 0xF4, 0x09));
    EXPECT_TRUE(master.control(3));
    EXPECT_TRUE(master.download(0, 0, false));
    EXPECT_TRUE(master.download_pages(127));
    EXPECT_TRUE(master.upload_gsm_settings());
    EXPECT_TRUE(master.upload_radio_settings());
    EXPECT_TRUE(master.get_health());
    EXPECT_TRUE(master.quick_sync());
    Teeprom_configurer configuration;
    EXPECT_TRUE(master.upload_configuration(false, &configuration));
    settle();
    EXPECT_EQ(master.get_state(), 0);
    EXPECT_EQ(master.operations_ended(), 0u);
    EXPECT_FALSE(log.mentions("Tmaster : terminated"));
    EXPECT_FALSE(log.mentions("Quick sync"));
}

TEST_F(MasterTest, StartConnectIsRefusedWhileAnOperationRuns) {
    master.set_option("verbose", "512");
    // With both station and port null, the dialog answers with nothing chosen, so the sequence
    // later ends by itself without connecting.
    ui.station.reset();
    ui.port.reset();
    ASSERT_FALSE(master.start_connect());
    EXPECT_TRUE(log.contains("Tmaster start_connect"));
    // Deliver the command: the station dialog runs and the controller waits in step 50.
    ASSERT_TRUE(loop.process_one());
    EXPECT_EQ(master.get_state(), 50);
    // While step 50 waits, connect, direct connect and disconnect are all refused with true.
    EXPECT_TRUE(master.start_connect());
    EXPECT_TRUE(log.contains("Tmaster failed to start_connect"));
    EXPECT_TRUE(master.start_connect_direct(1));
    EXPECT_TRUE(master.start_disconnect());
    EXPECT_TRUE(log.contains("Tmaster failed to start_disconnect"));
    ASSERT_TRUE(wait_end(0));
    // Only one dialog was ever opened, so none of the refused calls started anything.
    EXPECT_EQ(ui.dialogs, 1);
}

TEST_F(MasterTest, ChoosingNoPortOrAModemWithoutStationDoesNotConnect) {
    struct Tcase {
        const char* what;
        bool with_port;
        std::uint8_t type;
    };
    const Tcase cases[] = {{"no port", false, COMPORT_DIRECT},
                           {"modem without station", true, COMPORT_MODEM},
                           {"tcp without station", true, COMPORT_TCP}};
    for (const auto& c : cases) {
        log.clear();
        ui.station.reset();
        ui.port.reset();
        // A modem or TCP port chosen without a station still leads to no connection. The address
        // set here is never used, as the line checks below show.
        if (c.with_port) {
            ui.port = std::make_shared<Tcomport>();
            ui.port->type = c.type;
            ui.port->port = "127.0.0.1:1";
        }
        const unsigned before = master.operations_ended();
        ASSERT_FALSE(master.start_connect()) << c.what;
        ASSERT_TRUE(wait_end(before)) << c.what;
        // Ending without a connection counts as a success, not an error.
        EXPECT_EQ(master.last_result(), STEP_SUCCESS) << c.what;
        EXPECT_EQ(log.last_line(), "SUCCESS : Tmaster : terminated SEQUENCE_SUCCESS") << c.what;
        EXPECT_EQ(master.connection_state(), Tmaster::DISCONNECTED) << c.what;
        // The line was never configured nor opened.
        EXPECT_EQ(Tmaster_chain::line(master).get_state(), 0) << c.what;
        EXPECT_STREQ(Tmaster_chain::line(master).get_option("modem"), "false") << c.what;
        EXPECT_FALSE(log.mentions("connect to the module")) << c.what;
        // set_busy was called at least once, and its last call turned busy off.
        ASSERT_FALSE(ui.busy.empty());
        EXPECT_FALSE(ui.busy.back());
    }
}

// Cancelling the dialog ends the sequence as cancelled and returns the controller to step 0.
TEST_F(MasterTest, CancellingTheStationDialogEndsCancelled) {
    ui.cancel_dialog = true;
    ASSERT_FALSE(master.start_connect());
    ASSERT_TRUE(wait_end(0));
    EXPECT_EQ(master.last_result(), STEP_CANCELLED);
    EXPECT_TRUE(log.contains("Tmaster : terminated SEQUENCE_CANCELLED"));
    EXPECT_EQ(master.connection_state(), Tmaster::DISCONNECTED);
    EXPECT_EQ(master.get_state(), 0);
}

// The test writes GSM records into page 6 and the acquisition interval into page 0 of the module's
// EEPROM image, then reads them back with GSM reading forced on.
TEST_F(MasterTest, SettingsReadBackAreShownButSecretsAreNotLogged) {
    Eeprom_generator page6;
    page6.add_u32(TAG_GSM_INTERVAL, 7200);
    page6.add_pin(TAG_PIN_CODE, "8642");
    page6.add_text(TAG_GPRS_URL, "/upload");
    page6.add_text(TAG_GPRS_APN_USERNAME, "operator");
    page6.add_text(TAG_GPRS_APN_PASSWORD, "s3cret-apn");
    page6.add_text(TAG_GPRS_APN_NAME, "internet.example");
    // The host record also carries the port, which reads back as HTTP_PORT 144.
    page6.add_host(TAG_HTTP_HOST, 144, "data.example.net");
    auto& image = Tmaster_chain::module(master).eeprom();
    image.clear_image();
    image.set_page(6, page6.buffer(), page6.length());
    Eeprom_generator page0;
    page0.add_u32(TAG_ACQ_INTERVAL, 900);
    image.set_page(0, page0.buffer(), page0.length());

    Tbuild_switches all = BUILD_SWITCHES;
    all.read_gsm_settings = true;
    master.read_settings_back(all);

    // Every value reaches its field and the UI, secrets included. The log gets only the non-secret
    // values; the PIN and APN password never appear there.
    EXPECT_EQ(master.GSM_INTERVAL, 7200u);
    EXPECT_EQ(master.PIN_CODE, "8642");
    EXPECT_EQ(master.APN_PASSWORD, "s3cret-apn");
    EXPECT_EQ(master.HTTP_HOST, "data.example.net");
    EXPECT_EQ(master.HTTP_PORT, 144);
    EXPECT_EQ(master.ACQ_INTERVAL, 900u);
    EXPECT_EQ(ui.settings["PIN_CODE"], "8642");
    EXPECT_EQ(ui.settings["APN_PASSWORD"], "s3cret-apn");
    EXPECT_EQ(ui.settings["HTTP_PORT"], "144");
    EXPECT_EQ(ui.settings["ACQ_INTERVAL"], "900");
    EXPECT_TRUE(log.contains("GSM_INTERVAL = 7200"));
    EXPECT_TRUE(log.contains("HTTP_HOST = data.example.net, port=144"));
    EXPECT_TRUE(log.contains("APN = internet.example"));
    EXPECT_TRUE(log.contains("ACQ_INTERVAL = 900"));
    EXPECT_FALSE(log.mentions("8642"));
    EXPECT_FALSE(log.mentions("s3cret-apn"));

    // A value not in the image keeps its previous content; this build reads no GSM settings.
    ui.settings.clear();
    master.PIN_CODE = "kept";
    image.clear_image();
    master.read_settings_back();
    EXPECT_EQ(master.PIN_CODE, "kept");
    EXPECT_EQ(master.ACQ_INTERVAL, 900u);
    EXPECT_EQ(ui.settings.count("PIN_CODE"), 0u);
    EXPECT_EQ(ui.settings.count("TIMEOUT"), 1u);
    EXPECT_EQ(ui.settings.count("SNR_FILTER"), 1u);
}

TEST_F(MasterTest, RawBasicioPayloads) {
    const std::uint8_t reply[] = {'B', 'O', 'K', '\r', '\n'};
    // The first byte selects the handling: 'B' sends the rest to the GSM dump without the kind
    // byte.
    master.on_raw_basicio(reply, sizeof reply);
    ASSERT_EQ(ui.gsm_lines.size(), 1u);
    EXPECT_EQ(ui.gsm_lines[0], "OK\r\n");
    const std::uint8_t short_payload[] = {'B'};
    master.on_raw_basicio(short_payload, sizeof short_payload);
    // A payload holding only the kind byte, and a null pointer, are both dropped, so the dump
    // still holds one line.
    master.on_raw_basicio(nullptr, 4);
    EXPECT_EQ(ui.gsm_lines.size(), 1u);
    // 'A': a live element, formatted by the flash decoder into one log line.
    log.clear();
    const std::uint8_t element[] = {'A', 0x91, 0x00, 0x00, 0x00, 0x2A};
    master.on_raw_basicio(element, sizeof element);
    // This element yields exactly one log line.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(MasterTest, TickRunsThePendingCount) {
    // Each tick reaches the UI's pending_tick(). After abort() and a settle, the pending display
    // is hidden once.
    master.tick();
    master.tick();
    EXPECT_EQ(ui.pending_ticks, 2);
    master.abort();
    settle();
    EXPECT_EQ(ui.pending_hides, 1);
}

TEST(Application, OnStartupPreparesTheViews) {
    Tapplication app;
    Trecording_ui ui;
    app.set_ui(&ui);
    ui.columns.set_flag(44, false);
    // on_startup() calls its hooks in the order below, sets column flags 0 to 43, and flag 44,
    // cleared beforehand, is still false afterwards.
    app.on_startup();
    EXPECT_EQ(ui.startup_calls, (std::vector<std::string>{"enable_reload", "enable_load",
                                                          "apply_layout", "fill_lists"}));
    for (int flag = 0; flag <= 43; ++flag)
        EXPECT_TRUE(ui.columns.flag(flag)) << flag;
    EXPECT_FALSE(ui.columns.flag(44));
    ASSERT_FALSE(ui.busy.empty());
    EXPECT_FALSE(ui.busy.back());
    EXPECT_GE(ui.refreshes, 1);
    // `ui` was declared after `app`, so it is destroyed first; detaching it keeps `app` from
    // holding a dangling pointer.
    app.set_ui(nullptr);
}

TEST(Application, LoadSetupHandsTheDataPathsToTheController) {
    const Ttemp_folder dir("load");
    const auto file = dir / "setup.xml";
    // A minimal setup file names the binary and XML data folders, which do not exist yet.
    std::ofstream(file) << "<SETUP><PATH_DATA_BIN path=\"" << (dir / "bin").string()
                        << "\"/><PATH_DATA_XML path=\"" << (dir / "xml").string() << "\"/></SETUP>";
    Tapplication app;
    Trecording_ui ui;
    app.set_ui(&ui);
    // A false return means the file was loaded.
    EXPECT_FALSE(app.load_setup(file.c_str()));
    EXPECT_EQ(app.setup_path, file.string());
    EXPECT_EQ(app.master.path_xml, (dir / "xml").string());
    // The module resource's downloads go to PATH_DATA_BIN.
    EXPECT_EQ(std::filesystem::path(
                  Tmaster_chain::module(app.master).get_option("download_tmp_file_name"))
                  .parent_path(),
              dir / "bin");
    // Loading creates both data folders.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "bin"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "xml"));
    // The station dialog's lists and the connection panel were refreshed.
    EXPECT_EQ(ui.startup_calls, std::vector<std::string>{"fill_lists"});
    EXPECT_GE(ui.refreshes, 1);
    // An unreadable file is reported.
    EXPECT_TRUE(app.load_setup((dir / "missing.xml").c_str()));
    app.set_ui(nullptr);
}

} // namespace
