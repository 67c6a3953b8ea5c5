/*
 * Runs the module's flash download against the loopback station fixture and checks the result file
 * byte for byte. Each test sets options, runs one or more sequences through run(), then compares
 * the written file with an expected header plus the matching slice of the simulated flash. The
 * expected header is built from the module's own status text. The fixture fills the station with a
 * 600-byte pattern, so every expected address and size below is worked out from that length.
 * Incremental downloads read and move the station's NEXT_DOWNLOAD_ADDRESS, and several tests check
 * where it ends up after a success, a stop or a failed write.
 */
#include "module_fixture.h"

#include "support/file_size_limit.h"

#include "simulator/station_state.h"
#include "station/download_manager.h"
#include "station/module_codes.h"

using namespace module_codes;
namespace sv = station_variables;
namespace fs = std::filesystem;

namespace {

// Deterministic flash content: byte i is (i*13+7) cut to 8 bits, so i=0 gives 7 and i=20 gives
// 267-256=11; a slice read from an offset that is wrong by anything other than a multiple of 256
// compares unequal.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 13 + 7);
    return v;
}

class Download : public Module_loopback {
protected:
    Download() {
        // These 600 bytes set every expected size in the tests; for example, start 100 leaves 500.
        station.state().flash = pattern(600);
        // A fixed timestamp lets result_file() predict the dated name, and com_port sets the
        // temporary file name tmp_dev_ttyUSB0.bin.
        module.set_option("timestamp", std::to_string(T0).c_str());
        module.set_option("com_port", "/dev/ttyUSB0");
        module.set_option("download_protocol", "slow_btp"); // no 2-second waits per block
    }
    // Builds the expected result path for a station id: %08u zero-pads, so 1000 becomes 00001000;
    // the date part is a literal that must stay in step with T0.
    fs::path result_file(std::uint32_t id = 1000) const {
        char name[64];
        std::snprintf(name, sizeof name, "download_%08u_20160620140509.bin", id);
        return dir.path() / "bin" / name;
    }
    // The header of a file holding size bytes from start; note is what the status text adds
    // when the transfer did not complete.
    std::string header(std::int32_t start, std::uint32_t size, const std::string& note = "") const {
        module_files::Tdownload_header h;
        h.timestamp = T0;
        h.station_id = 1000;
        h.download_start = start;
        h.download_size = size;
        // The status text is read from the module when header() is called, so it must be called
        // after the run whose file it describes.
        h.status = module.status_text().str() + note;
        return module_files::download_header_line(h);
    }
    // Returns bytes [from, from+n) of the simulated flash as a string, for direct comparison with
    // file contents; from+n must not exceed the flash size.
    std::string flash_bytes(std::size_t from, std::size_t n) {
        const auto& f = station.state().flash;
        return std::string(f.begin() + static_cast<std::ptrdiff_t>(from),
                           f.begin() + static_cast<std::ptrdiff_t>(from + n));
    }
};

} // namespace

TEST_F(Download, whole_flash_from_an_address_into_the_result_file) {
    module.set_option("download_start", "100");
    // With only a start given, the size becomes the rest of the flash: 600 - 100 = 500.
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(module.effective_download_size(), 500u);
    EXPECT_EQ(std::string(module.get_option("download_file_name")), result_file().string());
    EXPECT_EQ(read_file(result_file()), header(100, 500) + flash_bytes(100, 500));
    // The temporary file name comes from the com port, with its slashes turned into underscores.
    EXPECT_EQ(std::string(module.get_option("download_tmp_file_name")),
              (dir.path() / "bin" / "tmp_dev_ttyUSB0.bin").string());
    // Acquisitions are switched on at the end, whatever they were.
    EXPECT_EQ(station_variable(sv::ACQ_ENABLE), 1u);
    EXPECT_EQ(module.status_text().str(), "82000003E88C00000258");
}

// The header's status text is what this download read from this station (its STATION_ID),
// however many commands ran before it in the session.
TEST_F(Download, the_status_text_does_not_grow_over_a_session) {
    module.set_option("download_start", "100");
    module.set_option("download_size", "500");
    // A status read first, then alternating health and download runs, so any text carried over
    // from earlier commands would show in the later headers.
    ASSERT_EQ(run([](auto& m) { return m.start_get_status(); }), SEQUENCE_SUCCESS);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(run([](auto& m) { return m.start_health(2); }), SEQUENCE_SUCCESS);
        ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
        EXPECT_EQ(module.status_text().str(), "82000003E8");
        const std::string written = read_file(module.get_option("download_file_name"));
        // The header line closes with "/>", so everything up to its first '>' is exactly the
        // header, compared here without the flash bytes.
        EXPECT_EQ(written.substr(0, written.find('>') + 1), header(100, 500));
    }
}

TEST_F(Download, size_zero_with_the_pointer_below_the_start_gives_a_header_only_file) {
    module.set_option("download_start", "1000");
    // Start 1000 is past the 600 bytes of flash, so nothing is read and the size is 0.
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(module.effective_download_size(), 0u);
    EXPECT_EQ(read_file(result_file()), header(1000, 0));
}

TEST_F(Download, incremental_continues_from_and_advances_the_next_address) {
    station.state().set_variable(sv::NEXT_DOWNLOAD_ADDRESS, 250, false);
    module.set_option("download_incremental", "true");
    module.set_option("download_start", "0");
    // Incremental mode ignores download_start 0 and begins at the stored 250, reads 600 - 250 =
    // 350 bytes, then stores 250 + 350 = 600.
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(module.effective_download_start(), 250);
    EXPECT_EQ(station_variable(sv::NEXT_DOWNLOAD_ADDRESS), 600u);
    EXPECT_EQ(read_file(result_file()), header(250, 350) + flash_bytes(250, 350));
}

TEST_F(Download, start_minus_one_means_continue_from_the_next_address) {
    station.state().set_variable(sv::NEXT_DOWNLOAD_ADDRESS, 590, false);
    // No download_start is set, so the default start applies; the test expects it to take the next
    // address 590, and size 10 ends exactly at the flash end.
    module.set_option("download_size", "10");
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(read_file(result_file()), header(590, 10) + flash_bytes(590, 10));
    EXPECT_EQ(station_variable(sv::NEXT_DOWNLOAD_ADDRESS), 590u); // not incremental
}

TEST_F(Download, a_given_size_with_incremental_advances_by_what_was_read) {
    module.set_option("download_incremental", "true");
    module.set_option("download_size", "40");
    // No next address is seeded, so the expected 40 is the fixture's initial value plus the 40
    // bytes read.
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(station_variable(sv::NEXT_DOWNLOAD_ADDRESS), 40u);
}

TEST_F(Download, without_dump_no_result_file_is_written) {
    module.set_option("dump_downloaded_file", "false");
    module.set_option("download_start", "0");
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    EXPECT_FALSE(fs::exists(result_file()));
    // Even without a result file, the temporary file holds all 600 bytes read from address 0.
    EXPECT_EQ(read_file(dir.path() / "bin" / "tmp_dev_ttyUSB0.bin"), flash_bytes(0, 600));
}

TEST_F(Download, a_stop_during_the_transfer_still_writes_what_arrived) {
    module.set_option("download_start", "0");
    int data_frames = 0;
    // Counts the BTP frames coming from the station and asks for a stop on the fifth, so the
    // transfer is cut partway; returning true lets each frame through.
    station.from_station = [&](Tmlp_message& m) {
        if (m.protocol() == MLP_PROTOCOL_BTP && ++data_frames == 5)
            module.request_stop(&h.recorder);
        return true;
    };
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_CANCELLED);
    const std::string content = read_file(result_file());
    const std::string tmp = read_file(dir.path() / "bin" / "tmp_dev_ttyUSB0.bin");
    ASSERT_GT(tmp.size(), 0u);
    // These bounds show the stop landed mid-transfer, neither before any data nor after the last
    // block.
    ASSERT_LT(tmp.size(), 600u);
    // The header tells the bytes present, not the range asked for.
    const auto n = static_cast<std::uint32_t>(tmp.size());
    // The expected header has start 0 and the size n actually kept, with the stop note naming n
    // and the 600 bytes asked for.
    const std::string head = header(0, n, " stopped after " + std::to_string(n) + " of 600 bytes");
    ASSERT_EQ(content, head + tmp);
    EXPECT_EQ(tmp, flash_bytes(0, n));
    EXPECT_EQ(station_variable(sv::ACQ_ENABLE), 1u); // restored through the clean-up step
}

TEST_F(Download, a_result_file_that_cannot_be_written_fails_and_keeps_the_next_address) {
    station.state().set_variable(sv::NEXT_DOWNLOAD_ADDRESS, 250, false);
    module.set_option("download_incremental", "true");
    const fs::path tmp = dir.path() / "bin" / "tmp_dev_ttyUSB0.bin";
    {
        // Room for the 350 bytes of the temporary file, not for the result file as well.
        const Tfile_size_limit full(400);
        // The size limit holds only inside this block; its destructor lifts it before the second
        // run. The header plus 350 bytes exceeds 400, so the result file cannot be written.
        ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_ERROR);
    }
    // After the failed write, the next address is not advanced and the module reports no file
    // name.
    EXPECT_EQ(station_variable(sv::NEXT_DOWNLOAD_ADDRESS), 250u);
    EXPECT_EQ(module.download_file_name(), "");
    EXPECT_NE(module.download_file_error().text.find("File too large"), std::string::npos)
        << module.download_file_error().text;
    EXPECT_EQ(read_file(tmp), flash_bytes(250, 350)); // the bytes stay
    EXPECT_FALSE(fs::exists(result_file()));

    // The next incremental download collects the same bytes.
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    // With the limit gone, the same start 250 and size 350 are read again and the address reaches
    // 600.
    EXPECT_EQ(read_file(result_file()), header(250, 350) + flash_bytes(250, 350));
    EXPECT_EQ(station_variable(sv::NEXT_DOWNLOAD_ADDRESS), 600u);
    EXPECT_FALSE(module.download_file_error().failed());
}

TEST_F(Download, a_stopped_incremental_download_moves_the_next_address_to_the_end_of_what_it_kept) {
    station.state().set_variable(sv::NEXT_DOWNLOAD_ADDRESS, 100, false);
    module.set_option("download_incremental", "true");
    int data_frames = 0;
    station.from_station = [&](Tmlp_message& m) {
        if (m.protocol() == MLP_PROTOCOL_BTP && ++data_frames == 5)
            module.request_stop(&h.recorder);
        return true;
    };
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_CANCELLED);
    const std::string first = read_file(module.download_file_name());
    const std::string kept = read_file(dir.path() / "bin" / "tmp_dev_ttyUSB0.bin");
    ASSERT_GT(kept.size(), 0u);
    ASSERT_LT(kept.size(), 500u);
    // The address advances by exactly the kept bytes (100 + 200 if 200 arrived), and the first
    // file's header records the same value.
    EXPECT_EQ(station_variable(sv::NEXT_DOWNLOAD_ADDRESS), 100u + kept.size());
    EXPECT_NE(first.find("next_download_address=\"" + std::to_string(100 + kept.size()) + "\""),
              std::string::npos);

    // The next one goes on exactly there: together they are the flash from 100 on.
    station.from_station = {};
    // Clearing the hook lets the second run finish, and a new timestamp gives it its own dated
    // file name.
    module.set_option("timestamp", std::to_string(T0 + 1).c_str());
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    const std::string second = read_file(module.download_file_name());
    // Skips the header through its closing "/>" to leave only the data bytes.
    const std::string rest = second.substr(second.find("/>") + 2);
    // The kept bytes plus this run's bytes must equal flash 100 to 599, with no gap or overlap.
    EXPECT_EQ(kept + rest, flash_bytes(100, 500));
    EXPECT_EQ(station_variable(sv::NEXT_DOWNLOAD_ADDRESS), 600u);
}

TEST_F(Download, an_existing_result_file_is_kept_and_the_new_one_gets_a_suffix) {
    module.set_option("download_start", "0");
    // Creates the bin folder so the earlier file can occupy the expected name before the run.
    fs::create_directories(result_file().parent_path());
    write_file(result_file(), "earlier");
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(read_file(result_file()), "earlier");
    fs::path suffixed = result_file();
    // The expected name after a collision is the stem plus _1, keeping .bin.
    suffixed.replace_filename(result_file().stem().string() + "_1.bin");
    EXPECT_EQ(module.download_file_name(), suffixed.string());
    EXPECT_EQ(std::string(module.get_option("download_file_name")), suffixed.string());
    // The new file starts with the header tag, the 9 characters of "<DOWNLOAD".
    EXPECT_EQ(read_file(suffixed).substr(0, 9), "<DOWNLOAD");
}

TEST_F(Download, health_runs_an_acquisition_and_downloads_the_new_data) {
    // Acquisitions start disabled, so the final check proves the saved value is put back rather
    // than forced to 1.
    station.state().set_variable(sv::ACQ_ENABLE, 0, false);
    const std::size_t before = station.state().flash.size();
    ASSERT_EQ(run([](auto& m) { return m.start_health(2); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(station.state().controls_performed, std::vector<std::uint8_t>{66});
    // The new data is whatever the acquisition appended, so the expected header starts at the old
    // flash end and covers only the added bytes.
    const std::size_t added = station.state().flash.size() - before;
    ASSERT_GT(added, 0u);
    EXPECT_EQ(read_file(result_file()),
              header(static_cast<std::int32_t>(before), static_cast<std::uint32_t>(added)) +
                  flash_bytes(before, added));
    EXPECT_EQ(station_variable(sv::ACQ_ENABLE), 0u); // the saved value comes back
}

TEST_F(Download, health_with_mode_below_two_uses_control_three) {
    ASSERT_EQ(run([](auto& m) { return m.start_health(1); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(station.state().controls_performed, std::vector<std::uint8_t>{3});
}

TEST_F(Download, health_without_new_data_downloads_nothing) {
    // The acquisition adds no bytes, so the download starts and ends at 600 with size 0.
    station.state().acquisition_record = [](std::uint32_t) { return std::vector<std::uint8_t>{}; };
    ASSERT_EQ(run([](auto& m) { return m.start_health(2); }), SEQUENCE_SUCCESS);
    EXPECT_EQ(module.effective_download_size(), 0u);
    EXPECT_EQ(read_file(result_file()), header(600, 0));
}

TEST_F(Download, the_block_transfer_mode_also_completes) {
    module.set_option("download_protocol", "btp");
    module.set_option("download_start", "0");
    // This mode gets an explicit 8-second run limit, because slow_btp is the setting the fixture
    // chose to avoid waits between blocks.
    ASSERT_EQ(run([](auto& m) { return m.start_download(); }, std::chrono::seconds(8)),
              SEQUENCE_SUCCESS);
    EXPECT_EQ(read_file(result_file()), header(0, 600) + flash_bytes(0, 600));
}
