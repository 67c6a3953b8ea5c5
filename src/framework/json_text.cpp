#include "framework/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at the start of text, 0 when it is not one.
std::size_t utf8_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

} // namespace

std::string json_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    while (!text.empty()) {
        const char c = text.front();
        std::size_t used = 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else if (const std::size_t n = utf8_length(text); n > 0) {
                out += text.substr(0, n);
                used = n;
            } else {
                out += REPLACEMENT;
            }
        }
        text.remove_prefix(used);
    }
    out += '"';
    return out;
}

void Tjson_writer::separate() {
    if (after_key) {
        after_key = false;
        return;
    }
    if (!filled.empty()) {
        if (filled.back()) out += ',';
        filled.back() = true;
    }
}

Tjson_writer& Tjson_writer::begin_object() {
    separate();
    out += '{';
    filled.push_back(false);
    return *this;
}

Tjson_writer& Tjson_writer::end_object() {
    out += '}';
    if (!filled.empty()) filled.pop_back();
    return *this;
}

Tjson_writer& Tjson_writer::begin_array() {
    separate();
    out += '[';
    filled.push_back(false);
    return *this;
}

Tjson_writer& Tjson_writer::end_array() {
    out += ']';
    if (!filled.empty()) filled.pop_back();
    return *this;
}

Tjson_writer& Tjson_writer::key(std::string_view name) {
    separate();
    out += json_string(name);
    out += ':';
    after_key = true;
    return *this;
}

Tjson_writer& Tjson_writer::value(std::string_view text) {
    return raw(json_string(text));
}

Tjson_writer& Tjson_writer::value(bool on) {
    return raw(on ? "true" : "false");
}

Tjson_writer& Tjson_writer::value(double number) {
    if (!std::isfinite(number)) return null();
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, number).ptr;
    return raw(std::string_view(text, static_cast<std::size_t>(end - text)));
}

Tjson_writer& Tjson_writer::null() {
    return raw("null");
}

Tjson_writer& Tjson_writer::raw(std::string_view json) {
    separate();
    out += json;
    return *this;
}

const Tjson_value* Tjson_value::find(std::string_view name) const {
    for (const auto& [member, v] : members)
        if (member == name) return &v;
    return nullptr;
}

std::string Tjson_value::text_of(std::string_view name, std::string_view fallback) const {
    const Tjson_value* v = find(name);
    return v && v->kind == Tkind::string ? v->text : std::string(fallback);
}

double Tjson_value::number_of(std::string_view name, double fallback) const {
    const Tjson_value* v = find(name);
    return v && v->kind == Tkind::number ? v->number : fallback;
}

namespace {

class Tjson_reader {
public:
    explicit Tjson_reader(std::string_view text) : in(text) {}

    bool document(Tjson_value& v) {
        if (!value(v, 0)) return false;
        skip_space();
        return at == in.size() || fail("text after the value");
    }

    std::string error;

private:
    static constexpr int MAX_DEPTH = 64;

    bool fail(std::string_view what) {
        if (error.empty()) error = std::string(what) + " at offset " + std::to_string(at);
        return false;
    }
    void skip_space() {
        while (at < in.size() &&
               (in[at] == ' ' || in[at] == '\t' || in[at] == '\n' || in[at] == '\r'))
            ++at;
    }
    bool literal(std::string_view word) {
        if (in.substr(at, word.size()) != word) return fail("unknown word");
        at += word.size();
        return true;
    }

    bool value(Tjson_value& v, int depth) {
        if (depth > MAX_DEPTH) return fail("nested too deep");
        skip_space();
        if (at >= in.size()) return fail("unexpected end");
        switch (in[at]) {
        case '{':
            v.kind = Tjson_value::Tkind::object;
            return object(v, depth);
        case '[':
            v.kind = Tjson_value::Tkind::array;
            return array(v, depth);
        case '"':
            v.kind = Tjson_value::Tkind::string;
            return string(v.text);
        case 't':
            v.kind = Tjson_value::Tkind::boolean;
            v.boolean = true;
            return literal("true");
        case 'f':
            v.kind = Tjson_value::Tkind::boolean;
            return literal("false");
        case 'n':
            return literal("null");
        default:
            v.kind = Tjson_value::Tkind::number;
            return number(v.number);
        }
    }

    bool object(Tjson_value& v, int depth) {
        ++at;
        skip_space();
        if (at < in.size() && in[at] == '}') return ++at, true;
        for (;;) {
            skip_space();
            std::string name;
            if (at >= in.size() || in[at] != '"') return fail("expected a member name");
            if (!string(name)) return false;
            skip_space();
            if (at >= in.size() || in[at] != ':') return fail("expected ':'");
            ++at;
            Tjson_value member;
            if (!value(member, depth + 1)) return false;
            v.members.push_back({std::move(name), std::move(member)});
            skip_space();
            if (at < in.size() && in[at] == ',') {
                ++at;
                continue;
            }
            if (at < in.size() && in[at] == '}') return ++at, true;
            return fail("expected ',' or '}'");
        }
    }

    bool array(Tjson_value& v, int depth) {
        ++at;
        skip_space();
        if (at < in.size() && in[at] == ']') return ++at, true;
        for (;;) {
            Tjson_value item;
            if (!value(item, depth + 1)) return false;
            v.items.push_back(std::move(item));
            skip_space();
            if (at < in.size() && in[at] == ',') {
                ++at;
                continue;
            }
            if (at < in.size() && in[at] == ']') return ++at, true;
            return fail("expected ',' or ']'");
        }
    }

    bool hex4(char32_t& code) {
        if (in.size() - at < 4) return fail("short \\u escape");
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = in[at++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<char32_t>(c - 'A' + 10);
            else
                return fail("bad \\u escape");
        }
        return true;
    }

    bool string(std::string& out) {
        ++at;
        while (at < in.size()) {
            const char c = in[at];
            if (c == '"') return ++at, true;
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
            if (c != '\\') {
                const std::size_t n = utf8_length(in.substr(at));
                if (n == 0) return fail("invalid UTF-8");
                out += in.substr(at, n);
                at += n;
                continue;
            }
            if (++at >= in.size()) break;
            const char e = in[at++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                char32_t code = 0;
                if (!hex4(code)) return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    char32_t low = 0;
                    if (in.substr(at, 2) != "\\u") return fail("lone surrogate");
                    at += 2;
                    if (!hex4(low)) return false;
                    if (low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return fail("lone surrogate");
                }
                append_utf8(out, code);
                break;
            }
            default:
                return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }

    // The grammar of RFC 8259 (no leading zeros, no '+', digits after '.' and 'e'), then the
    // locale-independent conversion.
    bool number(double& out) {
        const std::size_t start = at;
        const auto digits = [&] {
            const std::size_t from = at;
            while (at < in.size() && in[at] >= '0' && in[at] <= '9')
                ++at;
            return at - from;
        };
        if (at < in.size() && in[at] == '-') ++at;
        if (at < in.size() && in[at] == '0')
            ++at;
        else if (digits() == 0)
            return fail("bad value");
        if (at < in.size() && in[at] == '.') {
            ++at;
            if (digits() == 0) return fail("bad number");
        }
        if (at < in.size() && (in[at] == 'e' || in[at] == 'E')) {
            ++at;
            if (at < in.size() && (in[at] == '+' || in[at] == '-')) ++at;
            if (digits() == 0) return fail("bad number");
        }
        const auto [end, ec] = std::from_chars(in.data() + start, in.data() + at, out);
        if (ec != std::errc() || end != in.data() + at) return fail("bad number");
        return true;
    }

    std::string_view in;
    std::size_t at = 0;
};

} // namespace

std::optional<Tjson_value> parse_json(std::string_view text, std::string* error) {
    Tjson_reader reader(text);
    Tjson_value v;
    if (reader.document(v)) return v;
    if (error) *error = reader.error;
    return std::nullopt;
}
