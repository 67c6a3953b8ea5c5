// The lumenoctl binary end to end against lumeno-station over loopback TCP (with PIN
// authentication) and a pseudo-terminal: every online command with its exit status and output,
// no secret of the setup file or the command line in log.txt, any output or any file written
// with every trace bit on, usage errors, a dropped line and Ctrl-C.
#include "simulator/station_process.h"

#include "commands.h"
#include "ctl_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Used both in setup.xml and on the simulator's command line, so --station selects the setup entry
// that matches the running station.
constexpr const char* STATION_ID = "4711";
// Secrets that must never be shown: the station's PIN, the secret records of its configuration,
// the GSM settings typed in by the operator and a PIN given on the command line. Each is
// distinctive (letters among the digits, or long), so that no process id, path or time in the
// searched text can contain it by chance.
constexpr const char* STATION_PIN = "Kq7w";
constexpr const char* CONFIG_PASSWORD = "Sesame-71x";
constexpr const char* CONFIG_APN_PASSWORD = "apnpw-Q9z";
constexpr const char* CONFIG_KEY = "305419896"; // 0x12345678
constexpr const char* GSM_PIN_CODE = "Zp4x";
constexpr const char* GSM_APN_PASSWORD = "gprs-Pw7k";
// Differs from STATION_PIN, so the run that gives it ends with status 1; it is still searched for,
// since a refused PIN must not show either.
constexpr const char* COMMAND_LINE_PIN = "Vb8n"; // not the station's: refused
// Every string expect_no_secret_in looks for, both as text and as a spaced hex dump.
constexpr const char* SECRETS[] = {STATION_PIN,  CONFIG_PASSWORD,  CONFIG_APN_PASSWORD, CONFIG_KEY,
                                   GSM_PIN_CODE, GSM_APN_PASSWORD, COMMAND_LINE_PIN};

// The whole file as bytes; a file that cannot be opened yields an empty string, which
// expect_no_secret_in_log treats as a failure.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Upper-case hex of each byte, pairs separated by one space with none trailing: "A1" gives "41
// 31", and an empty text gives an empty string.
std::string hex_spaced(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : text) {
        if (!hex.empty()) hex += ' ';
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Where a secret shows in log.txt, as itself (a number not inside a longer number) or as the
// hex bytes of a dump; "" when nowhere.
std::string secret_found(const std::string& log, const std::string& secret) {
    // The secret must be bounded by a non-digit or an end of the text, so CONFIG_KEY is not
    // reported inside a longer number such as 1305419896; the secrets hold only letters, digits
    // and hyphens, which the pattern takes literally, and the returned match includes the bounding
    // characters.
    const std::regex as_text("(^|[^0-9])" + secret + "($|[^0-9])");
    std::smatch m;
    if (std::regex_search(log, m, as_text)) return m.str();
    // hex_spaced renders the characters of the secret, so for CONFIG_KEY this finds its decimal
    // digits dumped, not its binary value.
    if (log.find(hex_spaced(secret)) != std::string::npos) return hex_spaced(secret);
    return "";
}

// Runs a simulated station per test and lumenoctl commands against it, keeping every result in
// runs so expect_no_secret_anywhere can check them all at the end.
struct LumenoctlStation : ::testing::Test {
    Tstation_process station;
    Ttemp_folder dir{"lumenoctl"};

    LumenoctlStation() { write_setup(); }
    // Stops the simulator even when a test ends on a failed assertion.
    ~LumenoctlStation() override { station.stop(); }

    // The STATION entry carries the PIN, and configuration page 3 the APN password, password and
    // security key, so any output that echoes the setup's contents would expose them.
    void write_setup() {
        std::ofstream(dir / "setup.xml") << R"(<SETUP>
  <STATIONS>
    <STATION id=")" << STATION_ID << R"(" pin=")"
                                         << STATION_PIN
                                         << R"(" description="Test station" display_type="fluo">
      <CONFIGURATION value="0">
        <STATION_ID/>
        <PIN_CODE/>
        <ACQ_INTERVAL value="900"/>
      </CONFIGURATION>
      <CONFIGURATION value="3">
        <GPRS_APN_NAME value="internet.example"/>
        <GPRS_APN_PASSWORD value=")" << CONFIG_APN_PASSWORD
                                         << R"("/>
        <USERNAME value="riverside"/>
        <PASSWORD value=")" << CONFIG_PASSWORD
                                         << R"("/>
        <SECURITY_KEY_0 value=")" << CONFIG_KEY
                                         << R"("/>
      </CONFIGURATION>
    </STATION>
  </STATIONS>
</SETUP>
)";
    }

    // Options for lumeno-station; extra options such as fault switches go after the common ones.
    std::vector<std::string> station_args(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--station-id",    STATION_ID, "--pin",  STATION_PIN,
                                      "--flash-records", "8",        "--seed", "5"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // The options before the command for a line to the running station.
    std::vector<std::string> tcp_line(const std::string& verbose = "1") {
        // --verbose takes the trace bit mask as text; the first test passes every bit to make the
        // trace as wide as it gets.
        return {"--setup",    (dir / "setup.xml").string(),
                "--station",  STATION_ID,
                "--tcp",      station.endpoint(),
                "--data-dir", (dir / "data").string(),
                "--verbose",  verbose};
    }

    // The line options come first and the command after them; command must not be empty, since its
    // first word is recorded in runs as the command's name.
    Tctl_result ctl(std::vector<std::string> line, const std::vector<std::string>& command,
                    const std::string& interrupt_after = "") {
        line.insert(line.end(), command.begin(), command.end());
        Tctl_result r = run_lumenoctl(dir.string(), line, interrupt_after);
        runs.push_back({command.front(), r});
        return r;
    }

    // Also looks for 12 34 56 78, the four bytes of CONFIG_KEY in a dump, which the per-secret
    // search cannot find because it hexes the key's decimal digits.
    static void expect_no_secret_in(const std::string& text, const std::string& where) {
        for (const char* secret : SECRETS)
            EXPECT_EQ(secret_found(text, secret), "") << secret << " in " << where;
        EXPECT_EQ(text.find("12 34 56 78"), std::string::npos) << "the key in " << where;
    }

    // An empty or missing log is a fatal failure; callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // so the test stops at the first such command.
    void expect_no_secret_in_log(const std::string& what) {
        const std::string log = read_file(dir / "log.txt");
        ASSERT_FALSE(log.empty()) << what;
        expect_no_secret_in(log, what + ": log.txt");
    }

    // Standard output and error of every run so far, and every file in the folder but the setup
    // file the secrets come from. Only the image printouts of compile and eeprom-download (their
    // standard output) show the real bytes.
    void expect_no_secret_anywhere() {
        // Standard error is checked for every command, standard output for all but the two whose
        // printouts show the image bytes.
        for (const auto& [command, r] : runs) {
            if (command != "compile" && command != "eeprom-download")
                expect_no_secret_in(r.out, command + ": standard output");
            expect_no_secret_in(r.err, command + ": standard error");
        }
        // Every regular file under the folder, recursively, including the data and decoded folders
        // and the plot; more than three must exist, so an almost empty folder cannot pass
        // unchecked.
        int files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file() || entry.path() == dir / "setup.xml") continue;
            ++files;
            expect_no_secret_in(read_file(entry.path()), entry.path().string());
        }
        EXPECT_GT(files, 3);
    }

    // Appended by ctl and read by expect_no_secret_anywhere, which needs every run of the test.
    std::vector<std::pair<std::string, Tctl_result>> runs; // command, result

    // Every online command; each must succeed and print what it promises. After each run,
    // log.txt of that run is searched for the station's secrets.
    void every_command(const std::vector<std::string>& line) {
        struct Tcase {
            std::vector<std::string> command;
            std::vector<std::string> output; // texts standard output must contain
        };
        // Order matters: radio-settings writes ACQ_INTERVAL 600 and the SNR filter before
        // eeprom-download 0x13 prints them back, and gsm-settings sends two of the SECRETS to the
        // station.
        const std::vector<Tcase> cases{
            {{"status"}, {"------  TIME", "status file: "}},
            {{"download"}, {"download file: ", "measures file: "}},
            {{"download", "--start", "0", "--count", "1000"}, {"download file: "}},
            {{"health"}, {"Battery", "measures file: "}},
            {{"eeprom-upload", "--apply"}, {}},
            {{"snr", "4712"}, {}},
            {{"gsm-settings", "--gsm-interval", "3600", "--pin-code", GSM_PIN_CODE, "--http-host",
              "data.example.net", "--http-port", "80", "--http-url", "/in", "--apn-username",
              "user", "--apn-password", GSM_APN_PASSWORD, "--apn", "internet"},
             {}},
            {{"radio-settings", "--acq-interval", "600", "--snr", "24681357", "--timeout", "60"},
             {}},
            {{"eeprom-download", "0x13"},
             {"EEPROM dump - Page 0", "ACQ_INTERVAL = 600", "TIMEOUT = 15",
              "SNR_FILTER = 24681357"}},
            {{"gsm", "AT+CSQ"}, {"+CSQ: 21,0"}},
            {{"set-time"}, {}},
            {{"quick-sync"}, {}},
            {{"control", "3"}, {}},
            {{"set", "ACQ_ENABLE", "0"}, {}},
            {{"add", "GSM_NEXT_OFF", "900"}, {}},
            {{"outputs", "0xF4", "0x09"}, {}},
            {{"ping"}, {"PONG"}},
        };
        for (const auto& c : cases) {
            const std::string what = c.command.front();
            // Back-to-back downloads within one second get distinct result names.
            const Tctl_result r = ctl(line, c.command);
            EXPECT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
            for (const auto& text : c.output)
                EXPECT_NE(r.out.find(text), std::string::npos) << what << ": " << text << "\n"
                                                               << r.out;
            // Paths printed are files in the data folder.
            std::istringstream lines(r.out);
            // A printed path follows " file: ", which is seven characters long: "status file: P"
            // yields P, which must exist directly in the data folder.
            for (std::string l; std::getline(lines, l);) {
                const auto colon = l.find(" file: ");
                if (colon == std::string::npos) continue;
                const fs::path file = l.substr(colon + 7);
                EXPECT_TRUE(fs::exists(file)) << what << ": " << file;
                EXPECT_EQ(file.parent_path(), dir / "data") << what;
            }
            // The log is checked right after each command, so a leak is tied to the command that
            // caused it.
            ASSERT_NO_FATAL_FAILURE(expect_no_secret_in_log(what));
        }
    }
};

TEST_F(LumenoctlStation, EveryCommandWithEveryTraceBitShowsNoSecretButInTheImagePrintouts) {
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, station_args())) << station.error();
    // 4294967295 is a 32-bit mask with every bit set.
    const std::string all_bits = "4294967295";
    ASSERT_NO_FATAL_FAILURE(every_command(tcp_line(all_bits)));

    // A PIN on the command line (refused by the station), and the offline commands on the
    // files just written.
    const Tctl_result refused = ctl({"--tcp", station.endpoint(), "--pin", COMMAND_LINE_PIN,
                                     "--data-dir", (dir / "data").string(), "--verbose", all_bits},
                                    {"status"});
    // The refused PIN ends the run with status 1; its output still joins runs and is searched at
    // the end.
    EXPECT_EQ(refused.status, 1) << refused.err;
    std::string download, measures;
    // Picks a download_ and a measures_ file written by the commands above; if several exist,
    // whichever the directory walk reaches last is used.
    for (const auto& entry : fs::directory_iterator(dir / "data")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("download_")) download = entry.path().string();
        if (name.starts_with("measures_")) measures = entry.path().string();
    }
    ASSERT_FALSE(download.empty());
    ASSERT_FALSE(measures.empty());
    const std::string calibration = std::string(LUMENO_TEST_DATA) + "/fluorometry/calibrat.dat";
    const std::vector<std::vector<std::string>> offline{
        {"decode", download, "--out", (dir / "decoded").string()},
        {"table", measures},
        {"ppb", measures, "--calibration", calibration},
        {"plot", measures, "--tab", "temperature", "--out", (dir / "plot.png").string()},
        {"compile", (dir / "setup.xml").string(), "--station", STATION_ID},
    };
    // The offline commands are given no line options at all.
    for (const auto& command : offline)
        ctl({}, command);
    // The image printout of compile shows the PIN, as asked.
    EXPECT_NE(runs.back().second.out.find(hex_spaced(STATION_PIN)), std::string::npos)
        << runs.back().second.out;
    expect_no_secret_anywhere();
}

TEST_F(LumenoctlStation, EveryCommandOverAPseudoTerminal) {
    // The link path carries the process id so concurrent test processes do not share it; this line
    // gets no --verbose, unlike the TCP run.
    const std::string link = "/tmp/lc-" + std::to_string(::getpid());
    ASSERT_TRUE(station.start_pty(LUMENO_BIN_DIR, link, station_args())) << station.error();
    every_command({"--setup", (dir / "setup.xml").string(), "--station", STATION_ID, "--port", link,
                   "--data-dir", (dir / "data").string()});
}

TEST_F(LumenoctlStation, LanWithoutSetupWritesToTheCurrentFolder) {
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, station_args())) << station.error();
    // No --setup and no --data-dir: the result files must land in dir, the folder lumenoctl is run
    // in.
    const Tctl_result r = ctl({"--lan", station.endpoint(), "--quiet"}, {"download"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Quiet: the progress lines, but not the log.
    EXPECT_NE(r.err.find("progress 100 %"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Tmaster : terminated"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir / "log.txt"));
    const auto at = r.out.find("measures file: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Takes the text between "measures file: " (15 characters) and the end of that line as the
    // path.
    const fs::path measures = r.out.substr(at + 15, r.out.find('\n', at) - at - 15);
    EXPECT_EQ(measures.parent_path(), dir);
    EXPECT_TRUE(fs::exists(measures));
}

TEST_F(LumenoctlStation, LineDroppingMidDownloadEndsInError) {
    // The station drops the connection partway through the download; status 1 and the dropped-line
    // message are expected instead of a hang.
    ASSERT_TRUE(station.start_tcp(
        LUMENO_BIN_DIR, station_args({"--flash-bytes", "200000", "--disconnect-after", "3000"})))
        << station.error();
    const Tctl_result r = ctl({"--lan", station.endpoint(), "--quiet"}, {"download"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("lumenoctl: the line dropped"), std::string::npos) << r.err;
}

TEST_F(LumenoctlStation, StationFallingSilentMidCommandEndsItInErrorAndTheNextCommandWorks) {
    // The station answers the first frames of each connection, then nothing: the status command
    // goes silent after it started.
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, station_args({"--silent-after", "4"})))
        << station.error();
    std::vector<std::string> args = tcp_line();
    args.push_back("status");
    const auto began = std::chrono::steady_clock::now();
    // A 90 s limit, so the 60 s check below tells a socket failure from the run being stopped by
    // its limit.
    const Tctl_result silent = run_lumenoctl(dir.string(), args, "", std::chrono::seconds(90));
    EXPECT_EQ(silent.status, 1) << silent.err;
    // The socket's retransmissions (about 20 s) run out, not the run's own limit.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
    const std::string log = read_file(dir / "log.txt");
    EXPECT_NE(log.find("SUCCESS : Tmaster : terminated SEQUENCE_SUCCESS"), std::string::npos)
        << "the line was not closed:\n"
        << log;
    // A new connection is a new session, which the station answers.
    const Tctl_result next = ctl(tcp_line(), {"ping"});
    // Status 0 and PONG show the failed command left nothing behind that blocks a new run.
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.out.find("PONG"), std::string::npos) << next.out;
}

TEST_F(LumenoctlStation, CtrlCAbortsTheDownloadThenDisconnects) {
    // A slow line, so that the download is still running when the interrupt comes.
    ASSERT_TRUE(station.start_tcp(
        LUMENO_BIN_DIR, station_args({"--flash-bytes", "200000", "--baud-pace", "40000"})))
        << station.error();
    const Tctl_result r =
        ctl({"--lan", station.endpoint()}, {"download"}, /*interrupt_after=*/"progress ");
    ASSERT_TRUE(r.interrupted) << r.err;
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("lumenoctl: cancelled"), std::string::npos);
    const std::string log = read_file(dir / "log.txt");
    // The next search starts from this position, so a SEQUENCE_SUCCESS logged before the
    // cancellation does not count.
    const auto cancelled = log.find("Tmaster : terminated SEQUENCE_CANCELLED");
    ASSERT_NE(cancelled, std::string::npos) << log;
    // The disconnect ran after the abort, before log.txt was closed.
    EXPECT_NE(log.find("SUCCESS : Tmaster : terminated SEQUENCE_SUCCESS", cancelled),
              std::string::npos)
        << log;
}

TEST_F(LumenoctlStation, BracketedIpv6AddressOnEveryTcpLine) {
    // An explicit --tcp address with port 0 is passed to start instead of using start_tcp;
    // endpoint() then gives the address both --lan and --tcp are tried with.
    std::vector<std::string> args{"--tcp", "[::1]:0"};
    for (const std::string& a : station_args())
        args.push_back(a);
    ASSERT_TRUE(station.start(LUMENO_BIN_DIR, args)) << station.error();
    const Tctl_result lan =
        ctl({"--lan", station.endpoint(), "--data-dir", (dir / "data").string()}, {"ping"});
    EXPECT_EQ(lan.status, 0) << lan.err;
    const Tctl_result tcp = ctl(tcp_line(), {"ping"});
    EXPECT_EQ(tcp.status, 0) << tcp.err;
}

TEST_F(LumenoctlStation, AWrongPinOverTcpIsDeniedAtTheFirstRefusal) {
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, station_args())) << station.error();
    // 8642 is not STATION_PIN, and without --setup the command line is the only PIN given.
    const Tctl_result r = ctl({"--tcp", station.endpoint(), "--pin", "8642"}, {"status"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("lumenoctl: not connected: access denied"), std::string::npos) << r.err;
    const std::string log = read_file(dir / "log.txt");
    // The log names the cause, while standard error carries the shorter connection failure.
    EXPECT_NE(log.find("ERROR : access denied: the station refused the PIN"), std::string::npos);
}

TEST_F(LumenoctlStation, StatusWhoseFileCannotBeWrittenEndsInError) {
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, station_args())) << station.error();
    // The status folder lies below a plain file: it can never be created.
    std::ofstream(dir / "blocker") << "x";
    // A setup holding only PATH_STATUS_LOG; the line itself can be opened, so the file write is
    // what fails.
    std::ofstream(dir / "blocked.xml")
        << "<SETUP><PATH_STATUS_LOG path=\"" << (dir / "blocker/log").string() << "\"/></SETUP>";
    const Tctl_result r =
        ctl({"--setup", (dir / "blocked.xml").string(), "--lan", station.endpoint()}, {"status"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("lumenoctl: the status file was not written: "), std::string::npos)
        << r.err;
}

TEST_F(LumenoctlStation, ImageWithCompileErrorsIsNotUploaded) {
    ASSERT_TRUE(station.start_tcp(LUMENO_BIN_DIR, station_args())) << station.error();
    std::ofstream(dir / "bad.xml")
        << "<SETUP><STATIONS><STATION id=\"" << STATION_ID << "\" pin=\"" << STATION_PIN
        << "\">\n<CONFIGURATION value=\"0\">\n"
           "<ACQ_INTERVAL value=\"abc\"/>\n"
           "</CONFIGURATION></STATION></STATIONS></SETUP>";
    const Tctl_result r = ctl({"--setup", (dir / "bad.xml").string(), "--station", STATION_ID,
                               "--lan", station.endpoint(), "--data-dir", (dir / "data").string()},
                              {"eeprom-upload", "--apply"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("has compile errors, nothing uploaded"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  ACQ_INTERVAL (line 3) value: not a whole number"), std::string::npos)
        << r.err;
    // No verification in the output and no START line in the log: the upload never began.
    EXPECT_EQ(r.err.find("Verification ok"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "log.txt").find("START   : EEPROM upload"), std::string::npos);
}

TEST(Lumenoctl, UsageErrors) {
    const Ttemp_folder scratch("usage");
    const std::string here = scratch.string();
    // With the same --lan address a run that tries to connect ends in 1 (see
    // UnreachableStationEndsInError), so status 2 here shows each set of arguments was refused
    // before any connection.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"status"},
        {"--lan", "127.0.0.1:1", "frobnicate"},
        {"--lan", "nohost", "status"},
        {"--tcp", "127.0.0.1:1", "status"},
        {"--modem", "/dev/null", "--pin", "1", "status"},
        {"--port", "/dev/null", "--lan", "127.0.0.1:1", "status"},
        {"--bogus", "--lan", "127.0.0.1:1", "status"},
        {"--lan", "127.0.0.1:1", "--baud", "9600", "status"},
        {"--lan", "127.0.0.1:1", "status", "extra"},
        {"--lan", "127.0.0.1:1", "set", "TIME"},
        {"--lan", "127.0.0.1:1", "set", "NOVAR", "1"},
        {"--lan", "127.0.0.1:1", "control", "300"},
        {"--lan", "127.0.0.1:1", "eeprom-download"},
        {"--lan", "127.0.0.1:1", "eeprom-upload"},
        {"--lan", "127.0.0.1:1", "download", "--incremental", "--start", "5"},
        {"--lan", "127.0.0.1:1", "download", "--count"},
        {"--lan", "127.0.0.1:1", "radio-settings", "--timeout", "45"},
        {"--lan", "127.0.0.1:1", "gsm-settings", "--http-port", "70000"},
        {"--lan", "127.0.0.1:1", "gsm-settings", "--http-port", "256"},
        {"--lan", "[::1", "status"},
        {"--lan", "127.0.0.1:1", "snr", "0"},
        {"--lan", "127.0.0.1:1", "outputs", "1"},
        {"--setup", "/nonexistent/setup.xml", "--lan", "127.0.0.1:1", "status"},
    };
    for (const auto& args : cases) {
        std::string what;
        // The arguments joined with spaces, so a failing case names itself in the message.
        for (const auto& a : args)
            what += a + " ";
        const Tctl_result r = run_lumenoctl(here, args);
        EXPECT_EQ(r.status, 2) << what << "\n" << r.err;
        // A refusal must say something on at least one of the two streams.
        EXPECT_FALSE(r.err.empty() && r.out.empty()) << what;
    }
    // The station keeps its HTTP port in one byte: the refusal says so.
    const Tctl_result port =
        run_lumenoctl(here, {"--lan", "127.0.0.1:1", "gsm-settings", "--http-port", "8080"});
    // 8080 exceeds 255; 70000 and 256 above are refused the same way, there checked by status
    // only.
    EXPECT_NE(port.err.find("--http-port 8080: the station keeps its HTTP port in one byte (0 to "
                            "255)"),
              std::string::npos)
        << port.err;
}

TEST(Lumenoctl, HelpListsEveryCommandAndOption) {
    const Ttemp_folder scratch("usage");
    const Tctl_result r = run_lumenoctl(scratch.string(), {"--help"});
    // --help exits with 0, and each text below must appear in its standard output.
    EXPECT_EQ(r.status, 0);
    for (const char* text : {"--setup FILE",
                             "--station ID",
                             "--port DEVICE",
                             "--baud N",
                             "--modem DEVICE",
                             "--phone NUMBER",
                             "--lan HOST:PORT",
                             "--tcp HOST:PORT",
                             "--pin PIN",
                             "--data-dir DIR",
                             "--verbose V",
                             "status",
                             "download [--start A] [--count N] [--incremental]",
                             "health",
                             "eeprom-download MASK",
                             "eeprom-upload [--apply]",
                             "snr NUMBER",
                             "gsm-settings",
                             "radio-settings",
                             "gsm \"AT...\"",
                             "set-time",
                             "quick-sync",
                             "control CODE",
                             "set VAR VALUE",
                             "add VAR INCREMENT",
                             "outputs KEEP SET",
                             "ping",
                             "Exit status"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

TEST(Lumenoctl, HelpIsTheTextOfTheCommandTable) {
    const Ttemp_folder scratch("usage");
    const Tctl_result r = run_lumenoctl(scratch.string(), {"--help"});
    EXPECT_EQ(r.status, EXIT_OK);
    // --help prints exactly usage_text() from commands.h, so the help and the command table cannot
    // drift apart.
    EXPECT_EQ(r.out, usage_text());
}

TEST(Lumenoctl, UnreachableStationEndsInError) {
    const Ttemp_folder scratch("usage");
    // Nothing listens on port 1 of the loopback address, so connecting fails: status 1 for a
    // failed run, not the 2 of a usage error.
    const Tctl_result r = run_lumenoctl(scratch.string(), {"--lan", "127.0.0.1:1", "status"});
    EXPECT_EQ(r.status, 1) << r.err;
}

} // namespace
