// The reasons a line does not open, as the operator reads them: what happened to which device or
// address, and what to do about it. Built from the system's error numbers.
#pragma once

#include "framework/failure.h"

#include <string>
#include <vector>

// Opening the serial device path failed with the errno error (EBUSY also for a port that is
// locked by another program, ENOTTY for something that is not a terminal). ports are the serial
// ports of this computer, listed when the device does not exist; proc_root is where the
// processes holding a busy device are looked up.
Tfailure serial_open_failure(const std::string& path, int error,
                             const std::vector<std::string>& ports,
                             const std::string& proc_root = "/proc");
// The same, with the ports of a fresh scan of this computer.
Tfailure serial_open_failure(const std::string& path, int error);

// The processes that have path open, as "1234 (minicom)", found through /proc/PID/fd (only the
// processes this user may inspect).
std::vector<std::string> device_holders(const std::string& path,
                                        const std::string& proc_root = "/proc");
// The name of the group that owns path ("" when it cannot be told).
std::string device_group(const std::string& path);
// How to get access to a device of that group ("" for none or root: no group to join).
std::string group_join_advice(const std::string& group);

// Resolving host failed with the getaddrinfo code gai_error.
Tfailure host_lookup_failure(const std::string& host, int gai_error);
// Connecting to host:port failed with the errno error.
Tfailure tcp_connect_failure(const std::string& host, int port, int error);
