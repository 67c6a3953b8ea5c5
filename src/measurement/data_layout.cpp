/*
 * Scans a measurement file's text once, counting element depth, to find the root's first DATA
 * child and the span of each of its direct children. Comments, CDATA sections, processing
 * instructions and declarations are stepped over whole. Tags are followed to their closing '>',
 * with quoted attribute values honoured. A zero byte stops the scan early and records where it
 * lies without setting an error. Malformed markup goes through fail, which drops the partial
 * results.
 */
#include "measurement/data_layout.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// The characters the XML parser takes into an element name.
bool is_name_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes of 128 and above count as name characters, so multi-byte UTF-8 names are taken whole.
    return u >= 128 || std::isalnum(u) || c == ':' || c == '_' || c == '.' || c == '-';
}

struct Tmarkup {
    std::string_view opener;
    std::string_view closer;
    const char* unterminated;
};

// "<!" is a prefix of the comment and CDATA openers, so it must stay after them; otherwise those
// would be read as declarations.
constexpr Tmarkup OTHER_MARKUP[] = {
    {"<!--", "-->", "unterminated comment"},
    {"<![CDATA[", "]]>", "unterminated CDATA section"},
    {"<?", "?>", "unterminated processing instruction"},
    {"<!", ">", "unterminated declaration"},
};

} // namespace

Tdata_layout lay_out_data(std::string_view text) {
    Tdata_layout layout;
    int depth = 0;
    int roots = 0;
    bool in_data = false;
    std::size_t child_begin = 0;
    bool child_is_time = false;
    std::size_t pos = 0;
    // Returns a copy of the layout with the error set and its children and DATA flag cleared, so a
    // failed layout never shows partial results.
    auto fail = [&layout](const char* why) {
        layout.error = why;
        layout.children.clear();
        layout.has_data = false;
        return layout;
    };
    // Zero bytes are looked for on the way, so that the text is read once.
    auto zero_in = [&](std::size_t from, std::size_t to) {
        // The end is clipped to the text size, so when nothing was found (npos) the check runs to
        // the end of the text.
        const void* zero = std::memchr(text.data() + from, 0, std::min(to, text.size()) - from);
        if (zero)
            layout.zero = static_cast<std::size_t>(static_cast<const char*>(zero) - text.data());
        return zero != nullptr;
    };
    for (;;) {
        const std::size_t open = text.find('<', pos);
        // A zero byte before the next '<' ends the scan without an error; whatever was laid out so
        // far stays in layout.
        if (zero_in(pos, open)) return layout;
        if (open == std::string_view::npos) break;
        const std::string_view rest = text.substr(open);
        // Markup other than tags is skipped whole; the order matters ("<!" comes last).
        bool skipped = false;
        for (const auto& [opener, closer, unterminated] : OTHER_MARKUP) {
            if (!rest.starts_with(opener)) continue;
            // The XML parser takes "<?...?>" and "<!...>" (but comments and CDATA) for
            // declarations, which only the document level may hold.
            if ((opener == "<?" || opener == "<!") && depth > 0)
                return fail("a declaration inside an element");
            // A skipped construct is checked for a zero byte up to its closer before a missing
            // closer is reported.
            const std::size_t at = text.find(closer, open + opener.size());
            if (zero_in(open, at)) return layout;
            if (at == std::string_view::npos) return fail(unterminated);
            pos = at + closer.size();
            skipped = true;
            break;
        }
        if (skipped) continue;
        const bool end_tag = rest.substr(0, 2) == "</";
        const std::size_t name_begin = open + (end_tag ? 2 : 1);
        std::size_t name_end = name_begin;
        while (name_end < text.size() && is_name_char(text[name_end]))
            ++name_end;
        const std::string_view name = text.substr(name_begin, name_end - name_begin);
        // A zero byte ends name scanning because it is no name character; it is reported here
        // instead of as a tag error.
        if (name_end < text.size() && text[name_end] == '\0') {
            layout.zero = name_end;
            return layout;
        }
        if (name.empty()) return fail("a tag without a name");
        // The end of the tag: the first '>' outside a quoted attribute value.
        std::size_t close = name_end;
        // quote holds the opening quote character while the scan is inside a value, so '>' and '<'
        // inside "..." or '...' are taken as text.
        char quote = 0;
        for (; close < text.size(); ++close) {
            const char c = text[close];
            if (c == '\0') {
                layout.zero = close;
                return layout;
            }
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            } else if (c == '<') {
                return fail("'<' inside a tag");
            }
        }
        if (close >= text.size()) return fail("unterminated tag");
        pos = close + 1;
        if (end_tag) {
            if (depth == 0) return fail("an end tag without a start tag");
            --depth;
            // After the decrement, depth 2 means a direct child of DATA has just closed. Its span
            // runs from its start tag's '<' to just past this '>'.
            if (in_data && depth == 2) layout.children.push_back({child_begin, pos, child_is_time});
            if (in_data && depth == 1) {
                // Depth 1 means DATA itself has closed, so its content ends at the '<' of its end
                // tag.
                layout.content_end = open;
                in_data = false;
            }
            continue;
        }
        // A self-closing tag has '/' just before its '>', as in <time/>, and opens no level.
        const bool empty = text[close - 1] == '/';
        if (depth == 0) ++roots;
        // Only the first DATA element directly under the first root counts; a later root's DATA is
        // ignored. An empty <DATA/> leaves content_begin equal to content_end.
        if (depth == 1 && roots == 1 && !layout.has_data && name == "DATA") {
            layout.has_data = true;
            layout.content_begin = pos;
            layout.content_end = pos;
            in_data = !empty;
        } else if (depth == 2 && in_data) {
            child_begin = open;
            child_is_time = name == "time";
            // An empty child is complete at once; any other child is pushed when its end tag
            // brings the depth back to 2.
            if (empty) layout.children.push_back({child_begin, pos, child_is_time});
        }
        if (!empty) ++depth;
    }
    // Start tags still open at the end of the text make the layout fail.
    if (depth != 0) return fail("an element is not closed");
    return layout;
}
