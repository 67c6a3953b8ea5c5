#include "measurement/xml_parser.h"

#include "framework/number_helpers.h"
#include "measurement/data_layout.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

Tvalue_slot Tflash_parser_data::find(int slot) const {
    if (slot < 0 || slot >= SLOTS) return {};
    const int at = place[static_cast<std::size_t>(slot)];
    if (at == 0) return {};
    const Tstored& s = values[static_cast<std::size_t>(at - 1)];
    return {s.value, s.integer, true};
}

void Tflash_parser_data::store(int slot, double value, std::int32_t integer) {
    if (slot < 0 || slot >= SLOTS) return;
    std::uint8_t& at = place[static_cast<std::size_t>(slot)];
    if (at == 0) {
        values.push_back({value, integer});
        at = static_cast<std::uint8_t>(values.size());
        return;
    }
    values[static_cast<std::size_t>(at - 1)] = {value, integer};
}

namespace {

// A real attribute: present and read without an unexpected character.
bool read_real(const Txml_node* node, const char* name, double& out) {
    const char* text = attribute(node, name);
    if (!text) return false;
    double value = 0;
    if (parse_double(text, value)) return false;
    out = value;
    return true;
}

bool read_unsigned(const Txml_node* node, const char* name, std::uint32_t& out) {
    const char* text = attribute(node, name);
    if (!text) return false;
    std::uint32_t value = 0;
    if (parse_uint(text, value)) return false;
    out = value;
    return true;
}

void read_real_slot(Tflash_parser_data& record, const Txml_node* node, const char* name, int slot) {
    double value = 0;
    if (read_real(node, name, value)) record.set_named(slot, value, 0);
}

void read_unsigned_slot(Tflash_parser_data& record, const Txml_node* node, const char* name,
                        int slot) {
    std::uint32_t value = 0;
    if (read_unsigned(node, name, value))
        record.set_named(slot, static_cast<double>(value), static_cast<std::int32_t>(value));
}

// A value read like the "v" of a fixed element: the real, and its unsigned decimal form (0 when
// it is not one).
void read_channel(Tflash_parser_data& record, const Txml_node* node, const char* name,
                  int channel) {
    double value = 0;
    if (!read_real(node, name, value)) return;
    std::uint32_t integer = 0;
    if (!read_unsigned(node, name, integer)) integer = 0;
    record.set_channel(channel, value, static_cast<std::int32_t>(integer));
}

void read_element(Tflash_parser_data& record, const Txml_node* e) {
    const char* name = element_name(e);
    if (!name || std::strlen(name) <= 2) return;
    std::int32_t type = 0;
    parse_int(name + 1, type);
    if (type >= 128 && type <= 191) {
        read_channel(record, e, "v", type - 128);
    } else if (type >= 17 && type <= 20) {
        const int base = Tflash_parser_data::A17_OFF + 2 * (type - 17);
        read_real_slot(record, e, "off", base);
        read_real_slot(record, e, "on", base + 1);
    } else if (type == 21) {
        read_real_slot(record, e, "m0", Tflash_parser_data::A21_M0);
        read_real_slot(record, e, "m1", Tflash_parser_data::A21_M0 + 1);
        read_real_slot(record, e, "T", Tflash_parser_data::A21_M0 + 2);
    } else if (type == 22) {
        read_real_slot(record, e, "k", Tflash_parser_data::A22_K);
        read_real_slot(record, e, "T", Tflash_parser_data::A22_K + 1);
    } else if (type >= 32 && type <= 35) {
        const int base = Tflash_parser_data::A32_V + 2 * (type - 32);
        read_unsigned_slot(record, e, "v", base);
        read_unsigned_slot(record, e, "sn", base + 1);
    } else if (type >= 48 && type <= 51) {
        const int base = Tflash_parser_data::A48_V1_PRE + 4 * (type - 48);
        read_unsigned_slot(record, e, "v1_pre", base);
        read_unsigned_slot(record, e, "v1_post", base + 1);
        read_unsigned_slot(record, e, "v2_pre", base + 2);
        read_unsigned_slot(record, e, "v2_post", base + 3);
    } else if (type == 58) {
        static const char* const names[] = {"qb", "qm", "z", "t", "p"};
        for (int i = 0; i < 5; ++i)
            read_real_slot(record, e, names[i], Tflash_parser_data::A58_QB + i);
    } else if (type == 59) {
        // Analog inputs stand in for the fixed elements a169, a178, a161 and a162.
        read_channel(record, e, "v0", 169 - 128);
        read_channel(record, e, "v2", 178 - 128);
        read_channel(record, e, "v3", 161 - 128);
        read_channel(record, e, "v7", 162 - 128);
    } else if (type == 195) {
        double mode = -1;
        if (!read_real(e, "mode_id", mode)) return;
        if (mode == 10) {
            read_real_slot(record, e, "latitude", Tflash_parser_data::GPS_LATITUDE);
            read_real_slot(record, e, "longitude", Tflash_parser_data::GPS_LONGITUDE);
            read_real_slot(record, e, "speed", Tflash_parser_data::GPS_SPEED);
            read_real_slot(record, e, "heading", Tflash_parser_data::GPS_HEADING);
        } else if (mode == 11) {
            // The decoder writes the record bytes as "hexa"; "v" is accepted as well.
            const char* text = attribute(e, "v");
            if (!text) text = attribute(e, "hexa");
            if (text) {
                Trawdata raw;
                raw.text.append(text);
                raw.valid = true;
                record.raw.push_back(std::move(raw));
            }
        }
    }
}

} // namespace

Txml_parser::Txml_parser() : view_document(std::make_unique<myXMLdocument>()) {}

Txml_parser::~Txml_parser() {
    clear();
}

void Txml_parser::clear() {
    station_id = 0;
    record_list.clear();
    record_list.shrink_to_fit();
    time_ranges.clear();
    time_ranges.shrink_to_fit();
    measures.clear();
    measures.shrink_to_fit();
}

Txml_node* Txml_parser::data_node(const myXMLdocument& document) {
    return find_path(&document, "/DATA");
}

int Txml_parser::load(const char* path) {
    clear();
    error.clear();
    std::error_code failed;
    if (!path || !std::filesystem::is_regular_file(path, failed)) {
        error = "not a readable file";
        return 1;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    const auto size = std::filesystem::file_size(path, failed);
    if (!file || failed) {
        error = "cannot open the file";
        return 1;
    }
    measures.resize(static_cast<std::size_t>(size));
    const std::size_t got = std::fread(measures.data(), 1, measures.size(), file.get());
    if (got != measures.size() || std::ferror(file.get())) {
        clear();
        error = "cannot read the file";
        return 1;
    }
    return read_loaded();
}

int Txml_parser::load_text(const char* text, std::size_t size) {
    clear();
    error.clear();
    if (text) measures.assign(text, size);
    return read_loaded();
}

namespace {

// Children of DATA are parsed in runs of about this many bytes: large enough that a parse costs
// what the parser's own rate says, small enough that the run's document stays a small fraction
// of the file.
constexpr std::size_t RUN_BYTES = 256u << 10;

// Calls visit(first, last) for consecutive runs [first, last) of the ranges, each spanning about
// RUN_BYTES of text (at least one range).
template <typename Ranges, typename Visit> bool for_each_run(const Ranges& ranges, Visit visit) {
    std::size_t first = 0;
    while (first < ranges.size()) {
        std::size_t last = first + 1;
        while (last < ranges.size() && ranges[last].end - ranges[first].begin < RUN_BYTES)
            ++last;
        if (!visit(first, last)) return false;
        first = last;
    }
    return true;
}

} // namespace

int Txml_parser::read_loaded() {
    auto fail = [this](std::string why) {
        clear();
        error = std::move(why);
        return 1;
    };
    // A text document ends at a zero byte.
    const std::size_t zero = measures.find('\0');
    if (zero != std::string::npos) measures.resize(zero);
    if (measures.empty()) return fail("empty document");
    const Tdata_layout layout = lay_out_data(measures);
    if (!layout.error.empty()) return fail(layout.error);

    {
        // Everything but the content of DATA, as one document.
        myXMLdocument outline;
        const Txml_node* root = layout.has_data
                                    ? outline.load_text((measures.substr(0, layout.content_begin) +
                                                         measures.substr(layout.content_end))
                                                            .c_str())
                                    : outline.load_text(measures.data(), measures.size());
        if (!root) return fail(outline.error_text());
        if (Txml_node* download = find_path(&outline, "/DOWNLOAD"))
            station_id = attribute_uint(download, "station_id");
    }

    // The children of DATA, a run at a time: every one must be well-formed; time elements
    // become records.
    std::size_t times = 0;
    for (const Tdata_layout::Tchild& child : layout.children)
        times += child.is_time ? 1 : 0;
    record_list.reserve(times);
    time_ranges.reserve(times);
    myXMLdocument part;
    const auto& children = layout.children;
    const bool read = for_each_run(children, [&](std::size_t first, std::size_t last) {
        const std::size_t begin = children[first].begin;
        // Below the root and DATA, as in the whole document.
        Txml_node* element =
            part.load_fragment(measures.data() + begin, children[last - 1].end - begin, 2);
        for (std::size_t i = first; i < last; ++i, element = next_sibling_element(element)) {
            if (!element) return false;
            if (!children[i].is_time) continue;
            Tflash_parser_data& record = record_list.emplace_back();
            time_ranges.push_back({children[i].begin, children[i].end});
            const std::int32_t v = attribute_int(element, "v");
            record.set_channel(0, static_cast<double>(static_cast<std::uint32_t>(v)), v);
            for (Txml_node* e = first_child_element(element); e; e = next_sibling_element(e))
                read_element(record, e);
            record.compact();
        }
        return true;
    });
    if (!read) return fail(*part.error_text() ? part.error_text() : "malformed DATA element");
    return 0;
}

Txml_node* Txml_parser::time_element(std::size_t i, myXMLdocument& part) const {
    if (i >= time_ranges.size()) return nullptr;
    return part.load_text(measures.data() + time_ranges[i].begin,
                          time_ranges[i].end - time_ranges[i].begin);
}

int Txml_parser::load_document(const char* path) {
    view_document = std::make_unique<myXMLdocument>();
    if (path) view_document->load_file(path);
    dump_element(view_document->root(), 0, -1);
    return 0;
}
