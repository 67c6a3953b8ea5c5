/*
 * Wraps POSIX calls for creating directories, reading the working directory and opening output
 * files. make_path walks the path one "/"-separated name at a time, growing a prefix and passing
 * each step to ensure_directory, and stops at the first step that fails.
 */
#include "framework/os_helpers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
bool ensure_directory(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    // EEXIST covers a directory created elsewhere between the stat and the mkdir; the name must
    // still be a directory.
    return errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
} // namespace

int make_path(const char* path) {
    if (!path) return 1;
    // A leading slash keeps the prefix absolute; otherwise the first name is relative to the
    // current directory.
    std::string prefix = path[0] == '/' ? "/" : "";
    std::string segment;
    const auto step = [&]() {
        // Empty names from "//" or a trailing "/" are skipped.
        if (segment.empty()) return true;
        if (!prefix.empty() && prefix.back() != '/') prefix += '/';
        prefix += segment;
        segment.clear();
        return ensure_directory(prefix);
    };
    for (const char* p = path;; ++p) {
        if (*p == '/' || *p == 0) {
            if (!step()) return 1;
            if (*p == 0) break;
        } else {
            segment += *p;
        }
    }
    return 0;
}

bool is_absolute_path(const char* text) {
    if (!text || !text[0] || !text[1]) return false;
    return text[1] == ':' || text[0] == '/' || text[0] == '\\';
}

void current_directory(Tmy_string& out) {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            out.printf("%s", buffer.data());
            return;
        }
        // Only a too-small buffer is retried, doubling from 4096 until it passes 1 MiB; any other
        // failure leaves out empty.
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            out.printf("%s", "");
            return;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::FILE* open_for_writing(const char* path) {
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "w");
    // Without a FILE to own it, the descriptor is closed here so it does not leak.
    if (file == nullptr) ::close(fd);
    return file;
}

std::string open_failure_text(int error) {
    if (error == ELOOP) return "it is a symbolic link";
    return std::strerror(error);
}
