/*
 * Drives the module's get-status command against a loopback station that the fixture fills, then
 * checks the XML status file, the hex status text and the module view it leaves. Each test starts
 * with every view item requested and none known, then changes one thing: no requests, no log path,
 * a refused read, a short answer, an unusable folder, a command already running, or a stop
 * request. Results are read back from the file line by line and from the GTP requests the station
 * received.
 */
#include "module_fixture.h"

#include "link/ccp_codes.h"
#include "simulator/station_state.h"
#include "station/module_codes.h"

using namespace module_codes;
namespace sv = station_variables;

namespace {

class Status : public Module_loopback {
protected:
    // The station clock is fixed at T0 while the module's clock returns T0 - 1000, so the TIME
    // read gives the clock offset of 1000 checked below; ACQ_NEXT, GSM_NEXT and GSM_NEXT_OFF are
    // 600, 3600 and 4500 s after T0.
    Status() {
        station.fixed_time = T0;
        auto& s = station.state();
        s.set_variable(sv::TIME, T0, false);
        s.set_variable(sv::ACQ_NEXT, T0 + 600, false);
        s.set_variable(sv::GSM_NEXT, T0 + 3600, false);
        s.set_variable(sv::GSM_NEXT_OFF, T0 + 4500, false);
        s.set_variable(sv::NEXT_DOWNLOAD_ADDRESS, 128, false);
        s.set_variable(sv::ACQ_COUNTER, 1, false);
        s.set_variable(sv::GSM_COUNTER, 3, false);
        s.acq_number = 2;
        s.gsm_number = 4;
        s.fast_mode = true;
        s.flash.assign(300, 0x11);
        // The 0x5A stored here is the NVFLAGS value the full status expects: 90 in the file and
        // 0x5A in the view.
        s.eeprom[255] = 0x5A;
        module.set_clock([] { return T0 - 1000; });
        module.set_option("timestamp", std::to_string(T0).c_str());
        module.set_option("station_id", "1000");
        module.set_option("log_path", (dir.path() / "status").string().c_str());
        module.set_option("create_status_file", "true");
        // Every test starts from a full set of requests and nothing known, unless it narrows the
        // requests itself.
        module.view.clear_known();
        module.view.set_requested(true);
    }

    // The folder comes from log_path; the name is the station id padded to eight digits and T0 as
    // year, month, day, hour, minute and second in UTC.
    std::string status_file() const {
        return (dir.path() / "status" / "getstatus_00001000_20160620140509.xml").string();
    }
};

} // namespace

TEST_F(Status, reads_every_requested_item_into_file_view_and_status_text) {
    ASSERT_EQ(run([](auto& m) { return m.start_get_status(); }), SEQUENCE_SUCCESS);

    const std::vector<std::string> expected = {
        "<?xml version='1.0' encoding='utf-8' ?>",
        "<GET_STATUS timestamp=\"1466431509\" year=\"2016\" month=\"06\" day=\"20\" hour=\"14\" "
        "minute=\"05\" seconds=\"09\" station_id=\"1000\">",
        "\t<VARIABLE name=\"TIME\" value=\"1466431509\" value_text=\"Mon 2016-06-20 14:05:09 "
        "GMT+00:00\"/>",
        "\t<VARIABLE name=\"STATION_ID\" value=\"1000\"/>",
        "\t<VARIABLE name=\"SYSTEM_INFO\" value=\"x21430005\" acq_number=\"2\"   acq_counter=\"1\" "
        " gsm_number=\"4\"   gsm_counter=\"3\"  acq_enabled=\"on\" mode=\"fast\"/>",
        "\t<VARIABLE name=\"ACQ_ENABLE\" value=\"1\"/>",
        "\t<VARIABLE name=\"ACQ_MODE_FAST\" value=\"1\"/>",
        "\t<VARIABLE name=\"ACQ_NEXT\" value=\"1466432109\" value_text=\"Mon 2016-06-20 14:15:09 "
        "GMT+00:00\"/>",
        "\t<VARIABLE name=\"ACQ_INTERVAL0\" value=\"600\"/>",
        "\t<VARIABLE name=\"ACQ_INTERVAL1\" value=\"3600\"/>",
        "\t<VARIABLE name=\"MMS_PT\" value=\"300\"/>",
        "\t<VARIABLE name=\"NEXT_DOWNLOAD_ADDRESS\" value=\"128\"/>",
        "\t<VARIABLE name=\"GSM_ENABLE\" value=\"1\"/>",
        "\t<VARIABLE name=\"GSM_INTERVAL\" value=\"86400\"/>",
        "\t<VARIABLE name=\"GSM_DURATION\" value=\"900\"/>",
        "\t<VARIABLE name=\"GSM_NEXT\" value=\"1466435109\" value_text=\"Mon 2016-06-20 15:05:09 "
        "GMT+00:00\"/>",
        "\t<VARIABLE name=\"GSM_NEXT_OFF\" value=\"1466436009\" value_text=\"Mon 2016-06-20 "
        "15:20:09 GMT+00:00\"/>",
        "\t<VARIABLE name=\"NVFLAGS\" value=\"90\"/>",
        "</GET_STATUS>",
    };
    EXPECT_EQ(split_lines(read_file(status_file())), expected);
    EXPECT_EQ(module.status_file_name(), status_file());

    // Each code is a two-digit tag followed by the value in eight hex digits. For example,
    // "8C0000012C" carries 300 for MMS_PT and "805767F815" carries T0.
    EXPECT_EQ(module.status_text().str(), "805767F815"
                                          "82000003E8"
                                          "9C5767FA6D"
                                          "8C0000012C"
                                          "8E00000080"
                                          "8D57680625"
                                          "8F576809A9");
    const auto& v = module.view;
    // Station time minus module clock: T0 - (T0 - 1000) = 1000.
    EXPECT_EQ(v.clock_offset, 1000);
    EXPECT_TRUE(v.time.known && v.station_id.known && v.system_info.known && v.nvflags.known);
    EXPECT_EQ(v.system_info.value, 0x21430005u);
    EXPECT_EQ(v.acq_mode_fast.value, 1);
    EXPECT_EQ(v.nvflags.value, 0x5A);
    EXPECT_EQ(v.mms_pt.value, 300u);
    EXPECT_FALSE(v.acq_last_block.known); // requested but not read by this command
    EXPECT_STREQ(module.get_option("station_id"), "1000");
}

TEST_F(Status, nothing_requested_still_reads_the_clock) {
    // With no item requested, TIME is still read, so the file holds only the declaration, the
    // opening tag, the TIME line and the closing tag.
    module.view.set_requested(false);
    ASSERT_EQ(run([](auto& m) { return m.start_get_status(); }), SEQUENCE_SUCCESS);
    const auto lines = split_lines(read_file(status_file()));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[2].find("name=\"TIME\""), std::string::npos);
    EXPECT_EQ(lines[3], "</GET_STATUS>");
    EXPECT_EQ(gtp_requests(0x54).size(), 1u);
    EXPECT_TRUE(gtp_requests(0x5B).empty());
    EXPECT_TRUE(gtp_requests(0x5A).empty());
}

TEST_F(Status, without_a_log_path_no_file_is_written_and_the_view_is_updated) {
    module.set_option("log_path", "");
    ASSERT_EQ(run([](auto& m) { return m.start_get_status(); }), SEQUENCE_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "status"));
    EXPECT_TRUE(module.view.gsm_next_off.known);
    EXPECT_TRUE(module.status_file_name().empty());
}

TEST_F(Status, a_refused_read_ends_in_error_and_closes_the_file_as_it_stands) {
    // Refuses the 0x54 read of variable 16, the read after ACQ_INTERVAL1; MMS_PT stays unknown
    // after it.
    refuse_gtp([](const Tmlp_message& r) { return r.frame[4] == 0x54 && r.frame[6] == 16; });
    ASSERT_EQ(run([](auto& m) { return m.start_get_status(); }), SEQUENCE_ERROR);
    const auto lines = split_lines(read_file(status_file()));
    // The lines written before the refusal, up to ACQ_INTERVAL1 at index 9, stay in the file, and
    // the closing tag is still added, which gives 11 lines.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_NE(lines[9].find("ACQ_INTERVAL1"), std::string::npos);
    EXPECT_EQ(lines[10], "</GET_STATUS>");
    EXPECT_TRUE(module.view.acq_interval1.known);
    EXPECT_FALSE(module.view.mms_pt.known);
    EXPECT_EQ(module.get_state(), 0);
}

TEST_F(Status, an_nvflags_answer_without_its_byte_is_reported_and_the_status_still_ends) {
    // The acquisition mode and NVFLAGS are the two answers with one data byte; NVFLAGS comes
    // second.
    int one_byte_answers = 0;
    // Counts GTP answers that have status OK and size 3. The second such answer is the NVFLAGS
    // one; it is cut to size 2 and sealed again, so it arrives without its data byte.
    station.from_station = [&](Tmlp_message& m) {
        if (m.protocol() == MLP_PROTOCOL_GTP && m.frame[4] == ccp::STATUS_OK && m.size() == 3 &&
            ++one_byte_answers == 2) {
            m.frame[MLP_SIZE] = 2;
            seal_message(m);
        }
        return true;
    };
    Tcaptured_log log;
    ASSERT_EQ(run([](auto& m) { return m.start_get_status(); }), SEQUENCE_SUCCESS);
    // The missing byte is logged and NVFLAGS stays unknown with no line in the file, yet the
    // command succeeds and keeps the mode it read.
    EXPECT_TRUE(log.mentions(" : NVFLAGS missing in the answer"));
    EXPECT_FALSE(module.view.nvflags.known);
    EXPECT_TRUE(module.view.acq_mode_fast.known);
    const auto lines = split_lines(read_file(status_file()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "</GET_STATUS>");
    EXPECT_EQ(lines[lines.size() - 2].find("NVFLAGS"), std::string::npos);
}

TEST_F(Status, a_status_file_that_cannot_be_created_ends_the_status_in_error) {
    // A plain file stands where the log folder must be created, so creating the status file fails
    // with the system's "Not a directory" text.
    write_file(dir.path() / "blocker", "a file where the folder should be");
    module.set_option("log_path", (dir.path() / "blocker").string().c_str());
    Tcaptured_log log;
    ASSERT_EQ(run([](auto& m) { return m.start_get_status(); }), SEQUENCE_ERROR);
    EXPECT_NE(module.status_file_error().text.find("Not a directory"), std::string::npos)
        << module.status_file_error().text;
    EXPECT_TRUE(module.status_file_name().empty());
    EXPECT_TRUE(module.view.nvflags.known); // the values were still read
    // The next command is not affected.
    module.set_option("log_path", (dir.path() / "logs").string().c_str());
    ASSERT_EQ(run([](auto& m) { return m.start_get_status(); }), SEQUENCE_SUCCESS);
    EXPECT_FALSE(module.status_file_error().failed());
}

TEST_F(Status, a_second_command_is_refused_while_one_runs) {
    // start_get_status returns false when the command is taken and true when it is refused, so
    // while this status runs, a download, a second status and control 3 are each refused.
    EXPECT_FALSE(module.start_get_status());
    EXPECT_TRUE(module.start_download());
    EXPECT_TRUE(module.start_get_status());
    EXPECT_TRUE(module.start_control(3, nullptr, 0));
    // The lambda starts nothing and returns false, as an accepted start does, so run only drives
    // the status already begun.
    EXPECT_EQ(run([](auto&) { return false; }), SEQUENCE_SUCCESS);
    EXPECT_TRUE(gtp_requests(0x5B).size() == 1); // only the mode read, no control 3
}

TEST_F(Status, a_stop_request_cancels_and_closes_the_file) {
    // Requests the stop from the outgoing-message hook, at the moment the 0x54 read of variable 1
    // is sent.
    station.to_station = [this](Tmlp_message& m) {
        if (m.protocol() == MLP_PROTOCOL_GTP && m.frame[4] == 0x54 && m.frame[6] == 1)
            module.request_stop(&h.recorder);
        return true;
    };
    // The stop ends the command as cancelled, but the file still gets its closing tag.
    ASSERT_EQ(run([](auto& m) { return m.start_get_status(); }), SEQUENCE_CANCELLED);
    const auto lines = split_lines(read_file(status_file()));
    EXPECT_EQ(lines.back(), "</GET_STATUS>");
}
