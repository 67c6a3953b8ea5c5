// Txml_parser: reads a measurement XML file (FLASH_CONTENT) back into one Tflash_parser_data
// record per time element.
#pragma once

#include "framework/mapped_file.h"
#include "framework/my_string.h"
#include "framework/xml.h"
#include "measurement/data_layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One raw sensor record: the hexadecimal text of its bytes (kind byte, then tagged records).
struct Trawdata {
    Tmy_string text;
    bool valid = false;
};

// One value of a record: as a real, as a 32-bit integer, and whether it was present.
struct Tvalue_slot {
    double value = 0.0;
    std::int32_t integer = 0;
    bool valid = false;
};

// The values of one time element. Values are kept sparsely (a time element holds a few dozen of
// the 110 possible slots), which keeps large files small in memory, with the place of each
// present slot; absent slots read as invalid.
class Tflash_parser_data {
public:
    static constexpr int NAMED_SLOTS = 46;
    static constexpr int CHANNEL_SLOTS = 64;

    // Named slots of the short and long element values.
    enum : int {
        A17_OFF = 0,     // a17..a20: off, on pairs at 0, 2, 4, 6
        A21_M0 = 8,      // m0, m1, T
        A22_K = 11,      // k, T
        A32_V = 13,      // a32..a35: v, sn pairs at 13, 15, 17, 19
        A48_V1_PRE = 21, // a48..a51: v1_pre, v1_post, v2_pre, v2_post at 21, 25, 29, 33
        A58_QB = 37,     // qb, qm, z, t, p
        GPS_LATITUDE = 42,
        GPS_LONGITUDE = 43,
        GPS_HEADING = 44,
        GPS_SPEED = 45,
    };

    // Slot k of the fixed elements a128..a191 (k = type - 128); channel 0 is the time.
    Tvalue_slot channel(int k) const { return find(k); }
    Tvalue_slot named(int i) const { return find(CHANNEL_SLOTS + i); }
    void set_channel(int k, double value, std::int32_t integer) { store(k, value, integer); }
    void set_named(int i, double value, std::int32_t integer) {
        store(CHANNEL_SLOTS + i, value, integer);
    }
    bool has_time() const { return channel(0).valid; }
    // Gives back the room the values grew by while they were read (millions of records).
    void compact() { values.shrink_to_fit(); }
    std::uint32_t time() const { return static_cast<std::uint32_t>(channel(0).integer); }

    std::vector<Trawdata> raw;

private:
    struct Tstored {
        double value;
        std::int32_t integer;
    };
    static constexpr int SLOTS = CHANNEL_SLOTS + NAMED_SLOTS;
    Tvalue_slot find(int slot) const;
    void store(int slot, double value, std::int32_t integer);

    std::vector<Tstored> values;
    std::array<std::uint8_t, SLOTS> place{}; // 1 + index in values, 0 when absent
};

// The file is kept as text and the children of its DATA element are parsed a run at a time (see
// data_layout.h): the memory a load takes stays near the file's size plus the records.
class Txml_parser {
public:
    Txml_parser();
    ~Txml_parser();
    Txml_parser(const Txml_parser&) = delete;
    Txml_parser& operator=(const Txml_parser&) = delete;

    // 0 success, 1 the file cannot be read or is not well-formed XML (the record list is then
    // empty and error_text tells why).
    int load(const char* path);
    // The same for a document held in memory.
    int load_text(const char* document, std::size_t size);
    void clear();
    const std::vector<Tflash_parser_data>& records() const { return record_list; }
    const char* error_text() const { return error.c_str(); }
    // The time element of record i, parsed into part; null when there is none.
    Txml_node* time_element(std::size_t i, myXMLdocument& part) const;

    // The element at "/DATA" of the document, or null.
    static Txml_node* data_node(const myXMLdocument& document);

    std::uint32_t station_id = 0;

private:
    int read_loaded(std::string_view all);
    // The children of DATA are read in slices, one a thread, each into its own records.
    static constexpr std::size_t MAX_THREADS = 4;
    struct Tslice {
        std::size_t first = 0; // children [first, last)
        std::size_t last = 0;
        std::size_t record = 0; // the index of the slice's first record
    };
    static std::vector<Tslice> slice_children(const std::vector<Tdata_layout::Tchild>& children);
    // Empty, or why the slice is not well-formed.
    std::string read_slice(std::string_view all, const std::vector<Tdata_layout::Tchild>& children,
                           const Tslice& slice);

    // A file is read through its mapping and afterwards a time element at a time from the file;
    // a document given in memory is kept as a copy.
    Tmapped_file file;
    std::unique_ptr<char[]> text;
    struct Ttext_range {
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Ttext_range> time_ranges; // of each record's time element
    std::string error;
    std::vector<Tflash_parser_data> record_list;
};
