/*
 * Turns the simulator's command-line arguments into a Tsimulator_options and supplies the usage
 * text that describes them. parse_simulator_options walks the arguments once, matching each option
 * name and, for options that take a value, consuming the following argument through small number
 * and probability parsers that reject any trailing text. Most values are range-checked before they
 * are stored, and the first problem ends parsing with a message in error. After the loop, rules
 * across options are checked: --flash against the generation options, and at least one but never
 * both of --tcp and --pty.
 */
#include "simulator/simulator_options.h"

#include "framework/number_helpers.h"
#include "transport/serial_resource.h"

#include <charconv>
#include <cstdlib>

namespace {

// Parses the whole of text as an unsigned decimal, or as hexadecimal after a 0x or 0X prefix, so
// "0x1F" gives 31. A bare "0x" is not taken as a prefix because the size must exceed 2, so it is
// read in decimal and fails on the 'x'. Signs, spaces and values past 64 bits all make it return
// false.
bool parse_u64(std::string_view text, std::uint64_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Only an argument that was empty to begin with gets here, since the prefix is stripped only
    // from texts longer than two characters.
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Success needs both no error, out-of-range included, and every character consumed, so "12abc"
    // is rejected even though from_chars reads 12.
    return ec == std::errc() && end == text.data() + text.size();
}

// Narrows parse_u64 to 32 bits with an inclusive upper bound max. Callers pass, for example, 255
// for the address or 239 for a command code, and the default admits the whole uint32_t range.
bool parse_u32(std::string_view text, std::uint32_t& value, std::uint64_t max = UINT32_MAX) {
    std::uint64_t v = 0;
    if (!parse_u64(text, v) || v > max) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// A probability as a fraction (0.03) or a percentage (3%).
bool parse_probability(std::string_view text, double& value) {
    bool percent = false;
    if (!text.empty() && text.back() == '%') {
        percent = true;
        text.remove_suffix(1);
    }
    if (text.empty()) return false;
    // strtod needs a NUL-terminated string and the string_view may point into a longer buffer, so
    // the text is copied first.
    const std::string s(text);
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // Anything strtod leaves unread, such as a second % or trailing letters, rejects the value.
    if (end != s.c_str() + s.size()) return false;
    if (percent) v /= 100.0;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // rejected along with values outside 0 to 1. For example, "150%" becomes 1.5 and fails.
    if (!(v >= 0.0 && v <= 1.0)) return false;
    value = v;
    return true;
}

} // namespace

// The defaults named in this text are not applied here: the parser only overwrites the fields of o
// that a given option sets.
const char* simulator_usage() {
    return "usage: lumeno-station [options]\n"
           "  --tcp HOST:PORT        listen on TCP (port 0 picks a free port)\n"
           "  --pty LINK             create a pseudo-terminal; LINK becomes a symlink to its "
           "slave\n"
           "  --address N            station address (default 1)\n"
           "  --station-id N         STATION_ID variable (default 1000)\n"
           "  --pin PIN              PIN accepted by the authentication (default 1234)\n"
           "  --flash FILE           flash content from FILE (raw bytes, or a download_*.bin)\n"
           "  --flash-records N      generate N acquisitions as flash content (default 200)\n"
           "  --flash-bytes N        generate at least N bytes of flash content\n"
           "  --eeprom FILE          EEPROM image (at most 2048 bytes; the rest reads 0xFF)\n"
           "  --baud-pace N          pace the output to N bits per second (10 bits per byte)\n"
           "  --line-baud N          on a pseudo-terminal, hear only what the PC sends at N baud\n"
           "  --latency MS           delay every byte by MS milliseconds each way, after the pace\n"
           "  --stream-limit N       end every block-transfer stream after N data bytes\n"
           "  --drop P               drop each frame with probability P (0.03 or 3%), both ways\n"
           "  --corrupt P            corrupt one byte of each frame with probability P, both ways\n"
           "  --seed S               seed of the generator and of the faults (default 1)\n"
           "  --silence              read everything, answer nothing\n"
           "  --silent-after N       answer N frames of a session, then fall silent until it ends\n"
           "  --disconnect-after N   drop the connection after sending N bytes in a session\n"
           "  --pending CODE[:MS]    answer GTP command CODE with CCP_STATUS_PENDING, then the\n"
           "                         final answer after MS milliseconds (default 1500)\n"
           "  --late-repeat-ms MS    interval between copies of an unacknowledged late answer\n"
           "                         (default 1000)\n"
           "  --late-repeats N       copies of a late answer sent while unacknowledged (default "
           "5)\n"
           "  --parts CODE           deliver the answer data of GTP command CODE in parts\n"
           "  --part-size N          data bytes per part (1-56, default 8)\n"
           "  --refuse CODE[:BYTE]   refuse GTP command CODE (only with first data byte BYTE)\n"
           "  --empty-acquisitions   acquisitions on demand (CONTROL 3, 66) store no data\n"
           "  --clock-offset S       the station clock S seconds ahead of the PC (negative: "
           "behind)\n"
           "  --vbat V               battery voltage of acquisitions on demand (health)\n"
           "  --modem-window-in S    the modem switches on S seconds after the start (GSM_NEXT);\n"
           "                         outside its window the station answers nothing\n"
           "  --modem-window-for S   how long the modem stays on (GSM_DURATION, default 900)\n"
           "  --rfu-crc-error PHASE  firmware update: CRC reads of phase 1 (update program) or 2\n"
           "                         (new firmware) answer a wrong CRC\n"
           "  --rfu-refuse N         firmware update: refuse the Nth REDP request\n"
           "  --rfu-silent-after N   firmware update: answer no REDP request after the Nth\n"
           "  --rfu-start-silent     firmware update: the update program's start is not answered\n"
           "  --verbose              trace frames on stderr\n"
           "  --help                 this text\n"
           "Once listening it prints \"READY tcp HOST:PORT\" or \"READY pty PATH\" on stdout.\n";
}

// Applies args in order to o, so a repeated option overwrites the earlier value. The exceptions
// are --pending, --parts and --refuse, which accumulate into a map or sets. Fields not named by
// any option keep what the caller put there. Returns false with error filled at the first missing
// value, bad value, unknown name (any argument that is not an option included) or conflicting
// combination. By then o may already hold the options parsed before the failure.
bool parse_simulator_options(const std::vector<std::string_view>& args, Tsimulator_options& o,
                             std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view name = args[i];
        // Consumes the next argument as this option's value by advancing the loop index, so the
        // loop's ++i then moves past it. An option that comes last reports a missing value.
        auto value = [&](std::string_view& out) {
            if (i + 1 >= args.size()) {
                error = std::string("missing value for ") + std::string(name);
                return false;
            }
            out = args[++i];
            return true;
        };
        // Builds the error for a value that fails its check. It quotes the whole value, so
        // --pending 5:x quotes "5:x".
        auto bad = [&](std::string_view v) {
            error = "bad value \"" + std::string(v) + "\" for " + std::string(name);
            return false;
        };
        std::string_view v;
        std::uint32_t n = 0;
        std::uint64_t n64 = 0;
        // --help does not stop the loop: later arguments are still parsed and can still fail.
        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--silence") {
            o.silence = true;
        } else if (name == "--verbose") {
            o.verbose = true;
        } else if (name == "--tcp") {
            if (!value(v)) return false;
            // Only the presence of a colon is checked here; host and port are not validated.
            if (v.find(':') == std::string_view::npos) return bad(v);
            o.tcp = v;
        } else if (name == "--pty") {
            if (!value(v)) return false;
            if (v.empty()) return bad(v);
            o.pty_link = v;
        } else if (name == "--address") {
            if (!value(v)) return false;
            if (!parse_u32(v, n, 255)) return bad(v);
            o.address = static_cast<std::uint8_t>(n);
        } else if (name == "--station-id") {
            if (!value(v)) return false;
            if (!parse_u32(v, n)) return bad(v);
            o.station_id = n;
        } else if (name == "--pin") {
            if (!value(v)) return false;
            // The PIN must be 1 to 7 characters long; its characters are not checked.
            if (v.empty() || v.size() > 7) return bad(v);
            o.pin = v;
        } else if (name == "--flash") {
            if (!value(v)) return false;
            o.flash_file = v;
        } else if (name == "--flash-records") {
            if (!value(v)) return false;
            if (!parse_u32(v, n, 1000000)) return bad(v);
            o.flash_records = n;
        } else if (name == "--flash-bytes") {
            if (!value(v)) return false;
            // 256u << 20 caps the generated flash at 256 MiB, 268435456 bytes.
            if (!parse_u32(v, n, 256u << 20)) return bad(v);
            o.flash_bytes = n;
        } else if (name == "--eeprom") {
            if (!value(v)) return false;
            o.eeprom_file = v;
        } else if (name == "--baud-pace") {
            if (!value(v)) return false;
            if (!parse_u32(v, n)) return bad(v);
            o.baud_pace = n;
        } else if (name == "--line-baud") {
            speed_t speed{};
            if (!value(v)) return false;
            // speed_for must find a speed_t for the rate, so only rates known to the serial layer
            // pass. The speed it finds is discarded and only n is stored.
            if (!parse_u32(v, n) || !speed_for(n, speed)) return bad(v);
            o.line_baud = n;
        } else if (name == "--latency") {
            if (!value(v)) return false;
            // Latency is capped at 60000 ms, one minute.
            if (!parse_u32(v, n, 60000)) return bad(v);
            o.latency_ms = n;
        } else if (name == "--stream-limit") {
            if (!value(v)) return false;
            if (!parse_u32(v, n)) return bad(v);
            o.stream_limit = n;
        } else if (name == "--drop") {
            if (!value(v)) return false;
            if (!parse_probability(v, o.drop)) return bad(v);
        } else if (name == "--corrupt") {
            if (!value(v)) return false;
            if (!parse_probability(v, o.corrupt)) return bad(v);
        } else if (name == "--seed") {
            if (!value(v)) return false;
            if (!parse_u64(v, n64)) return bad(v);
            o.seed = n64;
        } else if (name == "--silent-after") {
            if (!value(v)) return false;
            // The 32-bit bound here is the same one parse_u32 applies by default, while
            // --disconnect-after below keeps the full 64-bit range.
            if (!parse_u64(v, n64) || n64 > 0xFFFFFFFFu) return bad(v);
            o.silent_after = static_cast<std::uint32_t>(n64);
        } else if (name == "--disconnect-after") {
            if (!value(v)) return false;
            if (!parse_u64(v, n64)) return bad(v);
            o.disconnect_after = n64;
        } else if (name == "--pending") {
            if (!value(v)) return false;
            // This default delay is used when no :MS is given. With a colon, an empty or bad MS
            // rejects the whole value.
            std::uint32_t ms = 1500;
            std::string_view code = v;
            if (const auto colon = v.find(':'); colon != std::string_view::npos) {
                code = v.substr(0, colon);
                if (!parse_u32(v.substr(colon + 1), ms)) return bad(v);
            }
            // Command codes go up to 239 for --pending, --parts and --refuse alike. A code given
            // twice keeps the last delay.
            if (!parse_u32(code, n, 239)) return bad(v);
            o.pending_ms[static_cast<std::uint8_t>(n)] = ms;
        } else if (name == "--late-repeat-ms") {
            if (!value(v)) return false;
            // Zero is refused, so the interval between copies of a late answer is at least 1 ms.
            if (!parse_u32(v, n) || n == 0) return bad(v);
            o.late_repeat_ms = n;
        } else if (name == "--late-repeats") {
            if (!value(v)) return false;
            if (!parse_u32(v, n)) return bad(v);
            o.late_repeats = n;
        } else if (name == "--parts") {
            if (!value(v)) return false;
            if (!parse_u32(v, n, 239)) return bad(v);
            o.multipart.insert(static_cast<std::uint8_t>(n));
        } else if (name == "--part-size") {
            if (!value(v)) return false;
            if (!parse_u32(v, n, 56) || n == 0) return bad(v);
            o.part_size = n;
        } else if (name == "--rfu-crc-error") {
            if (!value(v)) return false;
            // Only phases 1 and 2 pass: the bound is 2 and zero is refused.
            if (!parse_u32(v, n, 2) || n == 0) return bad(v);
            o.rfu.crc_error_phase = static_cast<int>(n);
        } else if (name == "--rfu-refuse") {
            if (!value(v)) return false;
            // The request counts are 1-based, so 0 is refused. The explicit bound equals
            // parse_u32's default.
            if (!parse_u32(v, n, 0xFFFFFFFFu) || n == 0) return bad(v);
            o.rfu.refuse_request = n;
        } else if (name == "--rfu-silent-after") {
            if (!value(v)) return false;
            if (!parse_u32(v, n, 0xFFFFFFFFu) || n == 0) return bad(v);
            o.rfu.silent_after = n;
        } else if (name == "--rfu-start-silent") {
            o.rfu.start_silent = true;
        } else if (name == "--clock-offset") {
            if (!value(v)) return false;
            // parse_u32 takes no sign, so a leading minus is stripped here and applied afterwards.
            // The magnitude is capped at 10 * 365 * 86400 = 315360000 seconds either way, and a
            // lone "-" leaves an empty text and fails.
            const bool negative = v.starts_with('-');
            if (!parse_u32(negative ? v.substr(1) : v, n, 10u * 365 * 86400)) return bad(v);
            // The value is widened to int64 before it is negated, so the negation cannot wrap in
            // 32 bits.
            o.clock_offset = negative ? -std::int64_t{n} : std::int64_t{n};
        } else if (name == "--vbat") {
            if (!value(v)) return false;
            double volts = 0;
            if (parse_double(v, volts) || volts < 0 || volts > 100) return bad(v);
            o.vbat = volts;
        } else if (name == "--modem-window-in") {
            if (!value(v)) return false;
            // The delay is capped at 366 days, 31622400 seconds.
            if (!parse_u32(v, n, 366u * 86400)) return bad(v);
            o.modem_window_in = n;
        } else if (name == "--modem-window-for") {
            if (!value(v)) return false;
            // The window lasts from 1 second to one day, 86400 seconds.
            if (!parse_u32(v, n, 86400) || n == 0) return bad(v);
            o.modem_window_for = n;
        } else if (name == "--empty-acquisitions") {
            o.empty_acquisitions = true;
        } else if (name == "--refuse") {
            if (!value(v)) return false;
            std::string_view code = v;
            // -1 stands for any first data byte; the CODE:BYTE form limits the refusal to that
            // byte.
            int byte = -1;
            if (const auto colon = v.find(':'); colon != std::string_view::npos) {
                code = v.substr(0, colon);
                if (!parse_u32(v.substr(colon + 1), n, 255)) return bad(v);
                byte = static_cast<int>(n);
            }
            if (!parse_u32(code, n, 239)) return bad(v);
            // The pair is the set key, so one code may be refused for several bytes, and CODE
            // alone adds a separate entry for any byte.
            o.refused.insert({static_cast<std::uint8_t>(n), byte});
        } else {
            error = "unknown option " + std::string(name);
            return false;
        }
    }
    // Only non-zero counts conflict with --flash, so --flash-records 0 given next to --flash
    // passes this check.
    if (!o.flash_file.empty() && (o.flash_records || o.flash_bytes)) {
        error = "--flash excludes --flash-records and --flash-bytes";
        return false;
    }
    // Help alone needs no transport, but the flash check above and the both-transports check below
    // still apply with --help.
    if (!o.help && o.tcp.empty() && o.pty_link.empty()) {
        error = "give --tcp HOST:PORT or --pty LINK";
        return false;
    }
    if (!o.tcp.empty() && !o.pty_link.empty()) {
        error = "give only one of --tcp and --pty";
        return false;
    }
    return true;
}
