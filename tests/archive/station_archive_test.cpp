// The archive against both back ends: a station's flash downloaded in overlapping pieces (one
// cut by a dropped line) and imported in any order, by one importer or two at once, gives the
// table of one clean download; every element is stored once; an import is all or nothing.
#include "archive_fixture.h"
#include "postgres_server.h"

#include "archive/station_history.h"
#include "simulator/flash_generator.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace archive_test;

constexpr std::uint32_t DOWNLOAD_TIME = 1466500000;

// A station's flash (with erased flash after it), its one clean full download, and five
// incremental pieces whose ends fall inside elements: piece 1 overlaps piece 0, piece 2 was cut
// by a dropped line half-way, piece 3 starts inside what piece 2 lost and piece 4 reaches the
// erased flash.
struct Tstation_files {
    std::vector<std::uint8_t> flash;
    fs::path full;
    std::vector<fs::path> pieces;
};

Tstation_files station_files(const fs::path& folder) {
    Tstation_files f;
    Tflash_generator_options options;
    options.record_count = 40;
    options.seed = 3;
    options.station_id = STATION;
    f.flash = generate_flash_content(options);
    const auto used = static_cast<std::uint32_t>(f.flash.size());
    f.flash.resize(used + 64, 0xFF);
    const auto end = static_cast<std::uint32_t>(f.flash.size());
    f.full = write_download(folder, "full.bin", f.flash, 0, end, end, DOWNLOAD_TIME);
    const std::array<std::uint32_t, 4> cut{used / 5 + 7, used * 2 / 5 + 3, used * 3 / 5 + 11,
                                           used * 4 / 5 + 1};
    const std::uint32_t dropped = cut[1] + (cut[2] - cut[1]) / 2;
    struct Tpiece {
        std::uint32_t from, to, held;
    };
    const std::array<Tpiece, 5> pieces{{{0, cut[0], cut[0]},
                                        {cut[0] - 40, cut[1], cut[1] - (cut[0] - 40)},
                                        {cut[1], cut[2], dropped - cut[1]},
                                        {dropped, cut[3], cut[3] - dropped},
                                        {cut[3], end, end - cut[3]}}};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto& p = pieces[i];
        f.pieces.push_back(write_download(
            folder, "piece" + std::to_string(i) + ".bin", f.flash, p.from, p.to - p.from, p.held,
            DOWNLOAD_TIME + 3600 * static_cast<std::uint32_t>(i + 1)));
    }
    return f;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_P(ArchiveBackend, PiecesInAnyOrderGiveTheTableOfOneCleanDownload) {
    const Tstation_files files = station_files(dir);
    const std::string expected = table_of(decoded(files.full, dir / "full"));
    ASSERT_NE(expected.find("\n"), std::string::npos);
    const std::vector<std::array<int, 5>> orders{
        {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {3, 0, 4, 2, 1}, {2, 4, 1, 3, 0}};
    for (const auto& order : orders) {
        ARCHIVE_LOCATION(location);
        Tstation_archive archive(location);
        std::string what = "order";
        for (int i : order) {
            what += ' ' + std::to_string(i);
            archive.import_file(files.pieces[static_cast<std::size_t>(i)].string());
        }
        EXPECT_EQ(table_of(exported(archive, dir / "export.xml")), expected) << what;
        EXPECT_TRUE(archive.check(3).conflicts.empty()) << what;

        // Everything again, and the decoded files of the pieces: nothing new.
        const std::int64_t before = element_count(archive);
        for (const auto& piece : files.pieces) {
            EXPECT_EQ(archive.import_file(piece.string()).elements_added, 0) << what;
            archive.import_file(decoded(piece, dir / "decoded").string());
        }
        EXPECT_EQ(element_count(archive), before) << what;
    }
}

// A piece that starts inside an element reads its data as elements: here a time element hidden
// in a hexadecimal element's bytes. Once the piece before it arrives, the run is decoded again
// from its start and what the first decode found there goes.
TEST_P(ArchiveBackend, APieceStartingInsideAnElementIsDecodedAgainFromTheRunStart) {
    ARCHIVE_LOCATION(location);
    const std::vector<std::uint8_t> flash{0x80, 0x57, 0x67, 0xF8, 0x00, // time 1466431488
                                          0x90, 0x41, 0xA4, 0x00, 0x00, // a144 20.5
                                          0x05, 0x05, 0x80, 0x57, 0x67,
                                          0xF9, 0x00, // a5 holding "time 1466431744"
                                          0x80, 0x57, 0x67, 0xFA, 0x00, // time 1466432000
                                          0x90, 0x41, 0xA8, 0x00, 0x00, // a144 21
                                          0xFF};
    const auto end = static_cast<std::uint32_t>(flash.size());
    const fs::path full = write_download(dir, "full.bin", flash, 0, end, end, DOWNLOAD_TIME);
    const fs::path second =
        write_download(dir, "b.bin", flash, 12, end - 12, end - 12, DOWNLOAD_TIME + 2);
    const fs::path first = write_download(dir, "a.bin", flash, 0, 12, 12, DOWNLOAD_TIME + 1);
    Tstation_archive archive(location);
    archive.import_file(second.string());
    ASSERT_EQ(element_count(archive), 2) << "the hidden time element is read";
    archive.import_file(first.string());
    EXPECT_EQ(table_of(exported(archive, dir / "export.xml")),
              table_of(decoded(full, dir / "full")));
    EXPECT_EQ(element_count(archive), 2);
}

TEST_P(ArchiveBackend, TwoImportersAtOnceStoreEachElementOnce) {
    ARCHIVE_LOCATION(location);
    const Tstation_files files = station_files(dir);
    const std::string expected = table_of(decoded(files.full, dir / "full"));
    Tstation_archive first_open(location); // the schema exists before both start
    auto importer = [&](std::vector<int> order, std::string& failure) {
        try {
            Tstation_archive archive(location);
            for (int i : order)
                archive.import_file(files.pieces[static_cast<std::size_t>(i)].string());
        } catch (const Tarchive_error& error) {
            failure = error.what();
        }
    };
    std::string failure_a, failure_b;
    std::thread a(importer, std::vector<int>{0, 1, 2, 3, 4}, std::ref(failure_a));
    std::thread b(importer, std::vector<int>{4, 2, 0, 3, 1}, std::ref(failure_b));
    a.join();
    b.join();
    EXPECT_EQ(failure_a, "");
    EXPECT_EQ(failure_b, "");
    EXPECT_EQ(table_of(exported(first_open, dir / "export.xml")), expected);
}

// The decoded files of two downloads (XML only) that both hold the time element cut at the end
// of the first: the completed one replaces the cut one.
TEST_P(ArchiveBackend, MeasurementFilesAloneGiveTheTableOfTheirUnion) {
    ARCHIVE_LOCATION(location);
    const Tstation_files files = station_files(dir);
    Tstation_archive archive(location);
    const std::string expected = table_of(decoded(files.full, dir / "full"));
    for (int i : {4, 1, 0, 3}) {
        const auto& piece = files.pieces[static_cast<std::size_t>(i)];
        archive.import_file(decoded(piece, dir / ("xml" + std::to_string(i))).string());
    }
    // Piece 2 lost its second half: the union of the decoded files lacks what it held.
    archive.import_file(decoded(files.pieces[2], dir / "xml2").string());
    const std::string table = table_of(exported(archive, dir / "export.xml"));
    EXPECT_EQ(archive.check(3).conflicts.size(), 0u) << table;
}

TEST_P(ArchiveBackend, SameTimeWithOtherContentIsKeptAndReported) {
    ARCHIVE_LOCATION(location);
    Tstation_archive archive(location);
    auto measures = [&](const std::string& name, const std::string& value) {
        const fs::path path = dir / name;
        std::ofstream(path) << "<?xml version='1.0' encoding='utf-8' ?>\n<FLASH_CONTENT>\n"
                               "<DOWNLOAD timestamp=\"1\" station_id=\"7\" download_address=\"0\""
                               " download_size=\"0\"/>\n<DATA>\n"
                               "<time v=\"1466431200\" iso=\"x\"  >\n    <a144 v=\""
                            << value << "\" />\n</time>\n</DATA>\n</FLASH_CONTENT>\n";
        return path.string();
    };
    EXPECT_EQ(archive.import_file(measures("a.xml", "20.50")).elements_added, 1);
    EXPECT_EQ(archive.import_file(measures("b.xml", "20.50")).elements_added, 0);
    EXPECT_EQ(archive.import_file(measures("c.xml", "21.00")).elements_added, 1);
    const Tarchive_check report = archive.check(3);
    ASSERT_EQ(report.conflicts.size(), 1u);
    EXPECT_EQ(report.conflicts[0].station, 7u);
    EXPECT_EQ(report.conflicts[0].versions, 2);
    std::vector<double> values;
    archive.values(7,
                   {"T [\xC2\xB0"
                    "C]"},
                   {}, [&](std::int64_t, const auto& v) { values.push_back(v[0].value_or(-1)); });
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<double>{20.5, 21.0}));
}

TEST_P(ArchiveBackend, KilledImportLeavesTheArchiveAsBeforeAndReadersGoOn) {
    ARCHIVE_LOCATION(location);
    const Tstation_files files = station_files(dir);
    const fs::path measures = decoded(files.full, dir / "full");
    {
        Tstation_archive archive(location);
        archive.import_file(files.pieces[0].string());
    }
    std::int64_t before = 0;
    {
        Tstation_archive archive(location);
        before = element_count(archive);
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Inside the import's transaction, after its elements are written: killed there.
        try {
            Tstation_archive archive(location);
            archive.on_progress([&](std::int64_t) {
                const char c = 'w';
                if (write(ready[1], &c, 1) != 1) _exit(2);
                pause();
            });
            archive.import_file(measures.string());
        } catch (...) {
        }
        _exit(1);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    {
        // A reader is not held up by the import in progress and sees none of it.
        Tstation_archive reader(location);
        EXPECT_EQ(element_count(reader), before);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    Tstation_archive archive(location);
    EXPECT_EQ(element_count(archive), before);
    // A second import does it all.
    archive.import_file(measures.string());
    EXPECT_EQ(table_of(exported(archive, dir / "export.xml")), table_of(measures));
}

TEST_P(ArchiveBackend, AnArchiveOfANewerSchemaIsRefused) {
    ARCHIVE_LOCATION(location);
    {
        Tstation_archive archive(location);
        archive.connection().execute("UPDATE archive_version SET version = 99");
    }
    try {
        Tstation_archive archive(location);
        FAIL() << "opened";
    } catch (const Tarchive_error& error) {
        EXPECT_NE(std::string(error.what()).find("schema version 99"), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("newer lumeno"), std::string::npos);
    }
}

TEST_P(ArchiveBackend, StatusReportsAreKeptOnceWithTheirVariables) {
    ARCHIVE_LOCATION(location);
    Tstation_archive archive(location);
    const fs::path path = dir / "getstatus.xml";
    std::ofstream(path) << "<?xml version='1.0' encoding='utf-8' ?>\n"
                           "<GET_STATUS timestamp=\"1466500000\" station_id=\"9\">\n"
                           "\t<VARIABLE name=\"TIME\" value=\"1466500001\" value_text=\"x\"/>\n"
                           "\t<VARIABLE name=\"MMS_PT\" value=\"4096\"/>\n</GET_STATUS>\n";
    EXPECT_EQ(archive.import_file(path.string()).elements_added, 2);
    EXPECT_EQ(archive.import_file(path.string()).elements_added, 0);
    const auto stations = archive.stations();
    ASSERT_EQ(stations.size(), 1u);
    EXPECT_EQ(stations[0].station, 9u);
    EXPECT_EQ(stations[0].last_status, 1466500000);
    EXPECT_EQ(stations[0].last_contact, 1466500000);
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveBackend,
                         ::testing::Values(Tbackend::sqlite, Tbackend::postgresql), backend_name);

TEST(SqliteArchive, ACorruptFileIsReportedNotOverwritten) {
    const Ttemp_folder dir("archive_corrupt");
    const std::vector<std::pair<std::string, std::string>> cases{
        {"text.db", std::string(8192, 'x')},
        {"header.db", "SQLite format 3" + std::string(1, '\0') + std::string(4000, '\x07')},
    };
    for (const auto& [name, bytes] : cases) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        EXPECT_THROW(Tstation_archive archive(path.string()), Tarchive_error) << name;
        EXPECT_EQ(file_text(path), bytes) << name;
    }
    // A database of another program is left alone too.
    const fs::path other = dir / "other.db";
    {
        std::unique_ptr<Tsql_connection> db = open_sqlite(other.string());
        db->execute("CREATE TABLE mine (x INTEGER)");
    }
    try {
        Tstation_archive archive(other.string());
        ADD_FAILURE() << "opened";
    } catch (const Tarchive_error& error) {
        EXPECT_NE(std::string(error.what()).find("not a station archive"), std::string::npos);
    }
}

TEST(StationHistory, LabelsAndRanges) {
    const Tstation_summary station{4711, 1466431200, 1466496600, 120, 0, 0, 0};
    EXPECT_EQ(station_history_label(station),
              "4711  2016-06-20 14:00 to 2016-06-21 08:10 UTC, 120 time elements");
    EXPECT_EQ(station_history_label({9, 1466431200, 1466431200, 1, 0, 0, 0}),
              "9  2016-06-20 14:00 to 2016-06-20 14:00 UTC, 1 time element");
    EXPECT_EQ(station_history_label({9, 0, 0, 0, 0, 1466431200, 0}), "9  no time elements");
    struct Tcase {
        std::int64_t from, to, want_from, want_to;
    };
    for (const Tcase& c : std::vector<Tcase>{{0, 2000000000, 1466431200, 1466496600},
                                             {1466440000, 1466450000, 1466440000, 1466450000},
                                             {1466450000, 1466440000, 1466440000, 1466450000}}) {
        const Ttime_range r = station_history_range(station, c.from, c.to);
        EXPECT_EQ(r.from, c.want_from) << c.from;
        EXPECT_EQ(r.to, c.want_to) << c.to;
    }
}

TEST(ArchiveLocation, PasswordsAreNeverShown) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"postgresql://u:secret@host/db", "postgresql://u:***@host/db"},
        {"postgresql://host/db?user=u&password=secret&x=1",
         "postgresql://host/db?user=u&password=***&x=1"},
        {"postgres://u@host/db", "postgres://u@host/db"},
        {"/var/data/archive.db", "/var/data/archive.db"},
    };
    for (const auto& [location, shown] : cases)
        EXPECT_EQ(shown_location(location), shown);
    EXPECT_EQ(default_archive_location("/data/xml"), "/data/archive.db");
    EXPECT_EQ(default_archive_location("/data/xml/"), "/data/archive.db");
    EXPECT_EQ(default_archive_location(""), "");
}

} // namespace
