#include "application/start_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first element of an XML file starts within this many bytes (after a declaration and a
// comment or two).
constexpr std::size_t FIRST_BYTES = 4096;

bool name_char(char c) {
    return c == '_' || c == ':' || c == '-' || c == '.' || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The name of the first element, "" when none starts in text.
std::string_view first_element(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    for (;;) {
        const auto lead = text.find_first_not_of(" \t\r\n");
        if (lead == std::string_view::npos || text[lead] != '<') return {};
        text.remove_prefix(lead);
        // A declaration, a processing instruction, a comment or a document type: skipped.
        std::string_view end;
        if (text.starts_with("<?"))
            end = "?>";
        else if (text.starts_with("<!--"))
            end = "-->";
        else if (text.starts_with("<!"))
            end = ">";
        if (end.empty()) break;
        const auto at = text.find(end);
        if (at == std::string_view::npos) return {};
        text.remove_prefix(at + end.size());
    }
    std::size_t length = 1;
    while (length < text.size() && name_char(text[length]))
        ++length;
    return text.substr(1, length - 1);
}

} // namespace

Tstart_file start_file_kind(const char* path, std::string& why) {
    why.clear();
    // Not blocking: opening a FIFO for reading would wait for a writer.
    const int fd = path != nullptr ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        why = path != nullptr ? std::strerror(errno) : "no file name";
        return Tstart_file::neither;
    }
    struct stat info {};
    std::array<char, FIRST_BYTES> bytes{};
    ssize_t got = -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        why = S_ISDIR(info.st_mode) ? "a folder" : "not a regular file";
    else if ((got = ::read(fd, bytes.data(), bytes.size())) < 0)
        why = std::strerror(errno);
    ::close(fd);
    if (!why.empty()) return Tstart_file::neither;
    const std::string_view name =
        first_element(std::string_view(bytes.data(), static_cast<std::size_t>(got)));
    if (name.empty()) {
        why = got == 0 ? "empty" : "not an XML file";
        return Tstart_file::neither;
    }
    return name == "FLASH_CONTENT" ? Tstart_file::measurement : Tstart_file::setup;
}
