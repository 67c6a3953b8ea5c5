/*
 * Seals, checks, copies and builds MLP frame records. The checksum makes the 8-bit sum of header,
 * payload and checksum equal 0xFF. Size bytes above 60 are rejected before any byte past the
 * record is touched.
 */
#include "link/mlp_message.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint8_t sum_bytes(const std::uint8_t* bytes, std::size_t n) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += bytes[i];
    // Only the low eight bits of the sum matter.
    return static_cast<std::uint8_t>(sum);
}

} // namespace

void seal_message(Tmlp_message& message) {
    const std::size_t n = message.frame[MLP_SIZE];
    if (n > MLP_MAX_PAYLOAD) {
        message.len = 0;
        return;
    }
    // Size 3 puts the checksum at byte 7 and gives len 8. If bytes 0 to 6 sum to 0x34, the
    // checksum is 0xCB.
    const std::size_t checksum_at = MLP_PAYLOAD + n;
    message.frame[checksum_at] =
        static_cast<std::uint8_t>(~sum_bytes(message.frame.data(), checksum_at));
    message.len = static_cast<std::uint16_t>(n + MLP_OVERHEAD);
}

bool check_message(const Tmlp_message& message) {
    const std::size_t n = message.frame[MLP_SIZE];
    if (n > MLP_MAX_PAYLOAD) return true;
    // A correct frame sums to x + ~x, which is 0xFF in eight bits.
    return sum_bytes(message.frame.data(), n + MLP_OVERHEAD) != 0xFF;
}

void copy_message(Tmlp_message& to, const Tmlp_message& from) {
    const std::size_t n = std::min<std::size_t>(from.len, MLP_FRAME_SIZE);
    to.len = static_cast<std::uint16_t>(n);
    std::memcpy(to.frame.data(), from.frame.data(), n);
}

void build_message(Tmlp_message& message, std::uint8_t dst, std::uint8_t src, std::uint8_t protocol,
                   const std::uint8_t* payload, std::size_t n) {
    // An oversized payload is cut to 60 bytes rather than refused.
    n = std::min(n, MLP_MAX_PAYLOAD);
    message.frame[MLP_DST] = dst;
    message.frame[MLP_SRC] = src;
    message.frame[MLP_SIZE] = static_cast<std::uint8_t>(n);
    message.frame[MLP_PROTOCOL] = protocol;
    if (n > 0 && payload != nullptr) std::memcpy(message.payload(), payload, n);
    seal_message(message);
}
