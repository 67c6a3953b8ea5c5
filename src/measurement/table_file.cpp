/*
 * Replaces a file by way of a temporary file created beside it. The caller's writer fills the
 * temporary file, which is then flushed, synced and closed, and finally renamed over the target.
 * On any failure the temporary file is unlinked, and the optional why gets a reason.
 * write_rows_replacing adapts a row producer to that writer, writing each row with fwrite.
 */
#include "measurement/table_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

std::string reason(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// A name beside path that no other writer of this process or another one uses.
std::string temporary_name(const char* path) {
    // The process id separates processes, and the atomic counter separates concurrent writers
    // within one process.
    static std::atomic<unsigned> counter{0};
    return std::string(path) + ".tmp" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

} // namespace

bool write_file_replacing(const char* path, const std::function<bool(std::FILE*)>& write,
                          std::string* why) {
    auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (!path || !*path) return fail("no file name");
    const std::string temporary = temporary_name(path);
    // 0666 less the umask, as a file created by the program would be.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(reason("cannot create a file in that folder", errno));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd, "wb"), &std::fclose);
    if (!file) {
        // errno is saved before close and unlink can change it.
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return fail(reason("cannot write the file", error));
    }
    // Cleared, so that a writer returning false without setting errno is reported as EIO.
    errno = 0;
    bool written = write(file.get()) && std::fflush(file.get()) == 0 && ::fsync(fd) == 0;
    int error = errno;
    // release keeps the unique_ptr from closing the file a second time. A close failure replaces
    // the error only when every earlier step succeeded.
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return fail(reason("cannot write the file", error ? error : EIO));
    }
    // rename swaps the complete file in under path in one step; until then the old file stays
    // intact.
    if (::rename(temporary.c_str(), path) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        return fail(reason("cannot replace the file", error));
    }
    return true;
}

bool write_rows_replacing(const char* path, const Trow_source& rows, std::string* why) {
    return write_file_replacing(
        path,
        [&rows](std::FILE* file) {
            return rows([file](std::string_view row) {
                // A short write returns false to the row source.
                return std::fwrite(row.data(), 1, row.size(), file) == row.size();
            });
        },
        why);
}
