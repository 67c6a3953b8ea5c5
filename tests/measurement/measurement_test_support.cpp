#include "measurement/measurement_test_support.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// One hour east of UTC, no daylight saving: set before any test runs.
const bool zone_fixed = [] {
    setenv("TZ", "CET-1", 1);
    tzset();
    return true;
}();
} // namespace

namespace test_support {

Tbytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

Tbytes hex_bytes(std::string_view hex) {
    Tbytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

Tbytes concat(std::initializer_list<Tbytes> parts) {
    Tbytes out;
    for (const Tbytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_file(const std::filesystem::path& path, const Tbytes& bytes) {
    write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::filesystem::path fresh_directory(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lumeno_measurement_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string download_header(std::uint32_t timestamp, std::uint32_t station_id, std::int32_t address,
                            std::int32_t size) {
    return "<DOWNLOAD timestamp=\"" + std::to_string(timestamp) + "\" station_id=\"" +
           std::to_string(station_id) + "\" download_address=\"" + std::to_string(address) +
           "\" download_size=\"" + std::to_string(size) + "\" status=\"TI5767F815\"" +
           " next_download_address=\"" + std::to_string(address + size) + "\"/>";
}

Tprogram_result run_program(const std::string& program, const std::vector<std::string>& args) {
    static int runs = 0;
    const auto dir = fresh_directory("run_" + std::to_string(++runs));
    const std::string out_path = (dir / "out").string(), err_path = (dir / "err").string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Tprogram_result result;
    if (rc != 0) {
        result.err = "cannot start " + program;
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    std::filesystem::remove_all(dir);
    return result;
}

} // namespace test_support
