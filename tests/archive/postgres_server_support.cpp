#include "postgres_server.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Debian keeps the server programs by major version.
std::string server_bin_folder() {
    std::error_code error;
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error))
        if (fs::exists(entry.path() / "bin" / "pg_ctl", error)) found.push_back(entry.path());
    if (found.empty()) return {};
    std::sort(found.begin(), found.end());
    return (found.back() / "bin").string();
}

int free_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Runs a program (as "nobody" when this process is root) and waits; true on exit status 0.
bool run_program(std::vector<std::string> args) {
    if (geteuid() == 0) args.insert(args.begin(), {"/usr/sbin/runuser", "-u", "nobody", "--"});
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The server's own chatter stays out of the test output.
        if (std::FILE* null = std::fopen("/dev/null", "w")) {
            dup2(fileno(null), 1);
            dup2(fileno(null), 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

Tpostgres_server::Tpostgres_server() {
    bin = server_bin_folder();
    if (bin.empty()) {
        problem = "no PostgreSQL server programs under /usr/lib/postgresql (package postgresql)";
        return;
    }
    if (geteuid() == 0 && !fs::exists("/usr/sbin/runuser")) {
        problem = "running as root without runuser: the server cannot be started";
        return;
    }
    char name[] = "/tmp/lumeno_pg_XXXXXX";
    if (!mkdtemp(name)) {
        problem = "no temporary folder";
        return;
    }
    folder = name;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || chown(name, nobody->pw_uid, nobody->pw_gid) != 0) {
            problem = "cannot give the temporary folder to nobody";
            return;
        }
    }
    port = free_port();
    const std::string data = folder + "/data";
    if (!run_program({bin + "/initdb", "-D", data, "-A", "trust", "-U", "lumeno", "--no-sync", "-E",
                      "UTF8"})) {
        problem = "initdb failed";
        return;
    }
    const std::string options = "-p " + std::to_string(port) + " -k " + folder +
                                " -c listen_addresses=127.0.0.1 -c fsync=off";
    if (!run_program({bin + "/pg_ctl", "-D", data, "-o", options, "-l", folder + "/server.log",
                      "-w", "-t", "60", "start"})) {
        problem = "the server did not start";
        return;
    }
    url = "postgresql://lumeno@127.0.0.1:" + std::to_string(port) + "/";
}

Tpostgres_server::~Tpostgres_server() {
    if (!url.empty())
        run_program({bin + "/pg_ctl", "-D", folder + "/data", "-m", "immediate", "-w", "stop"});
    std::error_code error;
    if (!folder.empty()) fs::remove_all(folder, error);
}

std::string Tpostgres_server::new_database() {
    const std::string name = "archive" + std::to_string(++databases);
    PGconn* c = PQconnectdb((url + "postgres").c_str());
    PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    PQclear(r);
    PQfinish(c);
    return url + name;
}

Tpostgres_server& postgres_server() {
    static Tpostgres_server server;
    return server;
}
