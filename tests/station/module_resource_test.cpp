// The module resource's plumbing against the simulated station in the test process: options and
// their side effects, refused starters, routing of the plain protocols, the firmware-update
// channel, the display hooks, the end of a command and the clean-up after a stop.
#include "link/basicio_codes.h"
#include "link/ccp_codes.h"
#include "link/gtp_codes.h"
#include "module_fixture.h"

#include "link/ccp_socket.h"
#include "simulator/station_state.h"
#include "station/module_codes.h"

using namespace module_codes;
using namespace std::chrono_literals;
namespace sv = station_variables;
namespace fs = std::filesystem;

namespace {

// Each hook is recorded as text, so a test can compare the exact order of show and hide calls.
class Tcall_display : public Tmodule_display {
public:
    void pending_show(std::string_view text) override {
        calls.push_back("show " + std::string(text));
    }
    void pending_hide() override { calls.emplace_back("hide"); }
    void progress_hide() override { calls.emplace_back("progress hide"); }
    std::vector<std::string> calls;
};

// Each callback of the firmware channel is recorded; for reads, the answer's length is kept.
class Firmware : public Tfirmware_update_handler {
public:
    void on_redp_91_answer() override { calls.emplace_back("91"); }
    void on_redp_90_answer() override { calls.emplace_back("90"); }
    void on_write_answer() override { calls.emplace_back("write"); }
    void on_read_answer(const std::uint8_t*, std::size_t length) override {
        calls.push_back("read " + std::to_string(length));
    }
    void on_timeout() override { calls.emplace_back("timeout"); }
    std::vector<std::string> calls;
};

// Only the file name is compared here; its folder is checked separately.
std::string tmp_name(Tmodule_resource& m) {
    return fs::path(m.get_option("download_tmp_file_name")).filename().string();
}

} // namespace

TEST_F(Module_loopback, com_port_names_the_temporary_file_without_separators) {
    // Characters such as backslash, slash, dot and colon become '_' between "tmp" and ".bin"; for
    // example, "\\.\COM12" turns its four leading characters into four underscores.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"\\\\.\\COM12", "tmp____COM12.bin"},
        {"/dev/ttyUSB0", "tmp_dev_ttyUSB0.bin"},
        {"10.0.0.5:4001", "tmp10_0_0_5_4001.bin"},
        {"COM3", "tmpCOM3.bin"},
    };
    for (const auto& [port, name] : cases) {
        module.set_option("COM_PORT", port); // option names ignore case
        EXPECT_EQ(tmp_name(module), name) << port;
    }
    // The folder is the fixture's path_bin, so only the name depends on the port.
    EXPECT_EQ(fs::path(module.get_option("download_tmp_file_name")).parent_path(),
              dir.path() / "bin");
}

TEST_F(Module_loopback, a_typed_download_request_runs_as_its_options_would) {
    // A typed request sets the same values as the equivalent options: the port renames the
    // temporary file, and the start and size are used by the download.
    module.set_download_request({.start = 16,
                                 .size = 32,
                                 .incremental = false,
                                 .timestamp = 1234,
                                 .com_port = "/dev/ttyS1"});
    EXPECT_EQ(tmp_name(module), "tmp_dev_ttyS1.bin");
    EXPECT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(module.effective_download_start(), 16);
    EXPECT_EQ(module.effective_download_size(), 32u);

    module.set_line_settings({.retry_timer = 3,
                              .init_timer = 15,
                              .authentication_wait_delay = 4000,
                              .com_port = std::string(300, 'x')});
    EXPECT_EQ(tmp_name(module), "tmp_dev_ttyS1.bin"); // an over-long port is refused whole
}

TEST_F(Module_loopback, station_id_goes_into_the_view_and_reset_restores_the_defaults) {
    module.set_option("station_id", "4242");
    EXPECT_EQ(std::string(module.get_option("station_id")), "4242");
    EXPECT_TRUE(module.view.station_id.known);
    EXPECT_EQ(module.view.station_id.value, 4242u);
    module.set_option("com_port", "/dev/ttyS1");
    module.set_option("download_start", "12");

    module.reset();
    EXPECT_EQ(std::string(module.get_option("station_id")), "0");
    EXPECT_FALSE(module.view.station_id.known);
    EXPECT_EQ(tmp_name(module), "tmpCOM1.bin");
    // path_bin is set again after the reset so the download writes under the scratch folder.
    module.set_option("path_bin", (dir.path() / "bin").string().c_str());
    // A download now continues from the station's next address (the "-1" default).
    EXPECT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(module.effective_download_start(), 0);
    // Starting at address 0 with the default size takes the whole simulated flash.
    EXPECT_EQ(module.effective_download_size(), station.state().flash.size());
}

TEST_F(Module_loopback, destination_moves_every_registration_to_the_new_address) {
    Tcaptured_log log;
    // Changing the destination changes the destination byte of the next frame the module sends.
    module.set_option("destination", "2");
    EXPECT_EQ(module.destination_address(), 2);
    module.ping();
    ASSERT_FALSE(station.sent.empty());
    EXPECT_EQ(station.sent.back().frame[MLP_DST], 2);
    // The station at address 1 no longer answers this resource.
    EXPECT_EQ(
        run([](auto& m) { return m.start_set_variable(station_variables::ACQ_COUNTER, 1, 0); },
            10s),
        SEQUENCE_ERROR);
    EXPECT_TRUE(log.mentions("ERROR : Timeout (mscp_socket)"));

    // An out-of-range value is only logged, and the previous destination stays in force.
    module.set_option("destination", "300"); // not an address: refused
    EXPECT_EQ(module.destination_address(), 2);
    EXPECT_TRUE(log.mentions("\"destination\" must be 0 to 255"));

    module.set_option("destination", "1");
    ASSERT_EQ(
        run([](auto& m) { return m.start_set_variable(station_variables::ACQ_COUNTER, 5, 0); }),
        SEQUENCE_SUCCESS);
    EXPECT_EQ(station_variable(sv::ACQ_COUNTER), 5u);
    module.ping();
    // A ping reports no result to the recorder, so the loop is run for a fixed time to let the
    // answer arrive.
    h.settle(50ms);
    EXPECT_TRUE(log.mentions("PONG")); // PIPO text from address 1 reaches the log again
}

TEST_F(Module_loopback, every_starter_is_refused_while_a_command_runs) {
    // A zero-length control payload; the pointer is only there to be passed.
    const std::uint8_t none[1] = {0};
    const std::vector<std::function<bool(Tmodule_resource&)>> starters = {
        [](auto& m) { return m.start_get_status(); },
        [](auto& m) { return m.start_health(2); },
        [](auto& m) { return m.start_eeprom_upload(255); },
        [](auto& m) { return m.start_set_outputs(5, 0, 0); },
        [](auto& m) { return m.start_set_variable(station_variables::ACQ_COUNTER, 9, 0); },
        [](auto& m) { return m.start_add_to_variable(station_variables::ACQ_COUNTER, 1); },
        [](auto& m) { return m.start_authentication(); },
        [&](auto& m) { return m.start_control(gtp::CONTROL_FAST_MODE, none, 0); },
        [](auto& m) { return m.start_download(); },
        [](auto& m) { return m.start_quick_sync(); },
        [](auto& m) { return m.start_eeprom_download(1); },
        [](auto& m) { return m.redp_request_91(0); },
        [](auto& m) { return m.redp_read(0, 4); },
    };
    // The counter starts at 3 and the first command adds 10. A final value of 13 shows that none
    // of the refused starters, including the add of 1 and the set to 9, ever ran.
    station.state().set_variable(sv::ACQ_COUNTER, 3, false);
    // Refused before the command event is delivered and while the command runs.
    ASSERT_FALSE(module.start_add_to_variable(station_variables::ACQ_COUNTER, 10));
    for (std::size_t i = 0; i < starters.size(); ++i)
        EXPECT_TRUE(starters[i](module)) << i;
    // Each starter is tried twice: before the command event arrives and again once the module is
    // in STEP_OBJECT_RUN.
    ASSERT_TRUE(
        loop.run_until([&] { return module.get_state() == module_codes::STEP_OBJECT_RUN; }, 2s));
    for (std::size_t i = 0; i < starters.size(); ++i)
        EXPECT_TRUE(starters[i](module)) << i;
    ASSERT_TRUE(loop.run_until([&] { return !h.recorder.results.empty(); }, 5s));
    EXPECT_EQ(h.recorder.results.front(), SEQUENCE_SUCCESS);
    EXPECT_EQ(station_variable(sv::ACQ_COUNTER), 13u); // only the first command ran
}

TEST_F(Module_loopback, basicio_answers_reach_the_raw_callback_and_strings_the_log) {
    std::vector<std::string> raw;
    module.raw_callback = [&](Tmodule_resource&, const std::uint8_t* p, std::size_t n) {
        raw.emplace_back(reinterpret_cast<const char*>(p), n);
    };
    // The station answers modem lines with 'B'; one answer comes back as a string output.
    bool as_string = true;
    // Only the first BASICIO answer is retyped to STRINGOUT and sealed again; later answers reach
    // the raw callback unchanged.
    station.from_station = [&](Tmlp_message& m) {
        if (m.protocol() == MLP_PROTOCOL_BASICIO && as_string) {
            m.frame[MLP_PAYLOAD] = basicio::STRINGOUT;
            seal_message(m);
            as_string = false;
        }
        return true;
    };
    Tcaptured_log log;
    const std::string at = "AT\r";
    module.send_basicio('C', reinterpret_cast<const std::uint8_t*>(at.data()), at.size());
    ASSERT_TRUE(loop.run_until([&] { return !raw.empty(); }, 2s));
    EXPECT_EQ(raw.front()[0], '@');
    EXPECT_NE(raw.front().find("OK"), std::string::npos);
    ASSERT_TRUE(log.mentions("INFO  : BASICIO stringout=\""));
    const auto sent = station.sent.back();
    EXPECT_EQ(sent.protocol(), MLP_PROTOCOL_BASICIO);
    // The payload is the type letter followed by the line: 'C' plus "AT\r" gives "CAT\r".
    EXPECT_EQ(sent.frame[MLP_SRC], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.payload()), sent.size()), "CAT\r");
}

TEST_F(Module_loopback, redp_answers_go_to_the_firmware_handler_and_hold_the_commands) {
    Firmware fw;
    module.set_firmware_handler(&fw);
    // A firmware request returns false when accepted, and the channel stays busy until its answer
    // arrives.
    ASSERT_FALSE(module.redp_request_91(1));
    EXPECT_TRUE(module.redp_busy());
    EXPECT_TRUE(module.start_get_status()); // commands wait for the firmware request
    EXPECT_TRUE(module.redp_request_91(1)); // one request at a time
    ASSERT_TRUE(loop.run_until([&] { return !fw.calls.empty(); }, 2s));
    EXPECT_FALSE(module.redp_busy());
    ASSERT_FALSE(module.redp_read(0, 4));
    ASSERT_TRUE(loop.run_until([&] { return fw.calls.size() == 2; }, 2s));
    EXPECT_EQ(fw.calls[0], "91");
    // An rfind from position 0 that returns 0 checks for the "read " prefix.
    EXPECT_EQ(fw.calls[1].rfind("read ", 0), 0u);
    EXPECT_EQ(module.redp_answer_status(), ccp::STATUS_OK);

    // An aborted request frees the channel; its late answer is not taken.
    station.to_station = [](Tmlp_message& m) { return m.protocol() != MLP_PROTOCOL_REDP; };
    ASSERT_FALSE(module.redp_request_91(1));
    module.redp_abort();
    EXPECT_FALSE(module.redp_busy());
    EXPECT_EQ(
        run([](auto& m) { return m.start_set_variable(station_variables::ACQ_COUNTER, 2, 0); }),
        SEQUENCE_SUCCESS);

    // Without a handler the answers are dropped.
    station.to_station = nullptr;
    module.set_firmware_handler(nullptr);
    ASSERT_FALSE(module.redp_request_91(1));
    // Without a handler, the busy flag still clears when the answer arrives, but no callback is
    // recorded, so the count stays at 2.
    ASSERT_TRUE(loop.run_until([&] { return !module.redp_busy(); }, 2s));
    EXPECT_EQ(fw.calls.size(), 2u);
}

TEST_F(Module_loopback, display_hooks_follow_health_and_download) {
    Tcall_display display;
    module.set_display(&display);
    module.set_option("download_protocol", "slow_btp");
    // A 100-byte flash keeps the transfer short.
    station.state().flash.assign(100, 7);
    ASSERT_EQ(run([](auto& m) { return m.start_health(2); }), SEQUENCE_SUCCESS);
    // A health run shows the wait text, hides it, and hides the progress; the download below only
    // hides the progress.
    EXPECT_EQ(display.calls,
              (std::vector<std::string>{
                  "show Please wait while making acquisitions. This can be long (>1min)", "hide",
                  "progress hide"}));
    display.calls.clear();
    module.set_option("timestamp", "1");
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(display.calls, std::vector<std::string>{"progress hide"});

    // Without hooks nothing is shown and the commands run the same.
    module.set_display(nullptr);
    module.set_option("timestamp", "2");
    EXPECT_EQ(run([](auto& m) { return m.start_health(2); }), SEQUENCE_SUCCESS);
}

TEST_F(Module_loopback, the_end_of_a_command_is_traced_with_verbose_bit_1) {
    // The value 2 has bit 1 set, which turns on the end-of-command trace.
    module.verbose = 2;
    Tcaptured_log log;
    ASSERT_EQ(
        run([](auto& m) { return m.start_set_variable(station_variables::ACQ_COUNTER, 1, 0); }),
        SEQUENCE_SUCCESS);
    // Setting MMS_PT is refused, which makes the command end in SEQUENCE_ERROR.
    ASSERT_EQ(run([](auto& m) { return m.start_set_variable(station_variables::MMS_PT, 1, 0); }),
              SEQUENCE_ERROR);
    EXPECT_TRUE(log.mentions("module resource : terminated SEQUENCE_SUCCESS"));
    EXPECT_TRUE(log.mentions("ERROR : module resource : terminated SEQUENCE_ERROR"));
    // After both commands the GTP socket is back in CLOSED.
    EXPECT_EQ(module.gtp_socket().get_state(), Tmscp_ccpSocket::CLOSED);
}

TEST_F(Module_loopback, a_stop_with_a_request_unanswered_still_switches_acquisitions_back_on) {
    station.state().flash.assign(100, 7);
    station.state().set_variable(sv::ACQ_ENABLE, 1, false);
    // Stop as the station gets the MMS_PT read: the clean-up must wait for that answer.
    station.to_station = [this](Tmlp_message& m) {
        // The stop is requested from inside the filter, while the MMS_PT read is on its way to the
        // station. The frame still passes, so the answer the clean-up waits for does arrive.
        if (m.protocol() == MLP_PROTOCOL_GTP && m.frame[4] == gtp::VARGET && m.frame[6] == 16)
            module.request_stop(&h.recorder);
        return true;
    };
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_CANCELLED);
    // The command ends as SEQUENCE_CANCELLED, yet ACQ_ENABLE is back at 1 and no download file was
    // named.
    EXPECT_EQ(station_variable(sv::ACQ_ENABLE), 1u);
    EXPECT_TRUE(module.download_file_name().empty()); // the transfer never started
}

TEST_F(Module_loopback, a_refused_health_acquisition_restores_acquisitions_and_hides_the_wait) {
    Tcall_display display;
    module.set_display(&display);
    station.state().set_variable(sv::ACQ_ENABLE, 1, false);
    // Only answers to CONTROL requests become refusals, so the health command fails at its
    // acquisition step.
    refuse_gtp([](const Tmlp_message& r) { return r.frame[4] == gtp::CONTROL; });
    ASSERT_EQ(run([](auto& m) { return m.start_health(2); }), SEQUENCE_ERROR);
    EXPECT_EQ(station_variable(sv::ACQ_ENABLE), 1u);
    // The wait text is shown and hidden, but no progress hide follows, because no transfer was
    // started.
    EXPECT_EQ(display.calls,
              (std::vector<std::string>{
                  "show Please wait while making acquisitions. This can be long (>1min)", "hide"}));
    // No transfer was started: no result file, none named.
    EXPECT_TRUE(dir.files("download_", "bin").empty());
    EXPECT_TRUE(module.download_file_name().empty());
}
