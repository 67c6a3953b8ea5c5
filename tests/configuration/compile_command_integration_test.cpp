// lumenoctl compile: a station's compiled image on standard output, the compiler's messages on
// standard error, and the exit status.
#include "apps/ctl_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string example_setup = std::string(LUMENO_EXAMPLES) + "/setup.xml";
// Ends with a slash so file names can be appended directly, as in data_dir + "compile_errors.xml".
const std::string data_dir = std::string(LUMENO_TEST_DATA) + "/configuration/";

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string, which
// callers have to check for.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs lumenoctl compile with the arguments in a scratch directory (the setup's relative data
// paths land there).
Tctl_result lumenoctl(const std::vector<std::string>& args) {
    const Ttemp_folder scratch("compile");
    // The subcommand comes first and the caller's arguments follow in their given order, so cases
    // can test missing, repeated or misplaced options.
    std::vector<std::string> words{"compile"};
    words.insert(words.end(), args.begin(), args.end());
    return run_lumenoctl(scratch.string(), words);
}

// Splits with getline, so a final newline adds no empty line: "a\nb\n" and "a\nb" compare equal,
// and comparisons do not depend on a trailing newline.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(Compile_command, ExampleStationsPrintTheirExactImages) {
    for (const char* id : {"1001", "1002", "2002", "1"}) {
        const Tctl_result run = lumenoctl({example_setup, "--station", id});
        EXPECT_EQ(run.status, 0) << id << "\n" << run.err;
        const std::string expected = read_file(data_dir + "example_station_" + id + ".txt");
        // Without this guard, a missing data file would give an empty expectation that a run
        // printing nothing would match.
        ASSERT_FALSE(expected.empty()) << id;
        EXPECT_EQ(lines_of(run.out), lines_of(expected)) << id;
        // Standard error may hold other text; only the ERROR marker fails the case.
        EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    }
}

TEST(Compile_command, ReportedConfigurationsExitOneWithTheImageAsCompiled) {
    // Uses the --station=ID spelling here and the two-word spelling for station 8, so both forms
    // are exercised.
    Tctl_result run = lumenoctl({data_dir + "compile_errors.xml", "--station=7"});
    // Status 1 means the compiler reported errors. Standard output must still carry the image as
    // it was compiled.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines_of(run.out), lines_of(read_file(data_dir + "compile_errors_station_7.txt")));
    for (const char* message : {
             "ERROR : Teeprom_configurer, unknown element \"GSM_PERIOD\" (line 11)",
             "ERROR : Teeprom_configurer, unknown element \"Pin_Code\" (line 12)",
             "ERROR : ALARM_INPUT (line 13) value: not a whole number from 0 to 3",
             "ERROR : ACQUISITION_SEQUENCE (line 14) value: not a whole number from 0 to 2",
             "ERROR : Teeprom_configurer, unknown element \"ACQ32\" (line 17)",
             "ERROR : Teeprom_configurer, unknown element \"LOOP\" (line 17)",
             "ERROR : Teeprom_configurer, CONFIGURATION (line 23) without a page number 0 to 7",
             "ERROR : Erreur lors de la lecture du fichier de configuration ",
         }) {
        // Each message only has to appear somewhere in standard error; their order and any other
        // lines are not checked.
        EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << run.err;
    }

    run = lumenoctl({data_dir + "compile_errors.xml", "--station", "8"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines_of(run.out), lines_of(read_file(data_dir + "compile_errors_station_8.txt")));
    const auto err = lines_of(run.err);
    // Counted over whole lines, so the overflow message must appear exactly once for station 8.
    EXPECT_EQ(std::count(err.begin(), err.end(),
                         "ERROR : EEPROM configuration Overflow (configuration trop longue)"),
              1);
}

TEST(Compile_command, RealSecretsOnStandardOutputOnly) {
    // Distinctive secrets: standard error names a work folder after the process id, which a
    // secret of digits only could match by chance.
    const Ttemp_folder folder("compile_secrets");
    std::ofstream(folder / "setup.xml") << R"(<SETUP><STATIONS>
  <STATION id="1001" pin="Jx3v"><CONFIGURATION value="0"><STATION_ID/><PIN_CODE/></CONFIGURATION>
    <CONFIGURATION value="3"><PASSWORD value="Tz9-pass-word"/></CONFIGURATION></STATION>
</STATIONS></SETUP>)";
    const Tctl_result run = lumenoctl({(folder / "setup.xml").string(), "--station", "1001"});
    ASSERT_EQ(run.status, 0) << run.err;
    // PIN_CODE takes the station's PIN "Jx3v"; PASSWORD "Tz9-pass-word" starts 54 7A 39.
    EXPECT_NE(run.out.find("83 4A 78 33 76"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("54 7A 39 2D"), std::string::npos) << run.out;
    // Stars would mean the masked form of the dump was printed instead of the real bytes.
    EXPECT_EQ(run.out.find("**"), std::string::npos);
    EXPECT_EQ(run.err.find("Jx3v"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Tz9-pass-word"), std::string::npos) << run.err;
}

TEST(Compile_command, UsageAndMissingStationsExitTwo) {
    struct Tcase {
        std::vector<std::string> args;
        int status;
    };
    // Each case is a usage or input failure: an unknown station, a missing or malformed setup, a
    // missing, non-numeric or valueless --station, a second setup path, or an unknown option.
    const std::vector<Tcase> cases{
        {{example_setup, "--station", "999"}, 2},
        {{data_dir + "no_such_setup.xml", "--station", "1"}, 2},
        {{std::string(LUMENO_TEST_DATA) + "/setup/malformed.xml", "--station", "5"}, 2},
        {{example_setup}, 2},
        {{"--station", "1"}, 2},
        {{example_setup, "--station", "12x"}, 2},
        {{example_setup, "--station"}, 2},
        {{example_setup, example_setup, "--station", "1"}, 2},
        {{example_setup, "--verbose", "--station", "1"}, 2},
    };
    for (const auto& c : cases) {
        const Tctl_result run = lumenoctl(c.args);
        std::string joined;
        for (const auto& arg : c.args)
            joined += arg + " ";
        EXPECT_EQ(run.status, c.status) << joined << "\n" << run.err;
        // A failed run must print nothing on standard output, so no partial image can be taken for
        // a result.
        EXPECT_EQ(run.out, "") << joined;
        EXPECT_NE(run.err.find("lumenoctl compile: "), std::string::npos) << joined;
    }
    const Tctl_result help = lumenoctl({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 can only match at the start, so this checks that the help text begins
    // with the usage line.
    EXPECT_EQ(help.out.rfind("usage: lumenoctl compile SETUP --station ID\n", 0), 0U);
}

} // namespace
