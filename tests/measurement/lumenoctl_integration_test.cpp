// lumenoctl decode, table and ppb as a user runs them: outputs byte for byte against the fixtures
// in tests/data, messages on standard error and the exit codes (0 done, 1 failed, 2 usage).
#include "apps/ctl_process.h"
#include "measurement/measurement_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace test_support;

namespace {

// LUMENO_TEST_DATA must expand to a string literal, because it is joined to "/measurement/" by
// literal concatenation.
const std::string DATA = LUMENO_TEST_DATA "/measurement/";
// This file is the reference that the decode test compares byte for byte, and the input of most
// table tests.
const std::string EVERY_KIND = DATA + "every_kind.xml";

Tctl_result lumenoctl(const std::vector<std::string>& args) {
    // Each run gets a freshly made cli_run folder. The folder object is a temporary that lives
    // until the end of the return statement, so it outlasts run_lumenoctl.
    return run_lumenoctl(fresh_directory("cli_run").string(), args);
}

// Rows of tabular text: cells joined by tabs, each followed by a tab, rows ended by CR LF.
std::string tabular(const std::vector<std::vector<std::string>>& rows) {
    // Example: {{"a", "b"}, {}} gives "a\tb\t\r\n\r\n". A row of n empty cells gives n tabs and
    // then CR LF, which is the shape of the closing blank rows expected below.
    std::string text;
    for (const auto& row : rows) {
        for (const std::string& cell : row)
            text += cell + "\t";
        text += "\r\n";
    }
    return text;
}

// These are the first cells of the three rows of every_kind.xml under --zone gmt, ten minutes
// apart. They match the UNIX times 1466431200, 1466431800 and 1466432400 in the second column.
const std::string ROW1 = "Mon 2016-06-20 14:00:00 GMT+00:00";
const std::string ROW2 = "Mon 2016-06-20 14:10:00 GMT+00:00";
const std::string ROW3 = "Mon 2016-06-20 14:20:00 GMT+00:00";

} // namespace

TEST(LumenoctlDecode, EveryElementKindByteForByte) {
    const auto dir = fresh_directory("cli_decode");
    // The out subfolder is not made beforehand, so the path checked below shows that decode
    // creates it.
    const Tctl_result r = lumenoctl({"decode", DATA + "every_kind.bin", "--out", dir / "out"});
    // Written whole; the bytes after its end element are no record, and said to be left.
    EXPECT_EQ(r.status, 1) << r.err;
    // The message gives the decoded and leftover byte counts, so a change in record parsing shows
    // up here as a different number.
    EXPECT_NE(r.err.find("6 bytes after the first 1105 were not decoded"), std::string::npos)
        << r.err;
    const std::string path = (dir / "out" / "measures_00000042_20160620150509.xml").string();
    // Standard output carries exactly the written path and a newline, even though the run ends
    // with status 1.
    EXPECT_EQ(r.out, path + "\n");
    // EXPECT_TRUE on the comparison, rather than EXPECT_EQ, keeps a mismatch from printing both
    // whole files; the message gives the path to inspect instead.
    EXPECT_TRUE(read_file(path) == read_file(EVERY_KIND))
        << "decoded output differs from every_kind.xml: " << path;
}

TEST(LumenoctlDecode, FailuresAndUsage) {
    const auto dir = fresh_directory("cli_decode_bad");
    // A missing input must give status 1, print nothing on standard output, and report both the
    // general "cannot decode" line and the specific read error.
    const Tctl_result missing =
        lumenoctl({"decode", (dir / "nothing.bin").string(), "--out", dir.string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("cannot decode"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("ERROR : cannot read the flash content file"), std::string::npos)
        << missing.err;

    // A header cut off before its closing bracket is a failure of the input, not a usage error, so
    // the status is 1 rather than 2.
    write_file(dir / "no_header_end.bin", std::string("<DOWNLOAD timestamp=\"1\""));
    EXPECT_EQ(
        lumenoctl({"decode", (dir / "no_header_end.bin").string(), "--out", dir.string()}).status,
        1);

    // Each argument list is malformed in a different way: no file, --out without its value, an
    // unknown option, and a second file. All of them must give status 2 and the decode usage line.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"decode"},
                                                 {"decode", "a.bin", "--out"},
                                                 {"decode", "a.bin", "--bogus", "x"},
                                                 {"decode", "a.bin", "b.bin"}}) {
        const Tctl_result r = lumenoctl(args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_NE(r.err.find("usage: lumenoctl decode FILE [--out DIR]"), std::string::npos)
            << r.err;
    }
}

TEST(LumenoctlTable, DisplayTypeWithExtension) {
    // zdl-12 with the coder4 extension gives the 21 columns of the header row below, and --zone
    // gmt makes the first cells read GMT+00:00.
    const Tctl_result r = lumenoctl(
        {"table", EVERY_KIND, "--display", "zdl-12", "--extension", "coder4", "--zone", "gmt"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The 21 columns less the two timestamp cells leave 19 data cells, each "-" unless set below.
    const std::vector<std::string> none(19, "-");
    std::vector<std::string> second = {ROW2, "1466431800"};
    second.insert(second.end(), none.begin(), none.end());
    // Index 2 + 13 is header column 15, "CNT1 v", and 2 + 14 is "CNT1 SN".
    second[2 + 13] = "6"; // CNT1 v and SN of the a33 in the second time element
    second[2 + 14] = "10";
    std::vector<std::string> third = {ROW3, "1466432400", "-3.50"};
    // In the third row "-3.50" fills the first data cell, so one fewer "-" follows to keep 21
    // cells.
    third.insert(third.end(), none.begin() + 1, none.end());
    // The output ends with a row of 21 empty cells, printed as 21 tabs and then CR LF.
    EXPECT_EQ(
        r.out,
        tabular(
            {{"Timestamp", "Timestamp", "T [\u00b0C]", "Vbat [V]", "C166[#]", "C167[#]", "P168[#]",
              "P171[#]",   "C172[#]",   "P173[#]",     "C174[#]",  "P175[#]", "In",      "CNT0 v",
              "CNT0 SN",   "CNT1 v",    "CNT1 SN",     "CNT2 v",   "CNT2 SN", "CNT3 v",  "CNT3 SN"},
             // Negative meter indexes (a32, a34) are not unsigned decimals: "-".
             {ROW1,       "1466431200", "21.50",    "3.62", "1202",     "1203", "1204",
              "1205",     "1206",       "1207",     "1208", "1209",     "5",    "-",
              "60010000", "152344",     "60010001", "-",    "60010002", "7",    "60010003"},
             second,
             third,
             std::vector<std::string>(21, "")}));
}

TEST(LumenoctlDecode, HeaderValuesOutOfRangeAreNamed) {
    const auto dir = fresh_directory("cli_decode_range");
    // Each case is a header alone with no data after it, and its message must name the attribute
    // and its value as written. 4294967296 is one above 4294967295, the largest value the first
    // message allows, and "12x" fails because of its trailing characters.
    const struct {
        const char* header;
        const char* message;
    } cases[] = {
        {"<DOWNLOAD timestamp=\"1\" station_id=\"-5\"/>",
         "station_id=\"-5\" is not a number from 0 to 4294967295"},
        {"<DOWNLOAD download_size=\"4294967296\"/>",
         "download_size=\"4294967296\" is not a number"},
        {"<DOWNLOAD timestamp=\"12x\"/>", "timestamp=\"12x\" is not a number"},
    };
    // The same in.bin is rewritten on each pass; write_file truncates it, so no bytes of an
    // earlier case remain.
    for (const auto& c : cases) {
        write_file(dir / "in.bin", std::string(c.header));
        const Tctl_result r =
            lumenoctl({"decode", (dir / "in.bin").string(), "--out", (dir / "out").string()});
        EXPECT_EQ(r.status, 1) << c.header;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Not even the --out folder may exist, so a bad header must be reported before decode
        // creates any output.
        EXPECT_FALSE(std::filesystem::exists(dir / "out")) << c.header; // nothing written
    }
}

TEST(LumenoctlDecode, FileShorterThanItsHeaderSaysIsDecodedAndReported) {
    const auto dir = fresh_directory("cli_decode_short");
    // Two fixed elements (10 bytes) where the header promises 100.
    std::string file = "<DOWNLOAD timestamp=\"0\" station_id=\"7\" download_address=\"0\" "
                       "download_size=\"100\"/>";
    // The explicit length 10 is needed because these bytes hold zeros; building the string from
    // the literal alone would stop at the first one.
    file += std::string("\x81\x00\x00\x00\x01\x81\x00\x00\x00\x02", 10);
    write_file(dir / "in.bin", file);
    const Tctl_result r = lumenoctl({"decode", (dir / "in.bin").string(), "--out", dir.string()});
    // A short file still gives status 1, even though its records are written out.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("holds 10 of the 100 bytes its header promises"), std::string::npos)
        << r.err;
    // The tests' zone is one hour east of UTC.
    const std::string path = (dir / "measures_00000007_19700101010000.xml").string();
    // Station 7 appears as 00000007 and timestamp 0 as 19700101010000, which is midnight UTC on
    // 1970-01-01 shown one hour later in the tests' zone.
    EXPECT_EQ(r.out, path + "\n");
    // The closing tag shows that the file was finished, not cut off at the error.
    EXPECT_NE(read_file(path).find("</FLASH_CONTENT>"), std::string::npos);
}

TEST(LumenoctlTable, FilterThatDoesNotLoadSaysWhyAndWhere) {
    const auto dir = fresh_directory("cli_table_filter");
    write_file(dir / "filter.xml", std::string("<FILTER>\n<COLUMN element=\"a\">\n</FILTER>\n"));
    const Tctl_result r =
        lumenoctl({"table", EVERY_KIND, "--filter", (dir / "filter.xml").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot load the filter file"), std::string::npos) << r.err;
    // After the tool's own message, the parser's wording is passed through.
    EXPECT_NE(r.err.find("Start-end tags mismatch"), std::string::npos) << r.err;
    // The parser stops at the closing tag that does not match.
    EXPECT_NE(r.err.find("(line 3)"), std::string::npos) << r.err;
}

TEST(LumenoctlTable, LocalZoneAndColumnChoices) {
    // The tests' zone is one hour east of UTC: local times carry its offset.
    const Tctl_result local = lumenoctl({"table", EVERY_KIND, "--display", "all_off"});
    ASSERT_EQ(local.status, 0) << local.err;
    EXPECT_EQ(local.out, tabular({{"Timestamp", "Timestamp"},
                                  {"Mon 2016-06-20 15:00:00 GMT+01:00", "1466431200"},
                                  {"Mon 2016-06-20 15:10:00 GMT+01:00", "1466431800"},
                                  {"Mon 2016-06-20 15:20:00 GMT+01:00", "1466432400"},
                                  {"", ""}}));
    // Without --display every column is shown; extensions may be named with their prefix.
    const Tctl_result all = lumenoctl({"table", EVERY_KIND, "--zone", "GMT"});
    ASSERT_EQ(all.status, 0) << all.err;
    // The header row is the text up to and including the first CR LF.
    const std::string header = all.out.substr(0, all.out.find("\r\n") + 2);
    // rfind with start position 0 can only match at position 0, so this checks that the header
    // begins with these four columns.
    EXPECT_EQ(header.rfind("Timestamp\tTimestamp\tT [\u00b0C]\tF1 [mV]\t", 0), 0u) << header;
    // The last 9 characters are tab, "speed", tab, CR and LF, so speed is the last column.
    EXPECT_EQ(header.substr(header.size() - 9), "\tspeed\t\r\n");
    const Tctl_result gps = lumenoctl({"table", EVERY_KIND, "--display", "qjf-14", "--extension",
                                       "extension_gps", "--zone", "gmt"});
    ASSERT_EQ(gps.status, 0) << gps.err;
    EXPECT_EQ(gps.out.substr(0, gps.out.find("\r\n") + 2),
              tabular({{"Timestamp", "Timestamp", "T [\u00b0C]", "RH [%]", "Tdew [\u00b0C]",
                        "latitude", "longitude", "heading", "speed"}}));
    // The GPS row is found by its run of cells. In this row latitude and longitude have seven
    // decimals, heading is a whole number and speed has one decimal.
    EXPECT_NE(gps.out.find("\t21.50\t55.50\t12.75\t48.1173000\t11.5166670\t84\t41.5\t\r\n"),
              std::string::npos)
        << gps.out;
}

TEST(LumenoctlTable, CustomFilterInBothModes) {
    // Two fixed rows give the column names and then their units, before the data rows. A cell
    // whose element is absent from that time element shows "-".
    const Tctl_result match =
        lumenoctl({"table", EVERY_KIND, "--filter", DATA + "filter_match.xml", "--zone", "gmt"});
    ASSERT_EQ(match.status, 0) << match.err;
    EXPECT_EQ(match.out, tabular({{"Timestamp", "Timestamp", "day", "meter", "T", "F2"},
                                  {"ISO", "UNIX", "d", "m3", "K", "mV"},
                                  {ROW1, "1466431200", "42541.625000", "-", "294.650000", "300.25"},
                                  {ROW2, "1466431800", "42541.631944", "6", "-", "12.50"},
                                  {ROW3, "1466432400", "42541.638889", "-", "269.650000", "-"},
                                  std::vector<std::string>(6, "")}));

    const Tctl_result positional = lumenoctl(
        {"table", EVERY_KIND, "--filter", DATA + "filter_positional.xml", "--zone", "gmt"});
    ASSERT_EQ(positional.status, 0) << positional.err;
    EXPECT_EQ(positional.out, tabular({{"Timestamp", "Timestamp", "info", "station", "F2", "meter"},
                                       {"ISO", "UNIX", "", "", "mV", ""},
                                       {ROW1, "1466431200", "4", "42", "-", "-"},
                                       {ROW2, "1466431800", "-", "-", "12.50", "6"},
                                       {ROW3, "1466432400", "-", "-", "-", "-"},
                                       std::vector<std::string>(6, "")}));
}

TEST(LumenoctlTable, FailuresAndUsage) {
    const auto dir = fresh_directory("cli_table_bad");
    // The file stops inside an open time element, so it cannot load, and nothing reaches standard
    // output.
    write_file(dir / "broken.xml", std::string("<FLASH_CONTENT><DATA><time v=\"1\">"));
    const Tctl_result broken = lumenoctl({"table", (dir / "broken.xml").string()});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
    EXPECT_NE(broken.err.find("cannot load the measurement file"), std::string::npos);
    const Tctl_result no_filter =
        lumenoctl({"table", EVERY_KIND, "--filter", (dir / "none.xml").string()});
    EXPECT_EQ(no_filter.status, 1);
    EXPECT_NE(no_filter.err.find("cannot load the filter file"), std::string::npos);

    // The cases are a missing input, an unknown zone, an unknown display type, an unknown
    // extension, and --zone with no value. Their last arguments all differ, so args.back() in the
    // failure message tells which case failed.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"table"},
                                                 {"table", EVERY_KIND, "--zone", "mars"},
                                                 {"table", EVERY_KIND, "--display", "zdl-99"},
                                                 {"table", EVERY_KIND, "--extension", "coffee"},
                                                 {"table", EVERY_KIND, "--zone"}}) {
        const Tctl_result r = lumenoctl(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("usage: lumenoctl table MEASURES"), std::string::npos) << r.err;
    }
}

TEST(LumenoctlPpb, ConversionsMatchIndependentValues) {
    // Expected cells: the values of tests/data/fluorometry/expected_conversions.py, rounded to
    // single precision and printed with three decimals.
    const Tctl_result r =
        lumenoctl({"ppb", DATA + "ppb_input.xml", "--calibration",
                   LUMENO_TEST_DATA "/fluorometry/calibrat.dat", "--zone", "gmt"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The run must also leave standard error empty.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, read_file(DATA + "ppb_expected.txt"));
}

TEST(LumenoctlPpb, CalibrationThatDoesNotLoadGivesNoTable) {
    const auto dir = fresh_directory("cli_ppb_calibration");
    // The same calibration with the standards' concentration 0.
    std::string calibration = read_file(LUMENO_TEST_DATA "/fluorometry/calibrat.dat");
    // The first line reading exactly "100.0" is replaced by "0". Here at points at the newline
    // before that line, substr keeps the text up to and including that newline, and the rest
    // resumes after the six characters of "100.0\n".
    const std::string ssss = "100.0\n";
    const auto at = calibration.find("\n" + ssss);
    // If the fixture has no such line, the test stops here instead of writing a wrong file.
    ASSERT_NE(at, std::string::npos);
    write_file(dir / "zero.dat",
               calibration.substr(0, at + 1) + "0\n" + calibration.substr(at + 1 + ssss.size()));
    const struct {
        std::string file;
        const char* why;
    } cases[] = {{"/nonexistent/calibrat.dat", "result 2: the calibration file cannot be opened"},
                 {(dir / "zero.dat").string(), "result 8: the standards' concentration"}};
    for (const auto& c : cases) {
        // --sensitivity 0 is accepted as a finite number, so both failures come from the
        // calibration and give status 1 and no table.
        const Tctl_result r = lumenoctl({"ppb", DATA + "ppb_input.xml", "--calibration", c.file,
                                         "--sensitivity", "0", "--zone", "gmt"});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.out, "") << c.file;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    }
}

TEST(LumenoctlPpb, SensitivityMustBeAFiniteNumber) {
    // The rejected values are text, NaN, infinity, the empty string, a value beyond double range,
    // and a number with trailing characters. Each is a usage error with status 2 and no output.
    for (const char* sensitivity : {"abc", "nan", "inf", "", "1e999", "1.5x"}) {
        const Tctl_result r =
            lumenoctl({"ppb", DATA + "ppb_input.xml", "--calibration",
                       LUMENO_TEST_DATA "/fluorometry/calibrat.dat", "--sensitivity", sensitivity});
        EXPECT_EQ(r.status, 2) << sensitivity;
        EXPECT_NE(r.err.find("--sensitivity must be a finite number"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << sensitivity;
    }
}

TEST(LumenoctlPpb, UsageErrors) {
    // The cases are no --calibration, no MEASURES, and the zone utc, which ppb does not accept.
    // Each gives status 2 and the ppb usage line.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ppb", DATA + "ppb_input.xml"},
          {"ppb", "--calibration", "c.dat"},
          {"ppb", DATA + "ppb_input.xml", "--calibration", "c.dat", "--zone", "utc"}}) {
        const Tctl_result usage = lumenoctl(args);
        EXPECT_EQ(usage.status, 2);
        EXPECT_NE(usage.err.find("usage: lumenoctl ppb MEASURES --calibration FILE"),
                  std::string::npos)
            << usage.err;
    }
    // A measurement file that cannot be read is a failure with status 1, not a usage error.
    EXPECT_EQ(lumenoctl({"ppb", "/nonexistent.xml", "--calibration", "c.dat"}).status, 1);
}

// A chart of a column without a single value is an error: no blank image is written.
TEST(LumenoctlPlot, AColumnWithoutValuesWritesNoChart) {
    const auto dir = fresh_directory("cli_plot");
    const std::string measures = (dir / "measures.xml").string();
    // Two time elements, each holding only an a144 value, so the Vbat column has no value in any
    // row.
    write_file(measures, "<?xml version='1.0' encoding='utf-8' ?>\r\n<FLASH_CONTENT>\r\n"
                         "    <DOWNLOAD timestamp=\"1466431509\" station_id=\"42\"/>\r\n<DATA>\r\n"
                         "<time v=\"1466431509\" iso=\"2016-06-20T14:05:09+00:00\"  >\r\n"
                         "    <a144 v=\"21.50\" />\r\n</time>\r\n"
                         "<time v=\"1466432109\" iso=\"2016-06-20T14:15:09+00:00\"  >\r\n"
                         "    <a144 v=\"22.00\" />\r\n</time>\r\n</DATA>\r\n</FLASH_CONTENT>\r\n");
    const auto png = dir / "chart.png";
    const Tctl_result empty =
        lumenoctl({"plot", measures, "--column", "Vbat [V]", "--out", png.string()});
    EXPECT_EQ(empty.status, 1) << empty.err;
    EXPECT_NE(empty.err.find("holds no value of column \"Vbat [V]\""), std::string::npos)
        << empty.err;
    // After the failure the chart file must not exist.
    EXPECT_FALSE(std::filesystem::exists(png));

    const Tctl_result shown = lumenoctl(
        {"plot", measures, "--column", "T [°C]", "--column", "Vbat [V]", "--out", png.string()});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(std::filesystem::exists(png));
}
