// Writes the binary seeds of the fuzz corpora (fuzz/corpus/<target>/gen_*) from the simulator's
// generator and the link's own encoders: sessions a PC sends to a station, the station's answers
// in the socket and download targets' step languages, flash content and raw sensor captures.
// fuzz/make_corpus.sh runs it and copies the text fixtures beside them.
#include "framework/number_helpers.h"
#include "link/btp_codes.h"
#include "link/ccp_codes.h"
#include "link/gtp_codes.h"
#include "link/line_format.h"
#include "link/pipo_codes.h"
#include "link/redp_codes.h"
#include "simulator/station_setup.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Tbytes = std::vector<std::uint8_t>;
std::filesystem::path top;

void write(const std::string& target, const std::string& name, const Tbytes& bytes) {
    const auto folder = top / target;
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / ("gen_" + name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void append(Tbytes& to, const Tbytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

Tbytes be32_bytes(std::uint32_t v) {
    Tbytes b(4);
    put_be32(b.data(), v);
    return b;
}

// One frame on the line, in the given format.
Tbytes frame(Tline_format format, std::uint8_t dst, std::uint8_t src, std::uint8_t protocol,
             const Tbytes& payload) {
    Tmlp_message m;
    build_message(m, dst, src, protocol, payload.data(), payload.size());
    std::uint8_t out[MLP_MAX_ENCODED];
    const std::size_t n = encode_message(format, m, out);
    return {out, out + n};
}

// What a PC sends a station in one session: authentication, the GTP socket's initialisation and
// requests, an EEPROM page, a control, a download and its stop, the firmware channel.
Tbytes pc_session(Tline_format format) {
    const auto f = [format](std::uint8_t protocol, const Tbytes& payload) {
        return frame(format, 1, 0, protocol, payload);
    };
    Tbytes s;
    append(s, f(MLP_PROTOCOL_PIPO, {pipo::AUTHENTICATE, '7', '3', '9', '1'}));
    append(s, f(MLP_PROTOCOL_PIPO, {pipo::GET_CHALLENGE}));
    append(s, f(MLP_PROTOCOL_GTP, {ccp::SEQ_INIT, 20}));
    append(s, f(MLP_PROTOCOL_GTP, {gtp::VARGET, 21, 0}));
    append(s, f(MLP_PROTOCOL_GTP, {gtp::VARGET, 22, 7}));
    append(s, f(MLP_PROTOCOL_GTP, {gtp::VARSET, 23, 7, 0, 0, 0, 9}));
    append(s, f(MLP_PROTOCOL_GTP, {gtp::EEPROM_READ, 24, 0, 0, 0}));
    append(s, f(MLP_PROTOCOL_GTP, {ccp::NEXT, 24}));
    append(s, f(MLP_PROTOCOL_GTP, {gtp::CONTROL, 25, gtp::CONTROL_READ_MODE}));
    append(s, f(MLP_PROTOCOL_GTP, {gtp::MMSRANGE, 26}));
    Tbytes start{btp::START};
    append(start, be32_bytes(0));
    append(start, be32_bytes(600));
    append(s, f(MLP_PROTOCOL_BTP, start));
    append(s, f(MLP_PROTOCOL_BTP, {btp::STOP}));
    append(s, f(MLP_PROTOCOL_REDP, {ccp::SEQ_INIT, 20}));
    append(s, f(MLP_PROTOCOL_REDP, {redp::REQUEST_90, 21}));
    append(s, f(MLP_PROTOCOL_REDP, {redp::READ, 22, 0, 0, 0, 0, 16}));
    return s;
}

void line_and_station_seeds() {
    // line_decoder_fuzz: mode byte (bit 0: format "none"), trace byte, then the line's bytes.
    // station_receive_fuzz: option byte, pace byte, then the line's bytes (always "mscp").
    for (const auto format : {Tline_format::mscp, Tline_format::none}) {
        const bool none = format == Tline_format::none;
        Tbytes line{static_cast<std::uint8_t>(none ? 0x21 : 0x20), 0x01};
        append(line, pc_session(format));
        // Station answers too (the PC's side of the decoder), one with escaped bytes.
        append(line, frame(format, 0, 1, MLP_PROTOCOL_GTP, {ccp::STATUS_OK, 21, 0, 0, 0, 1}));
        append(line,
               frame(format, 0, 1, MLP_PROTOCOL_GTP, {ccp::PART_FIRST, 24, 0x24, 0x21, 0x7E}));
        write("line_decoder_fuzz", none ? "session_none" : "session_mscp", line);
    }
    for (const std::uint8_t options : {0x00, 0x01, 0x02, 0x04, 0x08}) {
        Tbytes session{options, 0x83};
        append(session, pc_session(Tline_format::mscp));
        write("station_receive_fuzz", "session_" + std::to_string(options), session);
    }
    Tbytes bytewise{0x00, 0x00};
    append(bytewise, pc_session(Tline_format::mscp));
    write("station_receive_fuzz", "session_bytewise", bytewise);
}

void ccp_seeds() {
    // ccp_socket_fuzz steps: < 0x20 request, 0x20..0x2F tick, 0x30..0x33 calls, else a frame
    // (0x35: from the station, the socket's sequence number): type, length, data.
    constexpr std::uint8_t F = 0x35, TICK = 0x20, CONSUMED = 0x30;
    const std::uint8_t ok = ccp::STATUS_OK, pending = ccp::STATUS_PENDING;
    write("ccp_socket_fuzz", "answered", {0x00, 0x05, F, ok, 0, F, ok, 4, 0, 0, 0, 1, CONSUMED});
    write("ccp_socket_fuzz", "pending_then_late",
          {0x00, 0x05, F, ok, 0, F, pending, 0, TICK, TICK, 0x34, ccp::LATE_ACKNOWLEDGE, 21, 2, 7,
           7, CONSUMED});
    write("ccp_socket_fuzz", "parts", {0x02, 0x05, F, ok,        0,       F, ccp::PART_FIRST,
                                       8,    1,    2, 3,         4,       5, 6,
                                       7,    8,    F, ccp::PART, 8,       9, 9,
                                       9,    9,    9, 9,         9,       9, F,
                                       ok,   2,    1, 1,         CONSUMED});
    write("ccp_socket_fuzz", "retries",
          {0x01, 0x05, TICK, TICK + 1, TICK + 2, TICK + 3, TICK + 4, TICK + 5, F, ccp::STATUS_FAIL,
           0});
    write("ccp_socket_fuzz", "station_init",
          {0x04, 0x34, ccp::SEQ_INIT, 9, 0, 0x34, gtp::VARGET, 10, 1, 3, 0x05, F, ok, 0, 0x31});
}

void download_seeds() {
    // download_manager_fuzz: protocol byte, range bytes (first 0, length from them), then steps:
    // (step & 3) == 0 expire a wait, 3 an arbitrary frame, else data of (step >> 2) bytes at
    // offset (next two bytes) - 0x100 from the start (step & 2: unaltered).
    for (const std::uint8_t protocol : {0, 1, 2, 6}) {
        Tbytes steps{protocol, 0x08, 0x01}; // 410 bytes from address 0
        for (std::uint32_t at = 0; at < 410; at += 56) {
            steps.push_back(static_cast<std::uint8_t>((56 << 2) | 2));
            const std::uint32_t offset = at + 0x100;
            steps.push_back(static_cast<std::uint8_t>(offset >> 8));
            steps.push_back(static_cast<std::uint8_t>(offset));
        }
        steps.push_back(0);
        steps.push_back(0);
        write("download_manager_fuzz", "complete_" + std::to_string(protocol), steps);
    }
    write("download_manager_fuzz", "silent", {0x00, 0x10, 0x40, 0, 0, 0, 0});
    write("download_manager_fuzz", "stray_frames",
          {0x02, 0x08, 0x01, 0x17, btp::START, 0, 0, 0, 0, 0x93, 0x41, 1, 2, 3, 4, 5, 0});
}

void flash_and_sensor_seeds() {
    write("flash_decoder_fuzz", "generated_3", station_flash_content(3, 1));
    write("flash_decoder_fuzz", "generated_12", station_flash_content(12, 7, 42));

    const auto record = [](std::uint8_t tag, std::size_t length, std::uint8_t fill) {
        Tbytes b{tag, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
        b.insert(b.end(), length, fill);
        return b;
    };
    Tbytes logger{1};
    for (const auto& [tag, length] : std::initializer_list<std::pair<std::uint8_t, std::size_t>>{
             {1, 4}, {2, 20}, {8, 20}, {4, 16}, {5, 4}, {6, 4}, {11, 409}})
        append(logger, record(tag, length, 0x41));
    write("sensor_records_fuzz", "pressure_logger", logger);
    Tbytes histogram{1};
    append(histogram, record(3, 1032, 0x3F));
    write("sensor_records_fuzz", "histogram", histogram);
    Tbytes ultrasonic{2};
    append(ultrasonic, record(1, 4, 0));
    append(ultrasonic, record(2, 600, 0x12));
    write("sensor_records_fuzz", "ultrasonic", ultrasonic);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    top = argv[1];
    line_and_station_seeds();
    ccp_seeds();
    download_seeds();
    flash_and_sensor_seeds();
    return 0;
}
