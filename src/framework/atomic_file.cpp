#include "framework/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Attempts at a free "<stem>_N<ext>" name before giving up.
constexpr int MAX_SUFFIX = 999;

std::string with_suffix(const std::string& path, int n) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::size_t at = has_ext ? dot : path.size();
    return path.substr(0, at) + "_" + std::to_string(n) + path.substr(at);
}

} // namespace

Tatomic_file::Tatomic_file(std::string target_path, Texisting when_existing)
    : target(std::move(target_path)), existing(when_existing) {}

Tatomic_file::~Tatomic_file() {
    if (file != nullptr) std::fclose(file);
    if (!temporary.empty()) ::unlink(temporary.c_str());
    if (lock >= 0) ::close(lock);
}

bool Tatomic_file::fail(std::string_view what) {
    const int cause = errno;
    reason = std::string(what);
    if (cause != 0) reason += std::string(": ") + std::strerror(cause);
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
    if (lock >= 0) ::close(lock);
    lock = -1;
    return false;
}

bool Tatomic_file::open() {
    reason.clear();
    if (file != nullptr || !temporary.empty()) {
        errno = 0;
        return fail("already open");
    }
    // A hidden name in the same folder, so that the final rename stays within one file system.
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::vector<char> pattern(folder.size() + name.size() + 16);
    std::snprintf(pattern.data(), pattern.size(), "%s.%s.XXXXXX", folder.c_str(), name.c_str());
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return fail("cannot create a temporary file beside " + target);
    temporary = pattern.data();
    // A second descriptor keeps the lock while the stream is closed before the rename.
    lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lock >= 0) ::flock(lock, LOCK_EX | LOCK_NB);
    // mkstemp gives 0600; the file gets the permissions an ordinary new file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
        return fail("cannot open a temporary file beside " + target);
    }
    return true;
}

bool Tatomic_file::place(const std::string& name, bool& taken) {
    taken = false;
    if (existing == Texisting::replace) return ::rename(temporary.c_str(), name.c_str()) == 0;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the exclusive rename: a hard link fails the same way.
        if (::link(temporary.c_str(), name.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return true;
        }
    }
    taken = errno == EEXIST;
    return false;
}

bool Tatomic_file::commit() {
    reason.clear();
    if (file == nullptr) {
        errno = 0;
        return fail("not open");
    }
    // errno still tells why the failed write failed.
    if (std::ferror(file) != 0) return fail("cannot write " + target);
    errno = 0;
    if (std::fflush(file) != 0) return fail("cannot write " + target);
    if (::fsync(::fileno(file)) != 0) return fail("cannot write " + target + " to disk");
    const int closed = std::fclose(file);
    file = nullptr;
    if (closed != 0) return fail("cannot write " + target);
    std::string name = target;
    for (int n = 1;; ++n) {
        bool taken = false;
        if (place(name, taken)) break;
        if (!taken || n > MAX_SUFFIX) return fail("cannot create " + name);
        name = with_suffix(target, n);
    }
    temporary.clear();
    if (lock >= 0) ::close(lock);
    lock = -1;
    target = name;
    // The new name is durable once the folder's entry is on disk too.
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

int remove_stale_temporaries(const std::string& folder, std::string_view prefix) {
    const std::string dir = folder.empty() ? "." : folder;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
    if (!listing) return 0;
    int removed = 0;
    // ".<target name>.XXXXXX", as open makes them.
    constexpr std::size_t RANDOM_PART = 7;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name.size() <= 1 + prefix.size() + RANDOM_PART || name[0] != '.' ||
            name.substr(1, prefix.size()) != prefix || name[name.size() - RANDOM_PART] != '.')
            continue;
        const int fd = ::openat(::dirfd(listing.get()), entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {};
        struct stat named {};
        // Unlocked: its writer is gone (one that has just created its file and not yet locked
        // it is younger than a second). The name must still be the file that was locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            S_ISREG(held.st_mode) && held.st_mtime + 1 < std::time(nullptr) &&
            ::fstatat(::dirfd(listing.get()), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == held.st_ino && named.st_dev == held.st_dev &&
            ::unlinkat(::dirfd(listing.get()), entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

bool write_file_atomic(const std::string& path, std::string_view bytes, std::string& error,
                       Tatomic_file::Texisting existing) {
    Tatomic_file out(path, existing);
    bool ok = out.open();
    // A short write sets the stream's error flag, which commit reports.
    if (ok && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out.stream());
    ok = ok && out.commit();
    error = ok ? std::string() : out.error();
    return ok;
}
