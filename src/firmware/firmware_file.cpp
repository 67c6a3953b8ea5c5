/*
 * Reads an XML firmware file into two sections, RFU and then FIRMWARE, and checks all of it while
 * reading. load_file and load_text parse the XML, and read calls read_section on each section in
 * turn. Any problem goes through fail, which records the message with its line and clears both
 * sections, so a file is kept only when complete. read_section requires for each DATA record a
 * decimal address, exactly 32 hex digits, addresses that ascend without overlap and an end inside
 * the program space. Each CRC record needs a decimal address and value, and neither list may be
 * empty.
 */
#include "firmware/firmware_file.h"

#include "framework/number_helpers.h"
#include "framework/xml.h"

#include <cctype>
#include <cstdio>
#include <optional>

namespace {

// Strips leading and trailing whitespace; inner whitespace is kept and fails the later digit
// checks.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// A whole unsigned decimal number of 32 bits; the attribute readers of the XML layer would take
// "12abc" as 12 and an empty text as 0, which must not become a station address.
std::optional<std::uint32_t> decimal(std::string_view text) {
    text = trimmed(text);
    // More than ten digits cannot fit in 32 bits. Ten digits cannot overflow the 64-bit sum, so
    // the range test after the loop catches values such as 4294967296.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::string quoted(std::string_view text) {
    // Messages show at most 40 characters of the text, followed by "..." when longer.
    constexpr std::size_t shown = 40;
    std::string q = "\"";
    q += text.substr(0, shown);
    if (text.size() > shown) q += "...";
    return q + "\"";
}

std::string hex_address(std::uint32_t address) {
    char text[16];
    // At least five hex digits, zero-padded: 0x13 gives "0x00013".
    std::snprintf(text, sizeof text, "0x%05X", address);
    return text;
}

} // namespace

// Counts the records whose address does not follow the previous one by 16. Addresses 0, 16, 32 and
// 64 give 2 segments, and an empty list gives 0. The count depends on the ascending order that
// read_section enforces.
std::size_t Tfirmware_section::segments() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < data.size(); ++i)
        if (i == 0 || data[i].address != data[i - 1].address + FIRMWARE_RECORD_SIZE) ++n;
    return n;
}

// The names are restored after the reset because read_section finds each section's element by its
// name.
void Tfirmware_file::clear() {
    sections = {};
    sections[0].name = "RFU";
    sections[1].name = "FIRMWARE";
    is_loaded = false;
}

// A line of 0 or less gives the bare message. error_text and file_path survive the clear, so
// error() still explains the failure. The return value is always false, so callers can return it
// directly.
bool Tfirmware_file::fail(int line, const std::string& what) {
    error_text = line > 0 ? "line " + std::to_string(line) + ": " + what : what;
    clear();
    return false;
}

// The path is stored before reading and stays set even when reading fails.
bool Tfirmware_file::load_file(const std::string& path) {
    clear();
    file_path = path;
    myXMLdocument document;
    if (document.load_file(path.c_str()) == nullptr)
        return fail(document.error_line(), document.error_text());
    return read(document);
}

bool Tfirmware_file::load_text(std::string_view text) {
    clear();
    file_path.clear();
    myXMLdocument document;
    if (document.load_text(text.data(), text.size()) == nullptr)
        return fail(document.error_line(), document.error_text());
    return read(document);
}

// Sections are read in array order, RFU first, and reading stops at the first failure. The error
// text is cleared and the file marked loaded only after both sections succeed.
bool Tfirmware_file::read(const myXMLdocument& document) {
    for (auto& section : sections)
        if (!read_section(document, section)) return false;
    error_text.clear();
    is_loaded = true;
    return true;
}

bool Tfirmware_file::read_section(const myXMLdocument& document, Tfirmware_section& section) {
    const std::string name = section.name;
    Txml_node* top = find_path(&document, ("/" + name).c_str());
    if (top == nullptr) return fail(element_line(document.root()), "no " + name + " section");
    Txml_node* data = find_path(top, "/DATA");
    if (data == nullptr) return fail(element_line(top), name + " has no DATA list");
    Txml_node* crc = find_path(top, "/CRC");
    if (crc == nullptr) return fail(element_line(top), name + " has no CRC list");

    const std::string data_list = name + "/DATA";
    for (Txml_node* e = first_child_element(data); e != nullptr; e = next_sibling_element(e)) {
        const int line = element_line(e);
        const char* address_text = attribute(e, "address");
        const char* data_text = attribute(e, "data");
        // An address that is missing or not decimal is reported before a missing data attribute.
        if (address_text == nullptr)
            return fail(line, data_list + " record without an \"address\"");
        const auto address = decimal(address_text);
        if (!address)
            return fail(line, data_list + " address " + quoted(address_text) +
                                  " is not a decimal number");
        if (data_text == nullptr) return fail(line, data_list + " record without \"data\"");
        const std::string_view hex = trimmed(data_text);
        for (std::size_t i = 0; i < hex.size(); ++i)
            if (!std::isxdigit(static_cast<unsigned char>(hex[i])))
                return fail(line, data_list + " data " + quoted(hex) +
                                      " is not hexadecimal (character " + std::to_string(i + 1) +
                                      ")");
        // Any character that is not a hex digit, inner spaces included, has already failed above,
        // so only the count is left to check.
        if (hex.size() != 2 * FIRMWARE_RECORD_SIZE)
            return fail(line, data_list + " data holds " + std::to_string(hex.size()) +
                                  " hexadecimal digits; a record holds exactly " +
                                  std::to_string(2 * FIRMWARE_RECORD_SIZE) + " (16 bytes)");
        if (!section.data.empty()) {
            const Tfirmware_data_record& last = section.data.back();
            if (*address < last.address)
                return fail(line, data_list + " address " + std::to_string(*address) +
                                      " is out of order: it follows address " +
                                      std::to_string(last.address) + " (line " +
                                      std::to_string(last.line) + ")");
            // Addresses ascend, so the difference cannot underflow. A record at 8 after one at 0
            // overlaps, while one at 16 directly follows.
            if (*address - last.address < FIRMWARE_RECORD_SIZE)
                return fail(line, data_list + " address " + std::to_string(*address) +
                                      " overlaps the record at address " +
                                      std::to_string(last.address) + " (line " +
                                      std::to_string(last.line) + ")");
        }
        // Written without adding to the address, so a sum cannot wrap. With space 0x40000, an
        // address of 0x3FFF0 leaves 16 bytes and is accepted, while 0x3FFF8 leaves 8 and is
        // refused.
        if (*address > space || space - *address < FIRMWARE_RECORD_SIZE)
            return fail(line, data_list + " record at address " + std::to_string(*address) +
                                  " ends beyond the station's program space of " +
                                  std::to_string(space) + " bytes");
        Tfirmware_data_record record;
        record.address = *address;
        record.line = line;
        const std::string digits(hex);
        // The digits were checked above, so all 16 bytes are parsed.
        parse_hex_bytes(record.bytes.data(), digits.c_str(),
                        static_cast<int>(FIRMWARE_RECORD_SIZE));
        section.data.push_back(record);
    }
    if (section.data.empty()) return fail(element_line(data), data_list + " holds no records");

    const std::string crc_list = name + "/CRC";
    for (Txml_node* e = first_child_element(crc); e != nullptr; e = next_sibling_element(e)) {
        const int line = element_line(e);
        Tfirmware_crc_record record;
        record.line = line;
        for (const char* field : {"address", "value"}) {
            const char* text = attribute(e, field);
            if (text == nullptr)
                return fail(line, crc_list + " record without \"" + std::string(field) + "\"");
            const auto number = decimal(text);
            if (!number)
                return fail(line, crc_list + " " + field + " " + quoted(text) +
                                      " is not a decimal number");
            (field[0] == 'a' ? record.address : record.value) = *number;
        }
        section.crcs.push_back(record);
    }
    if (section.crcs.empty()) return fail(element_line(crc), crc_list + " holds no checks");
    return true;
}

// Returns an empty string unless a file is loaded. Loaded sections always hold data, so front()
// and back() are valid. The range end is the last byte of the last record, so a record at 0x100
// ends the range at 0x0010F.
std::string Tfirmware_file::summary() const {
    std::string s;
    if (!is_loaded) return s;
    char line[160];
    for (const auto& section : sections) {
        const auto& first = section.data.front();
        const auto& last = section.data.back();
        std::snprintf(line, sizeof line,
                      "%s: %zu records, %zu bytes in %zu segment(s), addresses %s..%s\n",
                      section.name.c_str(), section.data.size(), section.data_bytes(),
                      section.segments(), hex_address(first.address).c_str(),
                      hex_address(last.address + FIRMWARE_RECORD_SIZE - 1).c_str());
        s += line;
        for (const auto& crc : section.crcs) {
            std::snprintf(line, sizeof line, "%s: CRC at %s expected 0x%04X\n",
                          section.name.c_str(), hex_address(crc.address).c_str(), crc.expected());
            s += line;
        }
    }
    return s;
}
