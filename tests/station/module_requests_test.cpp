/*
 * Checks the byte layout of the request builders. CCP requests are flattened as their type byte
 * followed by the first length data bytes, and plain payloads as their first length bytes. Both
 * are compared with expected sequences, including inputs that are too long and get cut.
 */
#include "station/module_requests.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint8_t> bytes_of(const Tccp_request& r) {
    // length counts only the data bytes; the type byte is put in front afterwards.
    std::vector<std::uint8_t> v(r.data.begin(), r.data.begin() + r.length);
    v.insert(v.begin(), r.type);
    return v;
}

std::vector<std::uint8_t> bytes_of(const Tplain_payload& p) {
    return {p.bytes.begin(), p.bytes.begin() + p.length};
}

} // namespace

TEST(Module_requests, ccp_requests_are_type_then_big_endian_data) {
    const std::uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    std::vector<std::uint8_t> sixty(60, 0xAB);
    struct Tcase {
        const char* name;
        Tccp_request request;
        std::vector<std::uint8_t> expected;
    };
    const Tcase cases[] = {
        {"varget", module_requests::varget(38), {0x54, 38}},
        {"varset", module_requests::varset(36, 1, 0x01020304), {0x53, 36, 1, 1, 2, 3, 4}},
        {"control alone", module_requests::control(2, nullptr, 3), {0x5B, 2}},
        {"control cut to five", module_requests::control(6, six, 6), {0x5B, 6, 1, 2, 3, 4, 5}},
        {"eeprom read", module_requests::eeprom_read(0x1FF, 48), {0x5A, 0, 0, 1, 0xFF, 48}},
        {"eeprom read cut", module_requests::eeprom_read(0, 200), {0x5A, 0, 0, 0, 0, 48}},
        {"eeprom write", module_requests::eeprom_write(256, six, 2), {0x58, 0, 0, 1, 0, 2, 1, 2}},
        {"output set", module_requests::output_set(5, 6, 7), {0x5C, 5, 6, 7}},
        {"redp 90", module_requests::redp_90(0x4C554D31, 240), {0x90, 0x4C, 0x55, 0x4D, 0x31, 240}},
        {"redp 91", module_requests::redp_91(9), {0x91, 9}},
        {"redp read", module_requests::redp_read(0x10000, 99), {0x6E, 0, 1, 0, 0, 52}},
    };
    // In the eeprom read case, address 0x1FF becomes the four bytes 0, 0, 1, 0xFF, and a count of
    // 200 is cut to 48.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytes_of(c.request), c.expected);
    }
    // Long writes are cut to the request's limit.
    EXPECT_EQ(module_requests::eeprom_write(0, sixty.data(), 60).length, 4 + 1 + 48);
    EXPECT_EQ(module_requests::eeprom_write(0, sixty.data(), 60).data[4], 48);
    EXPECT_EQ(module_requests::redp_write(0, sixty.data(), 60).length, 4 + 52);
}

TEST(Module_requests, plain_payloads) {
    EXPECT_EQ(bytes_of(module_requests::ping()), (std::vector<std::uint8_t>{'P', 'I', 'N', 'G'}));
    // Only four PIN digits follow the '@', and a shorter PIN is padded with zeros.
    EXPECT_EQ(bytes_of(module_requests::pin("123456")),
              (std::vector<std::uint8_t>{'@', '1', '2', '3', '4'}));
    EXPECT_EQ(bytes_of(module_requests::pin("12")),
              (std::vector<std::uint8_t>{'@', '1', '2', 0, 0}));
    const std::uint8_t line[3] = {'A', 'T', '\r'};
    EXPECT_EQ(bytes_of(module_requests::basicio('C', line, 3)),
              (std::vector<std::uint8_t>{'C', 'A', 'T', '\r'}));
    std::vector<std::uint8_t> long_line(50, 'x');
    // The type byte counts in the length, as in "CAT\r" above, so 41 means the 50-byte line was
    // cut to 40 bytes.
    EXPECT_EQ(module_requests::basicio('C', long_line.data(), 50).length, 41);
}
