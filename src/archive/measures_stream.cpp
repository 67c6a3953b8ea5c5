/*
 * Scans measurement file text as a stream of markup, keeping only a sliding buffer. It reports the
 * root's name, each DOWNLOAD start tag under the root, and the full text of every time element in
 * the first DATA element. Text arrives through a refill callback, either from a file in 64 KiB
 * reads or from a string in one piece. Each time element is held back until the next child, or the
 * end of DATA, shows whether it is the last.
 */
#include "archive/measures_stream.h"

#include "archive/archived_element.h"
#include "archive/sql_connection.h"

#include <cstring>

namespace {

constexpr std::size_t CHUNK = 1 << 16;

// A tag name ends at '>', '/' or whitespace, so "<time crc=..." gives the name time.
bool is_name_char(char c) {
    return c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\r' && c != '\n';
}

// Follows the markup: depth 1 is the root's content, depth 2 the content of its children.
class Tscanner {
public:
    Tscanner(const Tmeasures_handlers& h, std::function<bool(std::string&)> more)
        : handlers(h), refill(std::move(more)) {}

    void run() {
        for (;;) {
            const std::size_t lt = buffer.find('<', pos);
            // Text outside markup is never examined: when no '<' remains, the whole buffer is
            // passed over and fill may drop it.
            if (lt == std::string::npos) {
                pos = buffer.size();
                if (!fill()) break;
                continue;
            }
            pos = lt;
            std::size_t end = 0;
            // Markup split across reads is retried after each refill; if the input ends inside it,
            // that is an error.
            while ((end = markup_end(pos)) == std::string::npos)
                if (!fill()) throw Tarchive_error("the file ends inside markup");
            take(pos, end);
            pos = end;
        }
        // Unbalanced tags at the end, or input with no root at all, are rejected.
        if (depth != 0 || !seen_root) throw Tarchive_error("the file ends before its root closes");
    }

private:
    bool fill() {
        // What is no longer needed goes: before the open time element, else before pos.
        const std::size_t keep = in_time ? time_begin : pos;
        if (keep > 0) {
            buffer.erase(0, keep);
            pos -= keep;
            if (in_time) time_begin = 0;
        }
        return refill(buffer);
    }

    // Where the markup starting at at ends (just after it), npos when more text is needed.
    std::size_t markup_end(std::size_t at) const {
        const std::string_view b(buffer);
        auto until = [&](std::string_view closing) {
            const auto e = b.find(closing, at + 1);
            return e == std::string_view::npos ? e : e + closing.size();
        };
        if (b.substr(at, 4) == "<!--") return until("-->");
        if (b.substr(at, 9) == "<![CDATA[") return until("]]>");
        // Fewer than 9 remaining bytes that could still begin a comment or CDATA section wait for
        // more text, so that a buffer ending in "<!-" is not read as an ordinary tag.
        if (b.size() - at < 9 && (std::string_view("<![CDATA[").starts_with(b.substr(at)) ||
                                  std::string_view("<!--").starts_with(b.substr(at))))
            return std::string_view::npos;
        if (b.substr(at, 2) == "<?") return until("?>");
        return tag_end(b, at + 1);
    }

    void take(std::size_t begin, std::size_t end) {
        const std::string_view tag(buffer.data() + begin, end - begin);
        if (tag.starts_with("<?") || tag.starts_with("<!")) return;
        const bool closing = tag.size() > 1 && tag[1] == '/';
        const bool empty = !closing && tag.size() >= 2 && tag[tag.size() - 2] == '/';
        std::size_t n = closing ? 2 : 1;
        const std::size_t name_begin = n;
        while (n < tag.size() && is_name_char(tag[n]))
            ++n;
        const std::string_view name = tag.substr(name_begin, n - name_begin);
        if (closing) {
            if (depth == 0) throw Tarchive_error("an end tag without its start");
            --depth;
            // Depth returns to 2 only when the time element itself closes, not one of its
            // children. Its whole text, from start tag to end tag, is copied out before fill can
            // erase it.
            if (in_time && depth == 2) {
                in_time = false;
                pending_time.assign(buffer, time_begin, end - time_begin);
            }
            if (in_data && depth == 1) {
                in_data = false;
                flush_time(true);
            }
            return;
        }
        if (depth == 0) {
            if (seen_root) throw Tarchive_error("a second root element");
            seen_root = true;
            if (handlers.on_root) handlers.on_root(name);
        } else if (depth == 1) {
            if (name == "DOWNLOAD" && handlers.on_download) handlers.on_download(tag);
            // Only the first non-empty DATA element is scanned; any later one is ignored.
            if (name == "DATA" && !data_seen && !empty) {
                in_data = data_seen = true;
            }
        } else if (depth == 2 && in_data) {
            // A child of DATA of any name shows that the pending time element is not the last.
            flush_time(false);
            if (name == "time") {
                if (empty) {
                    pending_time.assign(tag);
                } else {
                    in_time = true;
                    time_begin = begin;
                }
            }
        }
        if (!empty) ++depth;
    }

    // The time element read before is handed over once it is known whether another child
    // follows it.
    void flush_time(bool last) {
        if (pending_time.empty()) return;
        if (handlers.on_time) handlers.on_time(pending_time, last);
        pending_time.clear();
    }

    const Tmeasures_handlers& handlers;
    std::function<bool(std::string&)> refill;
    std::string buffer;
    std::size_t pos = 0;
    int depth = 0;
    bool seen_root = false, in_data = false, data_seen = false, in_time = false;
    std::size_t time_begin = 0;
    std::string pending_time;
};

} // namespace

void read_measures_stream(std::FILE* in, const Tmeasures_handlers& handlers) {
    Tscanner scanner(handlers, [in](std::string& buffer) {
        char chunk[CHUNK];
        // fread returning 0 means either a read error, which throws, or the end of input, which
        // ends the scan.
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, in);
        if (n == 0) {
            if (std::ferror(in))
                throw Tarchive_error(std::string("read error: ") + std::strerror(errno));
            return false;
        }
        if (std::memchr(chunk, 0, n)) throw Tarchive_error("the file holds a zero byte: not text");
        buffer.append(chunk, n);
        return true;
    });
    scanner.run();
}

void read_measures_text(std::string_view text, const Tmeasures_handlers& handlers) {
    bool given = false;
    Tscanner scanner(handlers, [&](std::string& buffer) {
        // The whole text is handed over at the first refill, and the second refill reports the
        // end.
        if (given) return false;
        given = true;
        buffer.append(text);
        return true;
    });
    scanner.run();
}
