// lumenoctl compile: a station's compiled image on standard output, the compiler's messages on
// standard error, and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string example_setup = std::string(LUMENO_EXAMPLES) + "/setup.xml";
const std::string data_dir = std::string(LUMENO_TEST_DATA) + "/configuration/";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Trun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs lumenoctl with the arguments in a scratch directory (the setup's relative data paths land
// there), standard output and error into files.
Trun lumenoctl(const std::vector<std::string>& args) {
    const fs::path scratch = fs::temp_directory_path() /
                             ("lumeno_compile_" + std::to_string(::getpid()) + "_" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(scratch);
    const std::string out_path = (scratch / "out.txt").string();
    const std::string err_path = (scratch / "err.txt").string();
    const std::string program = std::string(LUMENO_BIN_DIR) + "/lumenoctl";
    std::vector<std::string> words{program, "compile"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, scratch.c_str());
    Trun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return run;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(Compile_command, ExampleStationsPrintTheirExactImages) {
    for (const char* id : {"1001", "1002", "2002", "1"}) {
        const Trun run = lumenoctl({example_setup, "--station", id});
        EXPECT_EQ(run.status, 0) << id << "\n" << run.err;
        const std::string expected = read_file(data_dir + "example_station_" + id + ".txt");
        ASSERT_FALSE(expected.empty()) << id;
        EXPECT_EQ(lines_of(run.out), lines_of(expected)) << id;
        EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    }
}

TEST(Compile_command, ReportedConfigurationsExitOneWithTheImageAsCompiled) {
    Trun run = lumenoctl({data_dir + "compile_errors.xml", "--station=7"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines_of(run.out), lines_of(read_file(data_dir + "compile_errors_station_7.txt")));
    for (const char* message : {
             "ERROR : Teeprom_configurer, unknown element \"GSM_PERIOD\"",
             "ERROR : Teeprom_configurer, unknown element \"Pin_Code\"",
             "ERROR : Erroneous ALARM_INPUT value=\"4\"",
             "ERROR : Erroneous acquisition sequence number 3",
             "ERROR : Teeprom_configurer, unknown element \"ACQ32\"",
             "ERROR : Teeprom_configurer, unknown element \"LOOP\"",
             "ERROR : Teeprom_configurer, CONFIGURATION without a page number 0 to 7",
             "ERROR : Erreur lors de la lecture du fichier de configuration ",
         }) {
        EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << run.err;
    }

    run = lumenoctl({data_dir + "compile_errors.xml", "--station", "8"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines_of(run.out), lines_of(read_file(data_dir + "compile_errors_station_8.txt")));
    const auto err = lines_of(run.err);
    EXPECT_EQ(std::count(err.begin(), err.end(),
                         "ERROR : EEPROM configuration Overflow (configuration trop longue)"),
              1);
}

TEST(Compile_command, RealSecretsOnStandardOutputOnly) {
    const Trun run = lumenoctl({example_setup, "--station", "1001"});
    ASSERT_EQ(run.status, 0);
    // PIN_CODE takes the station's PIN "1234"; PASSWORD "sample-password" starts 73 61 6D.
    EXPECT_NE(run.out.find("83 31 32 33 34"), std::string::npos);
    EXPECT_NE(run.out.find("78 0F 73 61 6D"), std::string::npos);
    EXPECT_EQ(run.out.find("**"), std::string::npos);
    EXPECT_EQ(run.err.find("1234"), std::string::npos);
    EXPECT_EQ(run.err.find("sample-password"), std::string::npos);
}

TEST(Compile_command, UsageAndMissingStationsExitTwo) {
    struct Tcase {
        std::vector<std::string> args;
        int status;
    };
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
        const Trun run = lumenoctl(c.args);
        std::string joined;
        for (const auto& arg : c.args)
            joined += arg + " ";
        EXPECT_EQ(run.status, c.status) << joined << "\n" << run.err;
        EXPECT_EQ(run.out, "") << joined;
        EXPECT_NE(run.err.find("lumenoctl compile: "), std::string::npos) << joined;
    }
    const Trun help = lumenoctl({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: lumenoctl compile SETUP --station ID\n", 0), 0U);
}

} // namespace
