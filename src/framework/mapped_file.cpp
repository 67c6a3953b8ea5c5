/*
 * Opens a regular file and maps it read-only for parsing. It keeps the descriptor after
 * release_mapping, so read_range can pread pieces later. close undoes both, and open closes first,
 * so one object can be reused.
 */
#include "framework/mapped_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

Tmapped_file::~Tmapped_file() {
    close();
}

bool Tmapped_file::open(const char* path) {
    close();
    // Not blocking: a FIFO would hold the open until a writer came; it is refused below.
    fd = path ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        why = path ? std::strerror(errno) : "no file name";
        return false;
    }
    struct stat info {};
    // Directories, devices and FIFOs are refused here, so nothing else is ever mapped.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "not a readable file";
        close();
        return false;
    }
    size = static_cast<std::size_t>(info.st_size);
    // An empty file is not mapped, since mmap rejects length zero; text() is then empty with data
    // null.
    if (size == 0) return true;
    // MAP_POPULATE reads the pages in at once; MADV_SEQUENTIAL tells the kernel the parse goes
    // front to back.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) {
        why = std::strerror(errno);
        size = 0;
        close();
        return false;
    }
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    data = static_cast<const char*>(mapped);
    return true;
}

void Tmapped_file::release_mapping() {
    if (data) ::munmap(const_cast<char*>(data), size);
    data = nullptr;
    size = 0;
}

bool Tmapped_file::read_range(std::size_t begin, std::size_t end, std::string& out) const {
    out.clear();
    if (fd < 0 || end < begin) return false;
    out.resize(end - begin);
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n =
            ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(begin + got));
        // Retries after a signal; end of file or another error stops the loop, and out shrinks to
        // what was read.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return got == end - begin;
}

void Tmapped_file::close() {
    release_mapping();
    if (fd >= 0) ::close(fd);
    fd = -1;
}
