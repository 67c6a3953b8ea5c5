/*
 * Builds Tfailure records (kind, message, advice) from errno and getaddrinfo codes for serial
 * opens, host lookups and TCP connects. For a serial device the advice depends on the error. A
 * missing device lists the computer's serial ports. A permission error names the group that owns
 * the device, found through stat and getgrgid_r. A busy device names the processes that hold it,
 * found by scanning the fd symlinks under the proc root. The two-argument serial_open_failure
 * scans the ports only for errors whose advice lists them, then calls the full form.
 */
#include "transport/link_failures.h"

#include "transport/serial_enum.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += ", ";
        text += item;
    }
    return text;
}

// An empty list gets the plug-in hint rather than an empty enumeration.
std::string port_list_advice(const std::vector<std::string>& ports) {
    if (ports.empty()) return "no serial port found on this computer (is the adapter plugged in?)";
    return "serial ports here: " + joined(ports) + " (lumenoctl ports lists them)";
}

} // namespace

std::vector<std::string> device_holders(const std::string& path, const std::string& proc_root) {
    namespace fs = std::filesystem;
    std::vector<std::string> holders;
    std::error_code ec;
    // Resolving symlinks lets a /dev/serial/by-id name match the device node that a process's fd
    // link points at. A path that cannot be resolved yields no holders.
    const fs::path device = fs::weakly_canonical(path, ec);
    if (ec) return holders;
    // An error while listing the proc root ends the scan but keeps the holders found so far.
    for (fs::directory_iterator it(proc_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        // Only all-digit entries are processes; other entries such as self are skipped.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fd_ec;
        for (fs::directory_iterator fd(it->path() / "fd", fd_ec), fd_end; !fd_ec && fd != fd_end;
             fd.increment(fd_ec)) {
            std::error_code link_ec;
            const fs::path target = fs::read_symlink(fd->path(), link_ec);
            if (link_ec || target != device) continue;
            std::string name;
            std::getline(std::ifstream(it->path() / "comm"), name);
            // comm is read without its newline. When it cannot be read, the name stays empty and
            // the bare pid is listed.
            holders.push_back(name.empty() ? pid : pid + " (" + name + ")");
            // One match per process is enough, so a process that holds the device on several
            // descriptors is listed once.
            break;
        }
    }
    return holders;
}

std::string device_group(const std::string& path) {
    struct stat st {};
    // When stat fails, the empty result makes group_join_advice give no advice.
    if (::stat(path.c_str(), &st) != 0) return {};
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(4096);
    // A gid with no group entry, or a failed lookup, is reported as its number, so the join advice
    // can still be written.
    if (getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::to_string(st.st_gid);
    return found->gr_name;
}

std::string group_join_advice(const std::string& group) {
    // Empty or root has no group to join, and the caller then falls back to the
    // ask-the-administrator text.
    if (group.empty() || group == "root") return {};
    return "join the group: sudo usermod -aG " + group + " $USER, then log out and in again";
}

Tfailure serial_open_failure(const std::string& path, int error,
                             const std::vector<std::string>& ports, const std::string& proc_root) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return {Tfailure_kind::no_such_device, "no such device: " + path, port_list_advice(ports)};
    case EACCES:
    case EPERM: {
        const std::string group = device_group(path);
        const std::string join = group_join_advice(group);
        // No group to join means the fallback advice; otherwise the message names the group and
        // the advice gives the usermod command.
        if (join.empty())
            return {Tfailure_kind::permission_denied, "permission denied: " + path,
                    "this user may not open the device; ask the administrator for access"};
        return {Tfailure_kind::permission_denied,
                "permission denied: " + path + " belongs to the group " + group, join};
    }
    case EBUSY:
    // Both codes count as another opener holding the device. When no holder can be found, the
    // message falls back to "another program".
    case EWOULDBLOCK: {
        const auto holders = device_holders(path, proc_root);
        const std::string who = holders.empty() ? "another program" : "process " + joined(holders);
        return {Tfailure_kind::busy, "device busy: " + path + " is open in " + who,
                "close the other program (a terminal or another lumeno) and try again"};
    }
    case ENOTTY:
        return {Tfailure_kind::not_a_terminal, "not a terminal: " + path,
                "give a serial device such as /dev/ttyUSB0; " + port_list_advice(ports)};
    default:
        return {Tfailure_kind::other, "cannot open " + path + ": " + std::strerror(error), {}};
    }
}

Tfailure serial_open_failure(const std::string& path, int error) {
    std::vector<std::string> ports;
    // Only needed where the advice lists them.
    if (error == ENOENT || error == ENODEV || error == ENXIO || error == ENOTTY) {
        Tserial_enum scan;
        scan.refresh();
        // Port numbers are scanned from 1 up to MAX_PORTS - 1, and only present ports are listed,
        // by their device path.
        for (int n = 1; n < Tserial_enum::MAX_PORTS; ++n)
            if (scan.is_present(n)) ports.push_back(scan.device_path(n));
    }
    return serial_open_failure(path, error, ports);
}

Tfailure host_lookup_failure(const std::string& host, int gai_error) {
    switch (gai_error) {
    // The name-not-found codes share one failure; the ones not defined on every system are
    // included only where they exist.
    case EAI_NONAME:
    case EAI_FAIL:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return {Tfailure_kind::host_not_found, "host not found: " + host,
                "check the host name (or give its IP address)"};
    // EAI_AGAIN is a temporary failure of the name server, so the advice points at the network
    // instead of the name.
    case EAI_AGAIN:
        return {Tfailure_kind::host_not_found,
                "host not found: " + host + " (the name server did not answer)",
                "check the network connection, or give the IP address"};
    default:
        return {
            Tfailure_kind::other, "cannot look up " + host + ": " + gai_strerror(gai_error), {}};
    }
}

Tfailure tcp_connect_failure(const std::string& host, int port, int error) {
    const std::string where = host + ":" + std::to_string(port);
    switch (error) {
    case ECONNREFUSED:
        return {Tfailure_kind::connection_refused, "connection refused by " + where,
                "nothing listens there: check the address and port, and that the station or its "
                "gateway is on"};
    case ETIMEDOUT:
        return {Tfailure_kind::timed_out, "time-out connecting to " + where,
                "check the address, the network and that the station is reachable"};
    default:
        return {Tfailure_kind::other, "cannot connect to " + where + ": " + std::strerror(error),
                "check the address and the network"};
    }
}
