// The commands of lumenoctl. Each returns the process exit status: 0 success, 1 the operation
// ended in error, 2 usage error, 3 cancelled.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class Tmaster;

// What an online command may use of the connected run it belongs to.
class Tctl_session {
public:
    virtual ~Tctl_session() = default;
    virtual Tmaster& master() = 0;
    // Pumps the loop and the one-second tick until done() holds; false when cancelled or after
    // limit.
    virtual bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) = 0;
    // Ctrl-C was pressed.
    virtual bool cancel_requested() const = 0;
};

int run_decode(int argc, char** argv);  // decode FILE [--out DIR]
int run_table(int argc, char** argv);   // table MEASURES [...]
int run_ppb(int argc, char** argv);     // ppb MEASURES --calibration FILE [...]
int run_compile(int argc, char** argv); // compile SETUP --station ID
// Everything else: [--setup FILE] [--station ID] LINE ... COMMAND [ARGS]
int run_online(int argc, char** argv);
void print_usage();
// firmware FILE [--check]; without a session (no line given) only --check runs.
int run_firmware(const std::vector<std::string>& args, Tctl_session* session);
