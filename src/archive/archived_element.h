// A time element as the archive keeps it: its time, its content in a normal form (the lines of
// its children, trimmed, without the start tag's local-time text), the identity hash of both,
// and the values of the standard-table columns it fills (for charts without parsing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Tarchived_element {
    std::int64_t time = 0;
    bool crc = false; // the time element was checked (crc="ok")
    std::string content;
    std::int64_t hash = 0;
    std::string cells; // (column index byte, little-endian double) pairs
    // The last time element of a download that may not have ended with it: a later piece
    // that extends it replaces it.
    bool provisional = false;
    // Where the time element lies in the station's flash, when it was decoded from raw bytes.
    std::optional<std::int64_t> address;
};

// The identity of the text of a time element (as read from a measurement file): its time, crc
// mark, content and hash, without parsing its values.
Tarchived_element identified_element(std::string_view text);
// Fills the cells of elements from their texts (the same order). Throws Tarchive_error when
// one is not well-formed.
void fill_cells(const std::vector<std::string_view>& texts,
                const std::vector<Tarchived_element*>& elements);

// The content as stored (compressed) and back. Throws Tarchive_error for stored bytes that do
// not unpack.
std::string packed_content(std::string_view content);
std::string unpacked_content(std::string_view stored);

// Just after the '>' that ends the tag opened at or before from (quoted values followed); npos
// when the text holds no end yet.
std::size_t tag_end(std::string_view text, std::size_t from);

// The identity hash of a time element's crc mark and content.
std::int64_t element_hash(bool crc, std::string_view content);
// True when full is partial completed: every line of partial but its last (which may have
// been cut) begins full, and full has at least as many lines.
bool extends(std::string_view full, std::string_view partial);

// The column values of cells, by column index (all_columns order).
std::optional<double> cell_value(std::string_view cells, int column);

// The text of a time element as a measurement file holds it.
void append_time_element(std::string& out, std::int64_t time, bool crc, std::string_view content);
