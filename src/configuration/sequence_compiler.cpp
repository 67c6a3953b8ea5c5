// Acquisition sequences: ACQUISITION_SEQUENCE and its instructions, in the standard and the
// 32-bit instruction sets.
#include "configuration/checked_attributes.h"
#include "configuration/config_attributes.h"
#include "configuration/eeprom_configurer.h"
#include "configuration/record_tags.h"
#include "framework/log.h"

#include <array>
#include <cmath>
#include <string_view>

namespace {

// Marks the instruction set an instruction belongs to. An instruction marked both is compiled
// under either active set.
enum class Tset { standard, set32, both };

std::uint8_t low8(std::int32_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// "var0".."var3" (without regard to case); anything else is variable 0.
std::uint8_t variable(const Txml_node* element, const char* name) {
    static constexpr std::array<const char*, 4> names{"var0", "var1", "var2", "var3"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (config_attr::equals(element, name, names[i])) return static_cast<std::uint8_t>(i);
    }
    return 0;
}

bool compare_lt(const Txml_node* element) {
    return config_attr::equals(element, "compare", "lt");
}

// Headers whose acquisition yields a counter: their threshold is an unsigned integer.
bool integer_threshold_header(std::int32_t header) {
    switch (header) {
    case 0x23:
    case 0x26:
    case 0x27:
    case 0x28:
    case 0x2B:
    case 0x2C:
    case 0x2D:
    case 0x2E:
    case 0x2F:
        return true;
    default:
        return false;
    }
}

// A keyword of the attribute, or the attribute read as a number 0..max.
template <std::size_t N>
std::int32_t keyword_or_number(Teeprom_configurer& image, const Txml_node* element,
                               const char* name, std::int32_t max,
                               const std::array<std::pair<const char*, std::int32_t>, N>& words) {
    // Keywords are tried first, so a keyword always wins over a numeric reading of the same
    // attribute.
    for (const auto& [word, value] : words) {
        if (config_attr::equals(element, name, word)) return value;
    }
    return static_cast<std::int32_t>(checked::number(image, element, name, 0, max));
}

// Real times ten, truncated toward zero (values beyond any byte give 0).
std::uint8_t tenths(double value) {
    // Example: 2.57 becomes 25.7 and truncates to 25. For -1.3, -13 masked with 0xFF gives 243.
    const double scaled = std::trunc(value * 10.0);
    // This guards the cast to int64, which is undefined for NaN, infinities and very large
    // doubles.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 1e15) return 0;
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(scaled) & 0xFF);
}

} // namespace

// The record is laid out as tag, length byte, instruction bytes and a closing 0x00. The length
// counts every byte after the length byte, including the 0x00. Example: tag at 10, length at 11,
// instructions at 12..14 and 0x00 at 15 leave write_pos_ at 16, so the length is 16-11-1 = 4.
void Teeprom_configurer::compile_sequence(Txml_node* element) {
    // A tag outside 0x08..0x0A would break the page's record chain: the sequence is left out.
    const auto number = checked::number_if_present(*this, element, "value", 0, 2);
    // A present value outside 0..2 writes nothing. An absent value gives sequence 0.
    if (!number && attribute(element, "value") != nullptr) return;

    push_byte(static_cast<std::uint8_t>(TAG_SEQUENCE_0 + number.value_or(0)));
    const int length_at = write_pos_;
    push_byte(0);
    compile_block(element);
    push_byte(0x00);
    // After an overflow the length byte stays 0.
    if (overflow_ == 0) write_at(length_at, static_cast<std::uint8_t>(write_pos_ - length_at - 1));
}

// Returns 1 when every child compiled or there were no children. Returns 0 at the first unknown
// child, which is reported and stops the loop. The loop also stops once the page is full.
int Teeprom_configurer::compile_block(Txml_node* element) {
    int result = 1;
    for (Txml_node* child = first_child_element(element);
         child != nullptr && write_pos_ < page_capacity() && result != 0;
         child = next_sibling_element(child)) {
        result = compile_instruction(child);
        if (result == 0) unknown_element(child);
    }
    return result;
}

// Element names are compared with case. A name that is unknown, or that belongs to the inactive
// instruction set, writes nothing and returns 0. LOOP and TEST_CONDITION return the result of
// their nested block.
int Teeprom_configurer::compile_instruction(Txml_node* element) {
    const char* raw_name = element_name(element);
    if (raw_name == nullptr) return 0;
    const std::string_view name{raw_name};
    const bool standard = instruction_set_ == INSTRUCTION_SET_STANDARD;
    const bool set32 = instruction_set_ == INSTRUCTION_SET_32;
    const auto in = [&](Tset set) {
        return set == Tset::both || (set == Tset::standard ? standard : set32);
    };
    // A field of the instruction: 0..max, reported otherwise.
    const auto num = [this, element](const char* attr, std::int32_t max) {
        return static_cast<std::int32_t>(checked::number(*this, element, attr, 0, max));
    };
    const auto and_or = [&] {
        push_byte(static_cast<std::uint8_t>(num("and", 255)));
        push_byte(static_cast<std::uint8_t>(num("or", 255)));
    };
    // The threshold of ACQ and ACQ32: an integer for counter headers, a single otherwise.
    const auto acq_threshold = [&](std::uint8_t opcode, std::uint8_t channel_byte) {
        const std::int32_t header = num("header", 0x3F);
        const bool integer = integer_threshold_header(header);
        std::optional<double> threshold;
        if (!integer) {
            threshold = checked::real_if_present(*this, element, "threshold");
        } else if (const auto count = checked::number_if_present(*this, element, "threshold", 0,
                                                                 checked::U32_MAX)) {
            threshold = static_cast<double>(*count);
        }
        std::uint8_t flags = static_cast<std::uint8_t>(header);
        if (threshold) flags |= 0x80;
        if (compare_lt(element)) flags |= 0x40;
        push_byte(opcode);
        push_byte(flags);
        push_byte(channel_byte);
        // Without a threshold the instruction is just opcode, flags and channel byte.
        if (!threshold) return;
        push_u32(integer ? static_cast<std::uint32_t>(*threshold)
                         : config_attr::single_bits(*threshold));
    };
    const auto single_threshold = [&](std::uint8_t opcode, std::uint8_t flags) {
        const auto threshold = checked::real_if_present(*this, element, "threshold");
        if (threshold) flags |= 0x80;
        if (compare_lt(element)) flags |= 0x40;
        push_byte(opcode);
        push_byte(flags);
        if (threshold) push_u32(config_attr::single_bits(*threshold));
    };
    // Bit operations on a variable: opcode + 1 for bits 16..31.
    const auto var_bits = [&](std::uint8_t opcode, const char* count_attr) {
        const std::int32_t bits = num(count_attr, 31);
        push_byte(static_cast<std::uint8_t>(bits >= 16 ? opcode + 1 : opcode));
        push_byte(static_cast<std::uint8_t>((bits & 0x0F) << 4 | variable(element, "var")));
    };
    // The named attribute is preferred; value is the fallback. Both have the same range.
    const auto timed = [&](const char* attr, std::int32_t max) {
        if (attribute(element, attr) != nullptr) return num(attr, max);
        return num("value", max);
    };

    if (name == "ACQ" && in(Tset::standard)) {
        // Example: port 3, timeout 2 and channel 5 give opcode 0xD3 and channel byte 0x25.
        acq_threshold(static_cast<std::uint8_t>(0xD0 | num("port", 15)),
                      static_cast<std::uint8_t>(num("timeout", 15) << 4 | num("channel", 15)));
        return 1;
    }
    if (name == "ACQ32" && in(Tset::set32)) {
        // Module is 0..63. Its bits 0..4 go into the opcode and its bit 5 becomes bit 7 of the
        // channel byte. Example: module 33 with channel 4 gives 0x41 and 0x84.
        const std::int32_t module = num("module", 0x3F);
        acq_threshold(
            static_cast<std::uint8_t>(0x40 | (module & 0x1F)),
            static_cast<std::uint8_t>(num("channel", 0x7F) | ((module & 0x20) ? 0x80 : 0)));
        return 1;
    }
    if (name == "LOOP" && in(Tset::both)) {
        // The counter is written high byte first between 0x05 and the body, and 0x06 closes the
        // loop. Example: 300 gives 0x01 0x2C.
        const auto counter =
            static_cast<std::int32_t>(checked::number(*this, element, "counter", 0, 0xFFFF, 1));
        push_byte(0x05);
        push_byte(static_cast<std::uint8_t>(counter >> 8));
        push_byte(low8(counter));
        const int result = compile_block(element);
        push_byte(0x06);
        return result;
    }
    if (name == "TEST_CONDITION" && in(Tset::standard)) return compile_test_condition(element);
    if (name == "SIMPLE_SENSOR_1" && in(Tset::standard)) {
        push_byte(0x01);
        push_byte(static_cast<std::uint8_t>(num("channel_map", 255)));
        return 1;
    }
    if (name == "SIMPLE_SENSOR_2" && in(Tset::standard)) {
        push_byte(0x02);
        push_byte(static_cast<std::uint8_t>(num("channel_map", 255)));
        return 1;
    }
    if (name == "CONDITIONAL_SMS" && in(Tset::both)) {
        push_byte(0x81);
        return 1;
    }
    if (name == "CONDITIONAL_ACTION" && in(Tset::standard)) {
        const std::int32_t port = num("port", 15);
        // Ports 0..7 use base 0x08 and ports 8..15 use base 0x48, both with the port's low three
        // bits. Example: port 10 gives 0x4A.
        push_byte(static_cast<std::uint8_t>((port < 8 ? 0x08 : 0x48) | (port & 7)));
        and_or();
        return 1;
    }
    if (name == "ACTION" && in(Tset::standard)) {
        push_byte(static_cast<std::uint8_t>(0x10 | num("port", 15)));
        and_or();
        return 1;
    }
    if (name == "ACQ_VBAT" && in(Tset::standard)) {
        push_byte(static_cast<std::uint8_t>(0x82 | num("channel", 1)));
        const double threshold = checked::real_if_present(*this, element, "threshold").value_or(0);
        // One byte of tenths, read by the station either way round.
        const double scaled = std::trunc(threshold * 10.0);
        // Out of range is reported, but the byte is still written from the truncated tenths.
        if (scaled < -128 || scaled > 255)
            value_error(element, "threshold", "not from -12.8 to 25.5");
        push_byte(tenths(threshold));
        return 1;
    }
    if (name == "ACTION32" && in(Tset::set32)) {
        push_byte(static_cast<std::uint8_t>(0x60 | num("module", 15)));
        and_or();
        return 1;
    }
    if (name == "CONFIG32" && in(Tset::set32)) {
        // The first present attribute wins, in the order value_int, value, value_float. With none
        // of them the value is 0.
        std::uint32_t value = 0;
        if (attribute(element, "value_int") != nullptr) {
            value = checked::word_if_present(*this, element, "value_int").value_or(0);
        } else if (attribute(element, "value") != nullptr) {
            value = checked::word_if_present(*this, element, "value").value_or(0);
        } else if (const auto f = checked::real_if_present(*this, element, "value_float")) {
            value = config_attr::single_bits(*f);
        }
        push_byte(static_cast<std::uint8_t>(0xC0 | num("module", 0x3F)));
        push_byte(static_cast<std::uint8_t>(num("parameter_number", 255)));
        push_u32(value);
        return 1;
    }
    if (name == "NOP" && in(Tset::standard)) {
        push_byte(0x84);
        return 1;
    }
    if (name == "PROBES_POWER" && in(Tset::standard)) {
        push_byte(static_cast<std::uint8_t>(0x90 | num("state", 15)));
        return 1;
    }
    if (name == "WAIT" && in(Tset::both)) {
        // The timeout 0..31 fills the low five bits beside 0xA0.
        push_byte(static_cast<std::uint8_t>(0xA0 | timed("timeout", 31)));
        return 1;
    }
    if (name == "TIMEOUT" && in(Tset::set32)) {
        // The timeout 0..15 fills the low nibble beside 0x10. read_sequence_timeout reads it back
        // from the first such instruction.
        push_byte(static_cast<std::uint8_t>(0x10 | timed("timeout", 15)));
        return 1;
    }
    if (name == "EXEC" && in(Tset::both)) {
        static constexpr std::array<std::pair<const char*, std::int32_t>, 6> codes{{
            {"always", 1},
            {"threshold_passed", 2},
            {"threshold_not_passed", 3},
            {"cntlast", 16},
            {"cntfirst", 17},
            {"cntsecond", 18},
        }};
        // Example: v="cntfirst" gives 0x20|17 = 0x31, and v="5" gives 0x25.
        push_byte(
            static_cast<std::uint8_t>(0x20 | keyword_or_number(*this, element, "v", 31, codes)));
        return 1;
    }
    if (name == "ACQ_STORE" && in(Tset::both)) {
        static constexpr std::array<std::pair<const char*, std::int32_t>, 2> modes{{
            {"all", 1},
            {"fast_mode", 2},
        }};
        // Example: v="fast_mode" gives 0x8A.
        push_byte(
            static_cast<std::uint8_t>(0x88 | keyword_or_number(*this, element, "v", 3, modes)));
        return 1;
    }
    if (name == "ACQ_FLUO" && in(Tset::standard)) {
        // The flags byte carries the channel in bits 0..3 and the type in bits 4..5.
        // single_threshold then adds 0x80 and 0x40.
        single_threshold(static_cast<std::uint8_t>(0xC0 | num("port", 7)),
                         static_cast<std::uint8_t>(num("channel", 15) | num("type", 3) << 4));
        return 1;
    }
    if (name == "ACQ_INSTRUMENT" && in(Tset::standard)) {
        // Here the channel takes bits 0..1 and the type bits 2..5.
        single_threshold(static_cast<std::uint8_t>(0xD8 | num("port", 7)),
                         static_cast<std::uint8_t>(num("channel", 3) | num("type", 15) << 2));
        return 1;
    }
    if (name == "VAR_WAIT" && in(Tset::standard)) {
        // Bit 0x80 selects minutes. The low bits name the variable that holds the duration.
        const std::uint8_t minutes = config_attr::equals(element, "unit", "min") ? 0x80 : 0x00;
        push_byte(0x60);
        push_byte(static_cast<std::uint8_t>(minutes | variable(element, "duration")));
        return 1;
    }
    if (name == "VAR_BIT_TEST" && in(Tset::standard)) {
        var_bits(0x76, "bit");
        return 1;
    }
    if (name == "VAR_BIT_CLEAR" && in(Tset::standard)) {
        var_bits(0x78, "bit");
        return 1;
    }
    if (name == "VAR_BIT_SET" && in(Tset::standard)) {
        var_bits(0x7A, "bit");
        return 1;
    }
    if (name == "VAR_SHIFT_RIGHT" && in(Tset::standard)) {
        var_bits(0x7C, "nbr");
        return 1;
    }
    if (name == "VAR_COPY" && in(Tset::standard)) {
        push_byte(0x7E);
        // Destination in the high nibble, source in the low one. Example: dest var2 and src var1
        // give 0x21.
        push_byte(
            static_cast<std::uint8_t>(variable(element, "dest") << 4 | variable(element, "src")));
        return 1;
    }
    return 0;
}

// The layout is opcode, T, then-part, and, once an ELSE_BLOCK is met, 0x6E, E and the else-part.
// An unknown condition writes nothing and returns 0, so compile_block reports the element.
int Teeprom_configurer::compile_test_condition(Txml_node* element) {
    std::uint8_t opcode = 0;
    if (config_attr::equals(element, "condition", "z=1")) {
        opcode = 0x68;
    } else if (config_attr::equals(element, "condition", "z=0")) {
        opcode = 0x6A;
    } else {
        return 0;
    }
    push_byte(opcode);
    // Skip lengths of the then-part (T) and, once an ELSE_BLOCK is met, of the else-part (E).
    // They are written even after an overflow: write_at refuses offsets past the capacity.
    const int then_at = write_pos_;
    push_byte(0);
    int else_at = -1;
    int result = 1;
    for (Txml_node* child = first_child_element(element);
         child != nullptr && write_pos_ < page_capacity() && result != 0;
         child = next_sibling_element(child)) {
        if (is_element(child, "ELSE_BLOCK")) {
            // Only the first ELSE_BLOCK inserts 0x6E and fixes T. Later ones extend the same
            // else-part.
            if (else_at < 0) {
                push_byte(0x6E);
                else_at = write_pos_;
                push_byte(0);
                // T spans the then-part plus the 0x6E and E bytes. Example: a three-byte then-part
                // gives T = 5, which lands on the first else byte.
                write_at(then_at, static_cast<std::uint8_t>(write_pos_ - then_at - 1));
            }
            result = compile_block(child);
            write_at(else_at, static_cast<std::uint8_t>(write_pos_ - else_at - 1));
        } else {
            result = compile_instruction(child);
            if (result == 0) unknown_element(child);
        }
    }
    // Without an ELSE_BLOCK, T covers every byte written after it.
    if (else_at < 0) write_at(then_at, static_cast<std::uint8_t>(write_pos_ - then_at - 1));
    return result;
}
