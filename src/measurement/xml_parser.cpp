#include "measurement/xml_parser.h"

#include "framework/number_helpers.h"
#include "measurement/data_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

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

// A real attribute: present, not empty and read without an unexpected character.
bool read_real(const Txml_node* node, const char* name, double& out) {
    const char* text = attribute(node, name);
    if (!text || !*text) return false;
    double value = 0;
    if (parse_double(text, value)) return false;
    out = value;
    return true;
}

bool read_unsigned(const Txml_node* node, const char* name, std::uint32_t& out) {
    const char* text = attribute(node, name);
    if (!text || !*text) return false;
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

// The time element's "v": seconds since 1970 as the decoder writes them. A text that is not such
// a number leaves the time missing (it would show as some day of 1970 or 2053); without "v" the
// time is 0.
void read_time(Tflash_parser_data& record, const Txml_node* element) {
    const char* text = attribute(element, "v");
    const auto seconds = parse_int_in_range(text ? text : "0", 0, 0xFFFFFFFFLL);
    if (!seconds) return;
    record.set_channel(0, static_cast<double>(*seconds), static_cast<std::int32_t>(*seconds));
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

Txml_parser::Txml_parser() = default;

Txml_parser::~Txml_parser() {
    clear();
}

void Txml_parser::clear() {
    station_id = 0;
    record_list.clear();
    record_list.shrink_to_fit();
    time_ranges.clear();
    time_ranges.shrink_to_fit();
    file.close();
    text.reset();
}

Txml_node* Txml_parser::data_node(const myXMLdocument& document) {
    return find_path(&document, "/DATA");
}

int Txml_parser::load(const char* path) {
    clear();
    error.clear();
    // Mapped, not copied: copying would touch as much fresh memory again as the file holds.
    if (!file.open(path)) {
        error = file.error();
        return 1;
    }
    const int result = read_loaded(file.text());
    file.release_mapping();
    return result;
}

int Txml_parser::load_text(const char* document, std::size_t size) {
    clear();
    error.clear();
    const std::string_view given = document ? std::string_view(document, size) : std::string_view();
    text = std::make_unique_for_overwrite<char[]>(given.size());
    std::memcpy(text.get(), given.data(), given.size());
    return read_loaded({text.get(), given.size()});
}

namespace {

// Children of DATA are parsed in runs of about this many bytes: large enough that a parse costs
// what the parser's own rate says, small enough that the run's document stays a small fraction
// of the file.
constexpr std::size_t RUN_BYTES = 256u << 10;

// Calls visit(first, last) for consecutive runs [first, last) of the ranges [from, to), each
// spanning about RUN_BYTES of text (at least one range).
template <typename Ranges, typename Visit>
bool for_each_run(const Ranges& ranges, std::size_t from, std::size_t to, Visit visit) {
    std::size_t first = from;
    while (first < to) {
        std::size_t last = first + 1;
        while (last < to && ranges[last].end - ranges[first].begin < RUN_BYTES)
            ++last;
        if (!visit(first, last)) return false;
        first = last;
    }
    return true;
}

} // namespace

int Txml_parser::read_loaded(std::string_view all) {
    auto fail = [this](std::string why) {
        clear();
        error = std::move(why);
        return 1;
    };
    if (all.empty()) return fail("empty document");
    Tdata_layout layout = lay_out_data(all);
    if (layout.zero != std::string_view::npos) {
        all = all.substr(0, layout.zero);
        if (all.empty()) return fail("empty document");
        layout = lay_out_data(all);
    }
    if (!layout.error.empty()) return fail(layout.error);

    {
        // Everything but the content of DATA, as one document.
        myXMLdocument outline;
        const Txml_node* root =
            layout.has_data ? outline.load_text(std::string(all.substr(0, layout.content_begin))
                                                    .append(all.substr(layout.content_end))
                                                    .c_str())
                            : outline.load_text(all.data(), all.size());
        if (!root) return fail(outline.error_text());
        if (Txml_node* download = find_path(&outline, "/DOWNLOAD"))
            station_id = attribute_uint(download, "station_id");
    }

    // The children of DATA, a run at a time: every one must be well-formed; time elements
    // become records.
    std::size_t times = 0;
    for (const Tdata_layout::Tchild& child : layout.children)
        times += child.is_time ? 1 : 0;
    record_list.resize(times);
    time_ranges.resize(times);
    const std::vector<Tslice> slices = slice_children(layout.children);
    std::vector<std::string> failures(slices.size());
    {
        // Each slice on a thread of its own (the first on this one), its records in place.
        std::vector<std::jthread> workers;
        for (std::size_t k = 1; k < slices.size(); ++k)
            workers.emplace_back(
                [&, k] { failures[k] = read_slice(all, layout.children, slices[k]); });
        failures[0] = read_slice(all, layout.children, slices[0]);
    }
    // The first failure in the text is the one a reading from the start would meet.
    for (const std::string& why : failures)
        if (!why.empty()) return fail(why);
    return 0;
}

std::vector<Txml_parser::Tslice>
Txml_parser::slice_children(const std::vector<Tdata_layout::Tchild>& children) {
    // Threads pay off only from some megabytes on.
    constexpr std::size_t SLICE_BYTES_MIN = 4u << 20;
    const std::size_t bytes = children.empty() ? 0 : children.back().end - children.front().begin;
    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MAX_THREADS);
    const std::size_t count = std::clamp<std::size_t>(bytes / SLICE_BYTES_MIN, 1, threads);
    const std::size_t per_slice = bytes / count;
    std::vector<Tslice> slices;
    Tslice slice;
    std::size_t records = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (slices.size() + 1 < count && i > slice.first &&
            children[i].begin - children[slice.first].begin >= per_slice) {
            slice.last = i;
            slices.push_back(slice);
            slice = {i, i, records};
        }
        records += children[i].is_time ? 1 : 0;
    }
    slice.last = children.size();
    slices.push_back(slice);
    return slices;
}

std::string Txml_parser::read_slice(std::string_view all,
                                    const std::vector<Tdata_layout::Tchild>& children,
                                    const Tslice& slice) {
    myXMLdocument part;
    std::size_t at = slice.record;
    const bool read =
        for_each_run(children, slice.first, slice.last, [&](std::size_t first, std::size_t last) {
            const std::size_t begin = children[first].begin;
            // Below the root and DATA, as in the whole document.
            Txml_node* element =
                part.load_fragment(all.data() + begin, children[last - 1].end - begin, 2);
            for (std::size_t i = first; i < last; ++i, element = next_sibling_element(element)) {
                if (!element) return false;
                if (!children[i].is_time) continue;
                Tflash_parser_data& record = record_list[at];
                time_ranges[at] = {children[i].begin, children[i].end};
                ++at;
                read_time(record, element);
                for (Txml_node* e = first_child_element(element); e; e = next_sibling_element(e))
                    read_element(record, e);
                record.compact();
            }
            return true;
        });
    if (read) return {};
    return *part.error_text() ? part.error_text() : "malformed DATA element";
}

Txml_node* Txml_parser::time_element(std::size_t i, myXMLdocument& part) const {
    if (i >= time_ranges.size()) return nullptr;
    const Ttext_range range = time_ranges[i];
    if (text) return part.load_text(text.get() + range.begin, range.end - range.begin);
    std::string element;
    if (!file.read_range(range.begin, range.end, element)) return nullptr;
    return part.load_text(element.data(), element.size());
}
