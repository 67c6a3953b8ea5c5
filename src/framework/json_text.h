// JSON text (RFC 8259) through the JSON library: the one escaping rule of every JSON output, a
// writer that builds one document member by member, and the reader for the documents lumenoctl
// reads back from its own children.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Text as a JSON string literal, quotes included. Bytes that are not valid UTF-8 become U+FFFD
// (one for each such byte), so that the document stays valid whatever a station or a file name
// holds.
std::string json_string(std::string_view text);

// Builds one compact JSON document. Members are key() then a value; a value inside an array
// needs no key.
class Tjson_writer {
public:
    Tjson_writer();
    ~Tjson_writer();
    Tjson_writer(const Tjson_writer&) = delete;
    Tjson_writer& operator=(const Tjson_writer&) = delete;

    Tjson_writer& begin_object();
    Tjson_writer& end_object();
    Tjson_writer& begin_array();
    Tjson_writer& end_array();
    Tjson_writer& key(std::string_view name);

    Tjson_writer& value(std::string_view text);
    Tjson_writer& value(const char* text) { return value(std::string_view(text)); }
    Tjson_writer& value(const std::string& text) { return value(std::string_view(text)); }
    Tjson_writer& value(bool on);
    // Not a number or infinite: null.
    Tjson_writer& value(double number);
    template <std::integral T>
    requires(!std::same_as<T, bool>) Tjson_writer& value(T number) {
        if constexpr (std::is_signed_v<T>)
            return signed_value(static_cast<std::int64_t>(number));
        else
            return unsigned_value(static_cast<std::uint64_t>(number));
    }
    Tjson_writer& null();
    // A value already in JSON (ignored when it is not valid JSON).
    Tjson_writer& raw(std::string_view json);

    // key(name).value(v) in one call. A text that is not valid UTF-8 (a file name, say) shows
    // U+FFFD in its place and comes with a member "NAME_bytes" holding its bytes in hexadecimal,
    // so that the reader (text_of) gets the bytes back.
    template <typename T> Tjson_writer& member(std::string_view name, const T& v) {
        key(name);
        value(v);
        if constexpr (std::is_convertible_v<const T&, std::string_view>)
            bytes_member(name, std::string_view(v));
        return *this;
    }

    // The document as compact text.
    const std::string& text() const;

private:
    struct Ttree;
    void bytes_member(std::string_view name, std::string_view text);
    Tjson_writer& signed_value(std::int64_t number);
    Tjson_writer& unsigned_value(std::uint64_t number);

    std::unique_ptr<Ttree> tree;
};

// A parsed JSON value. Numbers are kept as doubles (exact for the integers below 2^53 that
// byte counts and identifiers are).
struct Tjson_value {
    enum class Tkind : std::uint8_t { null, boolean, number, string, array, object };
    Tkind kind = Tkind::null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Tjson_value> items;
    // An object's members in document order: names[i] names values[i].
    std::vector<std::string> names;
    std::vector<Tjson_value> values;

    // The member of that name, or null (also when this is not an object).
    const Tjson_value* find(std::string_view name) const;
    // The member's text or number, or the fallback when it is missing or of another kind. The
    // text comes from "NAME_bytes" when the writer added one.
    std::string text_of(std::string_view name, std::string_view fallback = "") const;
    double number_of(std::string_view name, double fallback = 0) const;
};

// The whole text as one JSON value; nullopt with the reason in error when it is not valid JSON
// (also when nested deeper than 64 levels).
std::optional<Tjson_value> parse_json(std::string_view text, std::string* error = nullptr);
