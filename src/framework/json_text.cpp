/*
 * Wraps the JSON library for writing and reading documents. json_string and Tjson_writer pass
 * every text through valid_utf8 before the library sees it. The writer keeps one ordered_json tree
 * and a stack of pointers to the containers still open, so each begin, key or value call places
 * one value where the writer stands, and text() dumps the tree. parse_json parses with the library
 * and copies the result into Tjson_value, whose lookups also read back the "_bytes" members the
 * writer adds.
 */
#include "framework/json_text.h"

#include "framework/number_helpers.h"
#include "framework/text_helpers.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using Tjson = nlohmann::ordered_json;

// The member beside a text that is not UTF-8, holding its bytes.
constexpr std::string_view BYTES_SUFFIX = "_bytes";

std::string dumped(const Tjson& value) {
    // Strings are valid UTF-8 by then; replace is the library's last word should one not be.
    return value.dump(-1, ' ', false, Tjson::error_handler_t::replace);
}

constexpr int MAX_DEPTH = 64;

// The library's value in the reader's form; false when nested deeper than MAX_DEPTH.
bool convert(const Tjson& in, Tjson_value& out, int depth) {
    // Each array or object level adds one to depth, so the recursion stops with false once it
    // passes MAX_DEPTH, which also bounds stack use.
    if (depth > MAX_DEPTH) return false;
    using Tkind = Tjson_value::Tkind;
    switch (in.type()) {
    case Tjson::value_t::boolean:
        out.kind = Tkind::boolean;
        out.boolean = in.get<bool>();
        return true;
    case Tjson::value_t::number_integer:
    case Tjson::value_t::number_unsigned:
    case Tjson::value_t::number_float:
        out.kind = Tkind::number;
        // Every kind of number becomes a double; integers beyond 2^53 lose exactness here.
        out.number = in.get<double>();
        return true;
    case Tjson::value_t::string:
        out.kind = Tkind::string;
        out.text = in.get<std::string>();
        return true;
    case Tjson::value_t::array:
        out.kind = Tkind::array;
        out.items.resize(in.size());
        for (std::size_t i = 0; i < in.size(); ++i)
            if (!convert(in[i], out.items[i], depth + 1)) return false;
        return true;
    case Tjson::value_t::object:
        out.kind = Tkind::object;
        // ordered_json keeps members in document order, so names and values keep the order the
        // text gave them.
        for (const auto& [name, member] : in.items()) {
            out.names.push_back(name);
            out.values.emplace_back();
            if (!convert(member, out.values.back(), depth + 1)) return false;
        }
        return true;
    // Null and any other library type read as null.
    default:
        out.kind = Tkind::null;
        return true;
    }
}

} // namespace

std::string json_string(std::string_view text) {
    return dumped(Tjson(valid_utf8(text)));
}

// The document, and the path of open objects and arrays into it. A container on the path is
// only ever the last value of its parent, so its address stays put while it is open.
struct Tjson_writer::Ttree {
    Tjson document;
    std::vector<Tjson*> open;
    std::string pending_key;
    bool started = false;
    mutable std::string text;

    // Places a value where the writer stands; the placed value.
    Tjson& place(Tjson value) {
        // With nothing open, the value becomes the whole document; a second top-level value
        // replaces the first.
        if (open.empty()) {
            document = std::move(value);
            started = true;
            return document;
        }
        Tjson& container = *open.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return container.back();
        }
        // In an object the value goes under the last key(); the key is not cleared, so a repeated
        // key or a second value without a new key replaces the earlier member.
        Tjson& slot = container[pending_key];
        slot = std::move(value);
        return slot;
    }
};

Tjson_writer::Tjson_writer() : tree(std::make_unique<Ttree>()) {}

Tjson_writer::~Tjson_writer() = default;

Tjson_writer& Tjson_writer::begin_object() {
    // The new object is placed first and only then marked open, so its own members land inside it.
    tree->open.push_back(&tree->place(Tjson::object()));
    return *this;
}

Tjson_writer& Tjson_writer::end_object() {
    // Ending just pops the innermost container without checking its kind; an end with nothing open
    // is ignored.
    if (!tree->open.empty()) tree->open.pop_back();
    return *this;
}

Tjson_writer& Tjson_writer::begin_array() {
    tree->open.push_back(&tree->place(Tjson::array()));
    return *this;
}

Tjson_writer& Tjson_writer::end_array() {
    return end_object();
}

Tjson_writer& Tjson_writer::key(std::string_view name) {
    tree->pending_key = valid_utf8(name);
    return *this;
}

Tjson_writer& Tjson_writer::value(std::string_view text) {
    tree->place(Tjson(valid_utf8(text)));
    return *this;
}

Tjson_writer& Tjson_writer::value(bool on) {
    tree->place(Tjson(on));
    return *this;
}

Tjson_writer& Tjson_writer::value(double number) {
    // NaN and infinities have no JSON form, so they are written as null.
    if (!std::isfinite(number)) return null();
    // Whole numbers as integers ("3", not "3.0"), as the shortest form of the number gives them.
    if (number == std::trunc(number) && std::fabs(number) < 9007199254740992.0 &&
        !(number == 0 && std::signbit(number)))
        return signed_value(static_cast<std::int64_t>(number));
    tree->place(Tjson(number));
    return *this;
}

Tjson_writer& Tjson_writer::signed_value(std::int64_t number) {
    tree->place(Tjson(number));
    return *this;
}

Tjson_writer& Tjson_writer::unsigned_value(std::uint64_t number) {
    tree->place(Tjson(number));
    return *this;
}

Tjson_writer& Tjson_writer::null() {
    tree->place(Tjson(nullptr));
    return *this;
}

Tjson_writer& Tjson_writer::raw(std::string_view json) {
    // Parsing with exceptions off gives a discarded value on bad input, which places nothing.
    Tjson parsed = Tjson::parse(json, nullptr, false);
    if (!parsed.is_discarded()) tree->place(std::move(parsed));
    return *this;
}

void Tjson_writer::bytes_member(std::string_view name, std::string_view text) {
    // When valid_utf8 leaves the text as it was, the plain member already holds it exactly and no
    // hex member is added.
    if (valid_utf8(text) == text) return;
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (const char c : text) {
        // Two lowercase hex digits per byte, high half first: byte 0xC3 gives "c3".
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    // Added as a sibling member named NAME_bytes, so member() with a text belongs inside an
    // object.
    key(std::string(name).append(BYTES_SUFFIX));
    value(hex);
}

const std::string& Tjson_writer::text() const {
    // Dumps afresh on each call into the cached string; the reference lasts until the next call.
    // Empty until a value is placed.
    tree->text = tree->started ? dumped(tree->document) : std::string();
    return tree->text;
}

const Tjson_value* Tjson_value::find(std::string_view name) const {
    // Returns the first member with that name; for a non-object, names is empty and the result is
    // null.
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
        if (names[i] == name) return &values[i];
    return nullptr;
}

std::string Tjson_value::text_of(std::string_view name, std::string_view fallback) const {
    // The hex member wins only when it is an even-length string that parses in full; otherwise the
    // plain member, which holds U+FFFD for each bad byte, is returned.
    if (const Tjson_value* hex = find(std::string(name).append(BYTES_SUFFIX));
        hex && hex->kind == Tkind::string && hex->text.size() % 2 == 0) {
        std::string bytes(hex->text.size() / 2, '\0');
        if (parse_hex_bytes(reinterpret_cast<std::uint8_t*>(bytes.data()), hex->text.c_str(),
                            static_cast<int>(bytes.size())) == static_cast<int>(bytes.size()))
            return bytes;
    }
    const Tjson_value* v = find(name);
    return v && v->kind == Tkind::string ? v->text : std::string(fallback);
}

double Tjson_value::number_of(std::string_view name, double fallback) const {
    const Tjson_value* v = find(name);
    return v && v->kind == Tkind::number ? v->number : fallback;
}

std::optional<Tjson_value> parse_json(std::string_view text, std::string* error) {
    Tjson parsed;
    try {
        // parse with its defaults throws on bad input; the library's message becomes the error.
        parsed = Tjson::parse(text);
    } catch (const Tjson::exception& bad) {
        if (error) *error = bad.what();
        return std::nullopt;
    }
    Tjson_value v;
    if (!convert(parsed, v, 0)) {
        if (error) *error = "nested too deep";
        return std::nullopt;
    }
    return v;
}
