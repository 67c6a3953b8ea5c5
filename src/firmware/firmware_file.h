// A firmware file: the update program (RFU) and the new firmware (FIRMWARE), each a list of
// 16-byte data records at station addresses and a list of CRC checks. The whole file is checked
// when it is read, so that an update never starts with a file it cannot finish.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class myXMLdocument;

inline constexpr std::size_t FIRMWARE_RECORD_SIZE = 16;
// The station's program space: no record may end beyond it.
inline constexpr std::uint32_t FIRMWARE_SPACE_DEFAULT = 0x40000;

struct Tfirmware_data_record {
    std::uint32_t address = 0;
    std::array<std::uint8_t, FIRMWARE_RECORD_SIZE> bytes{};
    int line = 0;
};

struct Tfirmware_crc_record {
    std::uint32_t address = 0;
    std::uint32_t value = 0; // as written; its low 16 bits are compared
    int line = 0;
    std::uint16_t expected() const { return static_cast<std::uint16_t>(value & 0xFFFFu); }
};

struct Tfirmware_section {
    std::string name; // "RFU" or "FIRMWARE"
    std::vector<Tfirmware_data_record> data;
    std::vector<Tfirmware_crc_record> crcs;
    std::size_t data_bytes() const { return data.size() * FIRMWARE_RECORD_SIZE; }
    // Runs of records that follow each other without a gap.
    std::size_t segments() const;
};

class Tfirmware_file {
public:
    explicit Tfirmware_file(std::uint32_t space = FIRMWARE_SPACE_DEFAULT) : space(space) {}

    // True when the file was read and is complete. Otherwise error() names the line and what
    // is wrong, and nothing of the file is kept.
    bool load_file(const std::string& path);
    bool load_text(std::string_view text);

    bool loaded() const { return is_loaded; }
    const std::string& error() const { return error_text; }
    const std::string& path() const { return file_path; }
    const Tfirmware_section& rfu() const { return sections[0]; }
    const Tfirmware_section& firmware() const { return sections[1]; }
    std::uint32_t program_space() const { return space; }

    // Sections, record and byte counts, address ranges and the CRC checks, one item per line.
    std::string summary() const;

private:
    bool read(const myXMLdocument& document);
    bool read_section(const myXMLdocument& document, Tfirmware_section& section);
    bool fail(int line, const std::string& what);
    void clear();

    std::uint32_t space;
    std::array<Tfirmware_section, 2> sections;
    std::string file_path;
    std::string error_text;
    bool is_loaded = false;
};
