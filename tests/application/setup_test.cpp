// The setup file: paths, ports, stations and their compiled configurations.
#include "application/setup.h"

#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string data_dir = std::string(LUMENO_TEST_DATA) + "/setup/";
const std::string example = std::string(LUMENO_EXAMPLES) + "/setup.xml";

// A scratch directory removed at the end of the test.
class Scratch {
public:
    std::string write(const std::string& name, const std::string& text) const {
        const fs::path file = path / name;
        std::ofstream(file) << text;
        return file.string();
    }
    Ttemp_folder path{"setup"};
};

TEST(Setup_file, ExampleFileReadsCleanly) {
    Tsetup setup("/home/operator");
    Ttest_log_capture log;
    EXPECT_FALSE(read_setup(setup, example.c_str()));
    ASSERT_EQ(setup.ports().size(), 4U);
    EXPECT_EQ(setup.ports()[0]->type, COMPORT_DIRECT);
    EXPECT_EQ(setup.ports()[0]->rate, 38400);
    EXPECT_EQ(setup.ports()[1]->type, COMPORT_MODEM);
    EXPECT_EQ(setup.ports()[2]->type, COMPORT_LAN);
    EXPECT_EQ(setup.ports()[3]->type, COMPORT_TCP);
    EXPECT_EQ(setup.ports()[3]->tcp_port(), "4001");
    ASSERT_EQ(setup.stations().size(), 4U);
    for (const auto& station : setup.stations())
        EXPECT_EQ(station->compile_result, 0);
    for (const std::uint32_t id : {1001U, 1002U}) {
        const auto standard = setup.find_station(id);
        ASSERT_TRUE(standard);
        EXPECT_FALSE(standard->version32);
        EXPECT_EQ(standard->configuration.instruction_set(), INSTRUCTION_SET_STANDARD);
        EXPECT_EQ(standard->configuration.find_u32(0x82), id);
    }
    EXPECT_EQ(setup.find_station(1001)->pin, "1234");
    const auto radio = setup.find_station(2002);
    ASSERT_TRUE(radio);
    EXPECT_TRUE(radio->version32);
    EXPECT_EQ(radio->configuration.instruction_set(), INSTRUCTION_SET_32);
    EXPECT_GT(radio->configuration.used_bytes(5), 0);
    EXPECT_EQ(setup.setup_path("PATH_DATA_BIN"), "/home/operator/data/bin");
    EXPECT_EQ(setup.written_path("path_data_bin"), "data/bin");
}

TEST(Setup_file, TheArchiveIsNamedOrBesideTheMeasurementFolder) {
    const Scratch scratch;
    struct Tcase {
        std::string elements, location, logged;
    };
    const std::vector<Tcase> cases{
        {"<PATH_DATA_XML path=\"data/xml\"/>", "/base/data/archive.db", ""},
        {"<PATH_DATA_XML path=\"/d/xml\"/><ARCHIVE path=\"store/a.db\"/>", "/base/store/a.db",
         "ARCHIVE = \"/base/store/a.db\""},
        {"<ARCHIVE path=\"postgresql://lumeno:Hx9v@db.example/fleet\"/>",
         "postgresql://lumeno:Hx9v@db.example/fleet",
         "ARCHIVE = \"postgresql://lumeno:***@db.example/fleet\""},
        {"<PATH_DATA_BIN path=\"/d/bin\"/>", "", ""},
    };
    for (const auto& c : cases) {
        Tsetup setup("/base");
        Ttest_log_capture log;
        const std::string file = scratch.write("setup.xml", "<SETUP>" + c.elements + "</SETUP>");
        EXPECT_FALSE(read_setup(setup, file.c_str()));
        EXPECT_EQ(setup.archive_location(), c.location) << c.elements;
        const auto& lines = log.lines();
        const bool logged = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.starts_with("ARCHIVE");
        });
        EXPECT_EQ(logged, !c.logged.empty()) << c.elements;
        for (const auto& line : lines) {
            if (line.starts_with("ARCHIVE")) {
                EXPECT_EQ(line, c.logged);
            }
            EXPECT_EQ(line.find("Hx9v"), std::string::npos) << line;
        }
    }
}

TEST(Setup_file, PinsNeverReachTheLog) {
    // The example file with distinctive PINs in place of its samples ("1234" could be part of
    // any logged number or path).
    std::ifstream in(example);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<std::pair<std::string, std::string>> pins{
        {"pin=\"1234\"", "Dq4z"}, {"pin=\"4321\"", "Wm7y"}, {"pin=\"2468\"", "Pc3k"}};
    for (const auto& [sample, pin] : pins) {
        const auto at = text.find(sample);
        ASSERT_NE(at, std::string::npos) << sample;
        text.replace(at, sample.size(), "pin=\"" + pin + "\"");
    }
    const Scratch scratch;
    const std::string file = scratch.write("setup.xml", text);
    Tsetup setup("/home/operator");
    Ttest_log_capture log;
    EXPECT_FALSE(read_setup(setup, file.c_str()));
    EXPECT_EQ(setup.find_station(2002)->pin, "Wm7y");
    ASSERT_FALSE(log.lines().empty());
    for (const auto& line : log.lines())
        for (const auto& [sample, pin] : pins)
            EXPECT_EQ(line.find(pin), std::string::npos) << line;
}

TEST(Setup_file, PathsAreResolvedEachOnItsOwn) {
    Tsetup setup("/base/dir/");
    Ttest_log_capture log;
    const std::string file = data_dir + "paths_and_ports.xml";
    EXPECT_FALSE(read_setup(setup, file.c_str()));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "      : reading setup file \"" + file + "\"",
                               "PATH_DATA_BIN = \"/srv/lumeno/bin\"",
                               "PATH_DATA_XML = \"xml\"",
                               "PATH_DATA_XML = \"/base/dir/xml\"",
                               "PATH_SETUP_LOG = \"logs/setup\"",
                               "PATH_SETUP_LOG = \"/base/dir/logs/setup\"",
                           }));
    EXPECT_EQ(setup.setup_path("PATH_DATA_BIN"), "/srv/lumeno/bin");
    EXPECT_EQ(setup.setup_path("path_data_xml"), "/base/dir/xml");
    EXPECT_EQ(setup.setup_path("PATH_STATUS_LOG"), "");
    EXPECT_EQ(setup.setup_path("PATH_SETUP_LOG"), "/base/dir/logs/setup");
    EXPECT_EQ(setup.setup_path("PATH_OTHER"), "");
}

TEST(Setup_file, PathsJoinToABaseDirectoryWithoutTrailingSeparator) {
    Scratch scratch;
    const std::string file = scratch.write(
        "setup.xml", "<S><PATH_DATA_BIN path='data'/><PATH_DATA_BIN path='later'/></S>");
    Tsetup setup("C:\\tools");
    EXPECT_FALSE(read_setup(setup, file.c_str()));
    // A later element of the same name replaces the earlier one.
    EXPECT_EQ(setup.setup_path("PATH_DATA_BIN"), "C:\\tools/later");
    EXPECT_EQ(setup.setup_path("PATH_DATA_XML"), "");
}

TEST(Setup_file, PortsWithMissingFieldsAndTcpAddresses) {
    Tsetup setup("/b");
    EXPECT_FALSE(read_setup(setup, (data_dir + "paths_and_ports.xml").c_str()));
    const auto& ports = setup.ports();
    ASSERT_EQ(ports.size(), 5U); // the lower-case comports element is not read
    EXPECT_EQ(ports[0]->type, COMPORT_DIRECT);
    EXPECT_EQ(ports[0]->rate, 0);
    EXPECT_EQ(ports[0]->port, "/dev/ttyUSB0");
    EXPECT_EQ(ports[0]->description, "no type, no rate");
    EXPECT_EQ(ports[1]->type, COMPORT_TCP);
    EXPECT_EQ(ports[1]->tcp_address(), "10.0.0.5");
    EXPECT_EQ(ports[1]->tcp_port(), "4001");
    EXPECT_EQ(ports[2]->type, COMPORT_MODEM);
    EXPECT_EQ(ports[2]->rate, 9600); // the digits read
    EXPECT_EQ(ports[3]->type, COMPORT_LAN);
    EXPECT_EQ(ports[3]->tcp_address(), "host.example");
    EXPECT_EQ(ports[4]->type, COMPORT_DIRECT); // unknown type
    EXPECT_EQ(ports[4]->tcp_port(), "");
    EXPECT_EQ(ports[4]->type_name(), std::string("direct"));
}

TEST(Setup_file, SecondStationsListReplacesTheFirst) {
    Tsetup setup("/b");
    Ttest_log_capture log;
    EXPECT_FALSE(read_setup(setup, (data_dir + "two_stations_lists.xml").c_str()));
    ASSERT_EQ(setup.stations().size(), 2U);
    const Tstation& first = *setup.stations()[0];
    EXPECT_EQ(first.id, 20U);
    EXPECT_TRUE(first.version32); // "ZDL32" without regard to case
    // Compiled in the 32-bit set: TIMEOUT is one of its instructions.
    const auto page = first.configuration.page_bytes(1);
    EXPECT_EQ(std::vector<std::uint8_t>(page.begin(), page.begin() + 5),
              (std::vector<std::uint8_t>{0x08, 0x02, 0x12, 0x00, 0xFF}));
    EXPECT_EQ(first.compile_result, 0);
    const Tstation& second = *setup.stations()[1];
    EXPECT_FALSE(second.version32);
    EXPECT_EQ(second.phone_nbr, "+331");
    EXPECT_EQ(second.display_type, "meter");
    EXPECT_TRUE(log.contains("INFO  : version 32"));
    EXPECT_EQ(setup.find_station(1), nullptr);
}

TEST(Setup_file, StationWithBadConfigurationIsReportedAndKept) {
    Tsetup setup("/b");
    Ttest_log_capture log;
    EXPECT_TRUE(read_setup(setup, (data_dir + "bad_configuration.xml").c_str()));
    EXPECT_TRUE(log.contains("ERROR : Erreur lors de la lecture du fichier de configuration "));
    ASSERT_EQ(setup.stations().size(), 2U);
    EXPECT_EQ(setup.stations()[0]->compile_result, COMPILE_UNKNOWN_ELEMENT);
    EXPECT_EQ(setup.stations()[0]->configuration.find_u32(0x82), 5U);
    EXPECT_EQ(setup.stations()[1]->compile_result, 0);
    EXPECT_EQ(setup.setup_path("PATH_DATA_BIN"), "/b/bin");
}

TEST(Setup_file, UnreadableFileKeepsThePreviousSetup) {
    Tsetup setup("/b");
    ASSERT_FALSE(read_setup(setup, example.c_str()));
    Scratch scratch;
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<STATIONS>";
    for (int i = 0; i < 5000; ++i)
        deep += "</STATIONS>";
    // Each failure names its reason, and the line where the parser stopped.
    const std::vector<std::pair<std::string, std::string>> broken{
        {data_dir + "malformed.xml", "(line "},
        {(scratch.path / "missing.xml").string(), "not a readable file"},
        {scratch.write("empty.xml", ""), "empty document"},
        {scratch.write("deep.xml", "<S>" + deep + "</S>"), "nested too deep"},
        {scratch.write("binary.xml", std::string("\x00\x01\xff<S>", 6)), "empty document"},
        {scratch.write("huge.xml", "<S/>"), "larger than 16777216 bytes"},
    };
    // Far bigger than any directory of stations: refused before it is parsed.
    fs::resize_file(scratch.path / "huge.xml", 17 * 1024 * 1024);
    for (const auto& [file, why] : broken) {
        Ttest_log_capture log;
        EXPECT_TRUE(read_setup(setup, file.c_str())) << file;
        ASSERT_EQ(log.lines().size(), 1U) << file;
        const std::string line = log.lines()[0];
        const std::string start = "ERROR : unable to read \"" + file + "\" file correctly: ";
        EXPECT_EQ(line.substr(0, start.size()), start);
        EXPECT_NE(line.find(why), std::string::npos) << line;
        EXPECT_EQ(setup.stations().size(), 4U);
        EXPECT_EQ(setup.ports().size(), 4U);
        EXPECT_EQ(setup.setup_path("PATH_DATA_XML"), "/b/data/xml");
    }
}

TEST(Setup_file, BracketedIpv6Addresses) {
    const struct {
        const char* port;
        const char* address;
        const char* tcp_port;
    } cases[] = {{"[::1]:4001", "::1", "4001"},
                 {"[2001:db8::5]:80", "2001:db8::5", "80"},
                 {"10.0.0.5:4001", "10.0.0.5", "4001"}};
    for (const auto& c : cases) {
        Tcomport port;
        port.port = c.port;
        EXPECT_EQ(port.tcp_address(), c.address) << c.port;
        EXPECT_EQ(port.tcp_port(), c.tcp_port) << c.port;
    }
}

TEST(Setup_file, OverLongTextsAreCutToTheirFields) {
    Scratch scratch;
    const std::string long_text(600, 'x');
    const std::string file = scratch.write(
        "setup.xml", "<S><PATH_DATA_BIN path='/" + long_text +
                         "'/><COMPORTS><COMPORT port='/dev/ttyS0' description='" + long_text +
                         "'/></COMPORTS><STATIONS><STATION id='12' pin='" + long_text +
                         "' phone_nbr='" + long_text + "' description='" + long_text +
                         "' display_type='" + long_text + "'/></STATIONS></S>");
    Tsetup setup("/b");
    EXPECT_FALSE(read_setup(setup, file.c_str()));
    EXPECT_EQ(setup.setup_path("PATH_DATA_BIN").size(), SETUP_PATH_SIZE - 1);
    EXPECT_EQ(setup.ports()[0]->description.size(), COMPORT_DESCRIPTION_SIZE - 1);
    const Tstation& station = *setup.stations()[0];
    EXPECT_EQ(station.id, 12U);
    EXPECT_EQ(station.pin.size(), STATION_PIN_SIZE - 1);
    EXPECT_EQ(station.phone_nbr.size(), STATION_PHONE_SIZE - 1);
    EXPECT_EQ(station.description.size(), STATION_DESCRIPTION_SIZE - 1);
    EXPECT_EQ(station.display_type.size(), STATION_DISPLAY_TYPE_SIZE - 1);
}

TEST(Setup_file, StationIdsThatAreNotNumbersOrTakenAreErrorsWithTheirLine) {
    // Each of these once became 0 or a wrapped value: another station's id, PIN and log file.
    const char* bad_ids[] = {"RIVER-A", "-1", "0x20", "", "4294967296", "12abc", "1e3", " 7", "+7"};
    for (const char* bad : bad_ids) {
        Scratch scratch;
        const std::string file =
            scratch.write("setup.xml", std::string("<S>\n<STATIONS>\n<STATION id='7' pin='1'/>\n") +
                                           "<STATION id='" + bad + "' pin='2'/>\n</STATIONS></S>");
        Tsetup setup("/b");
        Ttest_log_capture log;
        EXPECT_TRUE(read_setup(setup, file.c_str())) << bad;
        ASSERT_EQ(setup.stations().size(), 1U) << bad;
        EXPECT_EQ(setup.stations()[0]->pin, "1") << bad;
        EXPECT_TRUE(log.contains(std::string("ERROR : STATION (line 4) id \"") + bad +
                                 "\" is not a decimal number from 0 to 4294967295, the station is "
                                 "not read"))
            << bad;
    }
    Scratch scratch;
    const std::string file = scratch.write(
        "setup.xml", "<S>\n<STATIONS>\n<STATION id='4294967295' pin='1'/>\n<STATION id='0'/>\n"
                     "<STATION id='4294967295' pin='2'/>\n<STATION/>\n</STATIONS></S>");
    Tsetup setup("/b");
    Ttest_log_capture log;
    EXPECT_TRUE(read_setup(setup, file.c_str()));
    ASSERT_EQ(setup.stations().size(), 2U);
    EXPECT_EQ(setup.find_station(4294967295U)->pin, "1");
    EXPECT_TRUE(setup.find_station(0));
    EXPECT_TRUE(log.contains("ERROR : STATION (line 5) id 4294967295 is already the id of the "
                             "STATION of line 3, the station is not read"));
    EXPECT_TRUE(log.contains("ERROR : STATION (line 6) id \"\" is not a decimal number from 0 to "
                             "4294967295, the station is not read"));
}

TEST(Setup_file, PortTextsHoldALinuxPathAndAreNeverCut) {
    Scratch scratch;
    // A by-id name is far longer than 31 characters; a path of 255 still fits.
    const std::string by_id = "/dev/serial/by-id/usb-Example_Serial_Adapter_A1B2C3D4-if00-port0";
    const std::string longest = "/dev/" + std::string(250, 'p');
    const std::string too_long = "/dev/" + std::string(251, 'p');
    const std::string file = scratch.write(
        "setup.xml", "<S><COMPORTS><COMPORT port='" + by_id + "'/><COMPORT port='" + longest +
                         "'/><COMPORT port='" + too_long + "' description='cut'/></COMPORTS></S>");
    Tsetup setup("/b");
    // The over-long entry is an error and left out, never a different device.
    EXPECT_TRUE(read_setup(setup, file.c_str()));
    ASSERT_EQ(setup.ports().size(), 2U);
    EXPECT_EQ(setup.ports()[0]->port, by_id);
    EXPECT_EQ(setup.ports()[1]->port, longest);
}

TEST(Setup_file, HugeListsStopAtTheirLimit) {
    Scratch scratch;
    std::string text = "<S><COMPORTS>";
    for (int i = 0; i < 10001; ++i)
        text += "<COMPORT/>";
    text += "</COMPORTS><STATIONS>";
    for (int i = 0; i < 10001; ++i)
        text += "<STATION id='" + std::to_string(i) + "'/>";
    text += "</STATIONS></S>";
    const std::string file = scratch.write("huge.xml", text);
    Tsetup setup("/b");
    Ttest_log_capture log;
    EXPECT_TRUE(read_setup(setup, file.c_str()));
    EXPECT_EQ(setup.ports().size(), 10000U);
    ASSERT_EQ(setup.stations().size(), 10000U);
    EXPECT_EQ(setup.stations().back()->id, 9999U);
    EXPECT_TRUE(
        log.contains("ERROR : more than 10000 ports in the setup file, the others are not read"));
    EXPECT_TRUE(log.contains(
        "ERROR : more than 10000 stations in the setup file, the others are not read"));
}

TEST(Setup_file, ReloadKeepsRecordsHeldElsewhereAlive) {
    Tsetup setup("/b");
    ASSERT_FALSE(read_setup(setup, example.c_str()));
    const std::shared_ptr<Tstation> held = setup.find_station(1001);
    const std::shared_ptr<Tcomport> port = setup.ports()[0];
    ASSERT_FALSE(read_setup(setup, (data_dir + "two_stations_lists.xml").c_str()));
    EXPECT_EQ(setup.find_station(1001), nullptr);
    EXPECT_EQ(held->description, "Riverside fluorometer");
    EXPECT_EQ(port->port, "/dev/ttyUSB0");
}

TEST(Load_setup, CreatesDirectoriesAndHandsPathsOn) {
    Scratch scratch;
    const std::string file = scratch.write(
        "setup.xml", "<S><PATH_DATA_BIN path='d/bin'/><PATH_DATA_XML path='" +
                         (scratch.path / "abs" / "xml").string() +
                         "'/><PATH_STATUS_LOG path='status'/><PATH_SETUP_LOG path=''/></S>");
    Tsetup setup(scratch.path.string());
    std::vector<std::pair<std::string, std::string>> options;
    int refreshed = 0;
    setup.hooks.set_master_option = [&](const char* name, const char* value) {
        options.emplace_back(name, value);
    };
    setup.hooks.refresh_views = [&] { ++refreshed; };
    EXPECT_FALSE(load_setup(setup, file.c_str()));
    EXPECT_EQ(setup.current_path(), file);
    EXPECT_TRUE(fs::is_directory(scratch.path / "d" / "bin"));
    EXPECT_TRUE(fs::is_directory(scratch.path / "abs" / "xml"));
    EXPECT_TRUE(fs::is_directory(scratch.path / "status"));
    EXPECT_EQ(options, (std::vector<std::pair<std::string, std::string>>{
                           {"path_bin", (scratch.path / "d" / "bin").string()},
                           {"path_xml", (scratch.path / "abs" / "xml").string()}}));
    EXPECT_EQ(refreshed, 1);
}

TEST(Load_setup, FailureIsReportedAndTheHooksStillRun) {
    Scratch scratch;
    Tsetup setup(scratch.path.string());
    std::vector<std::string> names;
    setup.hooks.set_master_option = [&](const char* name, const char* value) {
        names.emplace_back(name);
        EXPECT_STREQ(value, "");
    };
    EXPECT_TRUE(load_setup(setup, (scratch.path / "missing.xml").c_str()));
    EXPECT_EQ(names, (std::vector<std::string>{"path_bin", "path_xml"}));
    // Without hooks nothing is called.
    Tsetup bare(scratch.path.string());
    EXPECT_TRUE(load_setup(bare, nullptr));
}

} // namespace
