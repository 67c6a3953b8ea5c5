#include "archive/archived_element.h"

#include "archive/sql_connection.h"
#include "measurement/column_set.h"
#include "measurement/column_values.h"
#include "measurement/element_formats.h"
#include "measurement/xml_parser.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The children's lines, each trimmed, empty ones left out, joined by '\n'.
std::string normal_content(std::string_view inner) {
    std::string out;
    while (!inner.empty()) {
        const auto eol = inner.find('\n');
        std::string_view line = inner.substr(0, eol);
        inner = eol == std::string_view::npos ? std::string_view() : inner.substr(eol + 1);
        while (!line.empty() && is_blank(line.front()))
            line.remove_prefix(1);
        while (!line.empty() && is_blank(line.back()))
            line.remove_suffix(1);
        if (line.empty()) continue;
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

void append_cells(std::string& cells, const Tflash_parser_data& record) {
    const auto columns = all_columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        double value = 0;
        if (!column_value(record, columns[i], value)) continue;
        cells += static_cast<char>(i);
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        cells.append(bytes, sizeof bytes);
    }
}

} // namespace

std::int64_t element_hash(bool crc, std::string_view content) {
    std::uint64_t h = 14695981039346656037ull; // FNV-1a, 64 bits
    auto add = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    add(crc ? '1' : '0');
    for (char c : content)
        add(static_cast<unsigned char>(c));
    return static_cast<std::int64_t>(h);
}

std::size_t tag_end(std::string_view text, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

bool extends(std::string_view full, std::string_view partial) {
    const auto last_line = partial.rfind('\n');
    const std::string_view kept =
        last_line == std::string_view::npos ? std::string_view() : partial.substr(0, last_line);
    if (!kept.empty() &&
        !(full.starts_with(kept) && full.size() > kept.size() && full[kept.size()] == '\n'))
        return false;
    auto lines = [](std::string_view s) {
        return s.empty() ? std::size_t{0}
                         : static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) + 1;
    };
    return lines(full) >= lines(partial);
}

Tarchived_element identified_element(std::string_view text) {
    Tarchived_element e;
    const std::size_t head_end = std::min(tag_end(text, 0), text.size());
    const std::string_view head = text.substr(0, head_end);
    // v as the reader takes it: a decimal, 0 when absent.
    for (const std::string_view v : {std::string_view(" v=\""), std::string_view(" v='")}) {
        const auto at = head.find(v);
        if (at == std::string_view::npos) continue;
        std::uint64_t t = 0;
        for (std::size_t i = at + v.size(); i < head.size() && head[i] >= '0' && head[i] <= '9';
             ++i)
            t = std::min<std::uint64_t>(t * 10 + static_cast<unsigned>(head[i] - '0'), 0xFFFFFFFFu);
        e.time = static_cast<std::int64_t>(t);
        break;
    }
    e.crc = head.find("crc=\"ok\"") != std::string_view::npos ||
            head.find("crc='ok'") != std::string_view::npos;
    std::string_view inner;
    if (!head.ends_with("/>")) {
        inner = text.substr(head_end);
        const auto close = inner.rfind("</");
        if (close != std::string_view::npos) inner = inner.substr(0, close);
    }
    e.content = normal_content(inner);
    e.hash = element_hash(e.crc, e.content);
    return e;
}

void fill_cells(const std::vector<std::string_view>& texts,
                const std::vector<Tarchived_element*>& elements) {
    if (texts.empty()) return;
    std::string document = "<FLASH_CONTENT><DATA>";
    for (const std::string_view t : texts)
        document += t;
    document += "</DATA></FLASH_CONTENT>";
    Txml_parser parser;
    if (parser.load_text(document.data(), document.size()) != 0)
        throw Tarchive_error(std::string("a time element is not well-formed: ") +
                             parser.error_text());
    const auto& records = parser.records();
    if (records.size() != texts.size())
        throw Tarchive_error("the time elements could not all be read");
    for (std::size_t i = 0; i < texts.size(); ++i)
        append_cells(elements[i]->cells, records[i]);
}

std::string packed_content(std::string_view content) {
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::string packed(4 + size, '\0');
    const auto n = static_cast<std::uint32_t>(content.size());
    for (int i = 0; i < 4; ++i)
        packed[static_cast<std::size_t>(i)] = static_cast<char>(n >> (8 * i));
    if (compress2(reinterpret_cast<Bytef*>(packed.data() + 4), &size,
                  reinterpret_cast<const Bytef*>(content.data()), static_cast<uLong>(n),
                  Z_BEST_SPEED) != Z_OK)
        throw Tarchive_error("the content could not be compressed");
    packed.resize(4 + size);
    return packed;
}

std::string unpacked_content(std::string_view stored) {
    if (stored.size() < 4) throw Tarchive_error("a stored time element is damaged");
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= std::uint32_t{static_cast<unsigned char>(stored[static_cast<std::size_t>(i)])}
             << (8 * i);
    std::string content(n, '\0');
    uLongf size = n;
    if (uncompress(reinterpret_cast<Bytef*>(content.data()), &size,
                   reinterpret_cast<const Bytef*>(stored.data() + 4),
                   static_cast<uLong>(stored.size() - 4)) != Z_OK ||
        size != n)
        throw Tarchive_error("a stored time element is damaged");
    return content;
}

std::optional<double> cell_value(std::string_view cells, int column) {
    constexpr std::size_t PAIR = 1 + sizeof(double);
    for (std::size_t at = 0; at + PAIR <= cells.size(); at += PAIR) {
        if (static_cast<unsigned char>(cells[at]) != column) continue;
        double value = 0;
        std::memcpy(&value, cells.data() + at + 1, sizeof value);
        return value;
    }
    return std::nullopt;
}

void append_time_element(std::string& out, std::int64_t time, bool crc, std::string_view content) {
    Tmy_string iso;
    element_formats::append_iso_time(iso, static_cast<std::uint32_t>(time));
    out += "<time v=\"" + std::to_string(static_cast<std::uint32_t>(time)) + "\" iso=\"";
    out += iso.c_str();
    out += crc ? "\"  crc=\"ok\">\r\n" : "\"  >\r\n";
    while (!content.empty()) {
        const auto eol = content.find('\n');
        const std::string_view line = content.substr(0, eol);
        content = eol == std::string_view::npos ? std::string_view() : content.substr(eol + 1);
        if (line.starts_with('<')) out += "    ";
        out += line;
        out += "\r\n";
    }
    out += "</time>\r\n";
}
