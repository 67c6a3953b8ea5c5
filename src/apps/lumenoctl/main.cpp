#include "commands.h"

#include <ext/stdio_sync_filebuf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string_view>

namespace {

int run(int argc, char** argv) {
    if (argc < 2) {
        print_usage();
        return EXIT_USAGE;
    }
    const std::string_view verb = argv[1];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        print_usage();
        return EXIT_OK;
    }
    // Offline tools take the argument list after their name; the station commands take the
    // whole line (the options before the command).
    if (const Tcommand* command = find_command(verb); command && command->run)
        return command->run(words_of(argc - 2, argv + 2));
    return run_online(words_of(argc - 1, argv + 1));
}

// The reason of the first write to standard output that failed (0: none failed).
int output_error = 0;

ssize_t write_output(void*, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (output_error == 0) output_error = n < 0 ? errno : EIO;
            return 0; // the stream's error flag is set
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

// Standard output (stdio and std::cout) through a stream that keeps the reason of a failed
// write, so that it can be given at the end whatever ran since.
void watch_standard_output() {
    static std::FILE* const watched =
        ::fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, write_output, nullptr, nullptr});
    if (watched == nullptr) return;
    std::setvbuf(watched, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
    stdout = watched;
    static __gnu_cxx::stdio_sync_filebuf<char> buffer(watched);
    std::cout.rdbuf(&buffer);
}

// True when everything printed reached standard output: no write failed, the last buffered
// bytes were flushed and the descriptor closed without error. Otherwise says why on standard
// error. Checked once here, so that no command can report success for a result nobody received.
bool standard_output_written() {
    std::cout.flush();
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || std::cout.fail() ||
                  output_error != 0;
    // A file system may report a failed write only when the file is closed. EBADF: standard
    // output was closed from the start, which matters only if something was printed.
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF) {
        if (output_error == 0) output_error = errno;
        failed = true;
    }
    if (!failed) return true;
    std::fprintf(stderr, "lumenoctl: cannot write standard output: %s\n",
                 output_error != 0 ? std::strerror(output_error) : "a write failed");
    return false;
}

} // namespace

int main(int argc, char** argv) {
    watch_standard_output();
    int status = EXIT_ERROR;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Inputs are bounded where they are read; this is the last guard.
        std::fprintf(stderr, "lumenoctl: out of memory\n");
    } catch (const std::length_error&) {
        std::fprintf(stderr, "lumenoctl: out of memory\n");
    }
    if (!standard_output_written() && status == EXIT_OK) status = EXIT_ERROR;
    return status;
}
