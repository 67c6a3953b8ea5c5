/*
 * Masks secret record values and formats hex dump lines for EEPROM pages. secret_value_mask walks
 * the record chain over a page's first count bytes and flags value bytes by tag; hex_dump_lines
 * prints bytes through that optional mask to a line sink.
 */
#include "configuration/eeprom_dump.h"

#include "configuration/record_tags.h"
#include "framework/number_helpers.h"

#include <algorithm>
#include <string>

std::array<bool, 256> secret_value_mask(const std::uint8_t* page, int count) {
    std::array<bool, 256> mask{};
    if (page == nullptr) return mask;
    count = std::clamp(count, 0, 256);
    const auto mark = [&](int from, int n) {
        for (int i = from; i < from + n && i < count; ++i)
            mask[i] = true;
    };
    int offset = 0;
    while (offset < count) {
        const std::uint8_t tag = page[offset];
        // 0xC0 and above, erased bytes included, end the chain.
        if (tag >= 0xC0) break;
        if (tag >= 0x80) {
            if (tag == TAG_PIN_CODE || tag == TAG_SECURITY_KEY_0 || tag == TAG_SECURITY_KEY_2)
                mark(offset + 1, 4);
            offset += 5;
            continue;
        }
        // A text record whose length byte lies at or past count ends the walk.
        if (offset + 1 >= count) break;
        const int length = page[offset + 1];
        const int content = offset + 2;
        if (tag == TAG_PASSWORD || tag == TAG_GPRS_APN_PASSWORD) {
            mark(content, length);
        } else if (tag == TAG_RADIO_CONFIG) {
            // config (1), netID (4), devAddr (4), then the two 16-byte session keys.
            mark(content + 9, std::min(length, 41) - 9);
        }
        offset = content + length;
    }
    return mask;
}

void hex_dump_lines(const std::uint8_t* data, int n, int per_line, const bool* mask,
                    const Tline_sink& sink) {
    if (data == nullptr || n <= 0 || per_line <= 0) return;
    for (int start = 0; start < n; start += per_line) {
        // With 16 bytes a line, the line is 68 characters: hex pairs in columns 0..47, then
        // spaces, then characters in 52..67. A short last line keeps its padding, so its
        // characters stay aligned.
        std::string line(static_cast<std::size_t>(per_line) * 4 + 4, ' ');
        for (int i = 0; i < per_line && start + i < n; ++i) {
            const int at = start + i;
            const std::uint8_t b = data[at];
            const bool hidden = mask != nullptr && mask[at];
            const std::size_t hex = static_cast<std::size_t>(i) * 3;
            line[hex] = hidden ? '*' : hex_digit(b >> 4);
            line[hex + 1] = hidden ? '*' : hex_digit(b);
            const std::size_t text = static_cast<std::size_t>(per_line) * 3 + 4 + i;
            line[text] = hidden ? '*' : (b >= 32 && b <= 126 ? static_cast<char>(b) : '.');
        }
        sink(line);
    }
}
