// Tmapped_file: a file read through the page cache without copying it (mapped read-only while it
// is being parsed), and read again a range at a time afterwards. Once the mapping is released,
// a file changed or cut short by someone else gives short reads, never a fault.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class Tmapped_file {
public:
    Tmapped_file() = default;
    ~Tmapped_file();
    Tmapped_file(const Tmapped_file&) = delete;
    Tmapped_file& operator=(const Tmapped_file&) = delete;

    // Opens and maps a regular file; false with the reason in error() otherwise. An empty file
    // opens with an empty text.
    bool open(const char* path);
    // The whole file while it is mapped, else empty.
    std::string_view text() const { return {data, size}; }
    // Gives the mapping back; the file stays open for read_range.
    void release_mapping();
    // Bytes [begin, end) of the file into out; false when they cannot all be read.
    bool read_range(std::size_t begin, std::size_t end, std::string& out) const;
    bool is_open() const { return fd >= 0; }
    void close();
    const std::string& error() const { return why; }

private:
    int fd = -1;
    const char* data = nullptr;
    std::size_t size = 0;
    std::string why;
};
