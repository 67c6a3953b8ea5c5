#include "transport/port_probe.h"

#include "transport/link_failures.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

std::optional<Tfailure> serial_port_taken(const std::string& device) {
    // A terminal another program made exclusive refuses this open; a lumeno holding the port
    // has it locked. Either way nothing is sent and its settings stay as they are.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return serial_open_failure(device, errno);
    int error = 0;
    if (!::isatty(fd))
        error = ENOTTY;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = EBUSY;
    ::close(fd);
    if (error != 0) return serial_open_failure(device, error);
    return std::nullopt;
}
