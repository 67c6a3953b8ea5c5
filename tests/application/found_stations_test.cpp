// What a scan found, read from discover's JSON and added to a setup file: new lines and
// stations are added once, what the file held stays, a file that cannot be read is left alone.
#include "application/found_stations.h"
#include "application/setup.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Tests found_stations_of on literal discover JSON, and add_found_stations on a temporary setup
// file. setup_text reads a file's whole text, so the file after a repeated addition or a failed
// one can be compared byte for byte with what it held before.
std::string setup_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(FoundStations, OnlyStationsWithAnIdentityAreTaken) {
    // Only the first entry has both a port and a numeric station_id. The null id drops the second
    // entry and the empty port drops the third.
    const auto found = found_stations_of(
        R"({"command":"discover","stations":[)"
        R"({"port":"/dev/ttyUSB0","by_id":"","baud":9600,"station_id":501,"firmware":3},)"
        R"({"port":"/dev/ttyUSB1","by_id":"","baud":19200,"station_id":null,"firmware":null},)"
        R"({"port":"","baud":19200,"station_id":7}],"skipped":[],"result":"ok"})");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].device, "/dev/ttyUSB0");
    EXPECT_EQ(found[0].baud, 9600u);
    EXPECT_EQ(found[0].station_id, 501u);
    // Empty text, non-JSON text, an array, and a stations member that is not an array each give no
    // stations rather than an error.
    for (const char* other : {"", "not json", "[]", R"({"stations":{}})"})
        EXPECT_TRUE(found_stations_of(other).empty()) << other;
}

TEST(FoundStations, AddedToTheSetupOnceKeepingWhatItHeld) {
    Ttemp_folder dir{"found_stations"};
    const std::string path = (dir / "setup.xml").string();
    // The file already holds port ttyUSB0 with a description and station 501 with a pin.
    std::ofstream(path)
        << "<SETUP>\n  <COMPORTS>\n    <COMPORT port=\"/dev/ttyUSB0\" type=\"direct\" "
           "rate=\"9600\" description=\"cable\"/>\n  </COMPORTS>\n  <STATIONS>\n"
           "    <STATION id=\"501\" pin=\"2468\" description=\"lake\"/>\n"
           "  </STATIONS>\n</SETUP>\n";
    // Station 501 is already in the file, while 502 and its port ttyUSB1 are new, so exactly one
    // port and one station are expected to be added.
    const std::vector<Tfound_station> found{{"/dev/ttyUSB0", 9600, 501},
                                            {"/dev/ttyUSB1", 19200, 502}};
    const Tsetup_addition first = add_found_stations(path, found);
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.ports_added, 1);
    EXPECT_EQ(first.stations_added, 1);
    Tsetup setup;
    read_setup(setup, path.c_str());
    ASSERT_EQ(setup.stations().size(), 2u);
    // The existing station keeps its pin.
    EXPECT_EQ(setup.find_station(501)->pin, "2468");
    EXPECT_EQ(setup.find_station(502)->comport, "/dev/ttyUSB1");
    const auto port = setup.find_port("/dev/ttyUSB1");
    ASSERT_TRUE(port);
    EXPECT_EQ(port->rate, 19200);
    // The existing port keeps its description.
    EXPECT_EQ(setup.find_port("/dev/ttyUSB0")->description, "cable");

    const std::string before = setup_text(path);
    // Adding the same stations again adds nothing and leaves the file's text as it was.
    const Tsetup_addition again = add_found_stations(path, found);
    EXPECT_EQ(again.ports_added + again.stations_added, 0);
    EXPECT_EQ(setup_text(path), before);

    const std::string broken = (dir / "broken.xml").string();
    // An unclosed setup document gives an error, and the file keeps its broken text.
    std::ofstream(broken) << "<SETUP><STATIONS>";
    EXPECT_NE(add_found_stations(broken, found).error, "");
    EXPECT_EQ(setup_text(broken), "<SETUP><STATIONS>");
}
