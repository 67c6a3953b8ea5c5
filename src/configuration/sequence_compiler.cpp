// Acquisition sequences: ACQUISITION_SEQUENCE and its instructions, in the standard and the
// 32-bit instruction sets.
#include "configuration/config_attributes.h"
#include "configuration/eeprom_configurer.h"
#include "configuration/record_tags.h"
#include "framework/log.h"

#include <array>
#include <cmath>
#include <string_view>

namespace {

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

// A keyword of the attribute, or the attribute read as a number.
template <std::size_t N>
std::int32_t keyword_or_number(const Txml_node* element, const char* name,
                               const std::array<std::pair<const char*, std::int32_t>, N>& words) {
    for (const auto& [word, value] : words) {
        if (config_attr::equals(element, name, word)) return value;
    }
    return config_attr::int_value(element, name);
}

// Real times ten, truncated toward zero (values beyond any byte give 0).
std::uint8_t tenths(double value) {
    const double scaled = std::trunc(value * 10.0);
    if (!std::isfinite(scaled) || std::fabs(scaled) > 1e15) return 0;
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(scaled) & 0xFF);
}

} // namespace

void Teeprom_configurer::compile_sequence(Txml_node* element) {
    const std::int32_t number = config_attr::int_value(element, "value");
    if (number < 0 || number > 2) {
        // A tag outside 0x08..0x0A would break the page's record chain: the sequence is left out.
        log_printf("ERROR : Erroneous acquisition sequence number %d", number);
        return;
    }
    push_byte(static_cast<std::uint8_t>(TAG_SEQUENCE_0 + number));
    const int length_at = write_pos_;
    push_byte(0);
    compile_block(element);
    push_byte(0x00);
    if (overflow_ == 0) write_at(length_at, static_cast<std::uint8_t>(write_pos_ - length_at - 1));
}

int Teeprom_configurer::compile_block(Txml_node* element) {
    int result = 1;
    for (Txml_node* child = first_child_element(element);
         child != nullptr && write_pos_ < page_capacity() && result != 0;
         child = next_sibling_element(child)) {
        result = compile_instruction(child);
        if (result == 0)
            log_printf("ERROR : Teeprom_configurer, unknown element \"%s\"", element_name(child));
    }
    return result;
}

int Teeprom_configurer::compile_instruction(Txml_node* element) {
    const char* raw_name = element_name(element);
    if (raw_name == nullptr) return 0;
    const std::string_view name{raw_name};
    const bool standard = instruction_set_ == INSTRUCTION_SET_STANDARD;
    const bool set32 = instruction_set_ == INSTRUCTION_SET_32;
    const auto in = [&](Tset set) {
        return set == Tset::both || (set == Tset::standard ? standard : set32);
    };
    const auto num = [element](const char* attr) { return config_attr::int_value(element, attr); };
    const auto and_or = [&] {
        push_byte(low8(num("and")));
        push_byte(low8(num("or")));
    };
    // The threshold of ACQ and ACQ32: an integer for counter headers, a single otherwise.
    const auto acq_threshold = [&](std::uint8_t opcode, std::uint8_t channel_byte) {
        const std::int32_t header = num("header");
        const auto threshold = config_attr::double_if_present(element, "threshold");
        std::uint8_t flags = static_cast<std::uint8_t>(header & 0x3F);
        if (threshold) flags |= 0x80;
        if (compare_lt(element)) flags |= 0x40;
        push_byte(opcode);
        push_byte(flags);
        push_byte(channel_byte);
        if (!threshold) return;
        if (integer_threshold_header(header))
            push_u32(config_attr::uint_value(element, "threshold"));
        else
            push_u32(config_attr::single_bits(*threshold));
    };
    const auto single_threshold = [&](std::uint8_t opcode, std::uint8_t flags) {
        const auto threshold = config_attr::double_if_present(element, "threshold");
        if (threshold) flags |= 0x80;
        if (compare_lt(element)) flags |= 0x40;
        push_byte(opcode);
        push_byte(flags);
        if (threshold) push_u32(config_attr::single_bits(*threshold));
    };
    // Bit operations on a variable: opcode + 1 for bits 16..31.
    const auto var_bits = [&](std::uint8_t opcode, const char* count_attr) {
        const std::int32_t bits = num(count_attr) & 0x1F;
        push_byte(static_cast<std::uint8_t>(bits >= 16 ? opcode + 1 : opcode));
        push_byte(static_cast<std::uint8_t>((bits & 0x0F) << 4 | variable(element, "var")));
    };
    const auto timed = [&](const char* attr) {
        const auto t = config_attr::int_if_present(element, attr);
        return t ? *t : num("value");
    };

    if (name == "ACQ" && in(Tset::standard)) {
        acq_threshold(
            static_cast<std::uint8_t>(0xD0 | (num("port") & 0x0F)),
            static_cast<std::uint8_t>((num("timeout") & 0x0F) << 4 | (num("channel") & 0x0F)));
        return 1;
    }
    if (name == "ACQ32" && in(Tset::set32)) {
        const std::int32_t module = num("module");
        acq_threshold(
            static_cast<std::uint8_t>(0x40 | (module & 0x1F)),
            static_cast<std::uint8_t>((num("channel") & 0x7F) | ((module & 0x20) ? 0x80 : 0)));
        return 1;
    }
    if (name == "LOOP" && in(Tset::both)) {
        const std::int32_t counter = config_attr::int_value(element, "counter", 1);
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
        push_byte(low8(num("channel_map")));
        return 1;
    }
    if (name == "SIMPLE_SENSOR_2" && in(Tset::standard)) {
        push_byte(0x02);
        push_byte(low8(num("channel_map")));
        return 1;
    }
    if (name == "CONDITIONAL_SMS" && in(Tset::both)) {
        push_byte(0x81);
        return 1;
    }
    if (name == "CONDITIONAL_ACTION" && in(Tset::standard)) {
        const std::int32_t port = num("port") & 0x0F;
        push_byte(static_cast<std::uint8_t>((port < 8 ? 0x08 : 0x48) | (port & 7)));
        and_or();
        return 1;
    }
    if (name == "ACTION" && in(Tset::standard)) {
        push_byte(static_cast<std::uint8_t>(0x10 | (num("port") & 0x0F)));
        and_or();
        return 1;
    }
    if (name == "ACQ_VBAT" && in(Tset::standard)) {
        push_byte(static_cast<std::uint8_t>(0x82 | (num("channel") & 1)));
        push_byte(tenths(config_attr::double_value(element, "threshold")));
        return 1;
    }
    if (name == "ACTION32" && in(Tset::set32)) {
        const std::int32_t module = num("module");
        if (module > 15) log_printf("WARNING : !!!! module >15 for ACTION32, NOT ALLOWED ");
        push_byte(static_cast<std::uint8_t>(0x60 | (module & 0x0F)));
        and_or();
        return 1;
    }
    if (name == "CONFIG32" && in(Tset::set32)) {
        std::uint32_t value = 0;
        if (const auto v = config_attr::uint_if_present(element, "value_int")) {
            value = *v;
        } else if (const auto v2 = config_attr::uint_if_present(element, "value")) {
            value = *v2;
        } else if (const auto f = config_attr::double_if_present(element, "value_float")) {
            value = config_attr::single_bits(*f);
        }
        push_byte(static_cast<std::uint8_t>(0xC0 | (num("module") & 0x3F)));
        push_byte(low8(num("parameter_number")));
        push_u32(value);
        return 1;
    }
    if (name == "NOP" && in(Tset::standard)) {
        push_byte(0x84);
        return 1;
    }
    if (name == "PROBES_POWER" && in(Tset::standard)) {
        push_byte(static_cast<std::uint8_t>(0x90 | (num("state") & 0x0F)));
        return 1;
    }
    if (name == "WAIT" && in(Tset::both)) {
        push_byte(static_cast<std::uint8_t>(0xA0 | (timed("timeout") & 0x1F)));
        return 1;
    }
    if (name == "TIMEOUT" && in(Tset::set32)) {
        push_byte(static_cast<std::uint8_t>(0x10 | (timed("timeout") & 0x0F)));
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
        push_byte(
            static_cast<std::uint8_t>(0x20 | (keyword_or_number(element, "v", codes) & 0x1F)));
        return 1;
    }
    if (name == "ACQ_STORE" && in(Tset::both)) {
        static constexpr std::array<std::pair<const char*, std::int32_t>, 2> modes{{
            {"all", 1},
            {"fast_mode", 2},
        }};
        push_byte(static_cast<std::uint8_t>(0x88 | (keyword_or_number(element, "v", modes) & 3)));
        return 1;
    }
    if (name == "ACQ_FLUO" && in(Tset::standard)) {
        single_threshold(
            static_cast<std::uint8_t>(0xC0 | (num("port") & 7)),
            static_cast<std::uint8_t>((num("channel") & 0x0F) | (num("type") & 3) << 4));
        return 1;
    }
    if (name == "ACQ_INSTRUMENT" && in(Tset::standard)) {
        single_threshold(
            static_cast<std::uint8_t>(0xD8 | (num("port") & 7)),
            static_cast<std::uint8_t>((num("channel") & 3) | (num("type") & 0x0F) << 2));
        return 1;
    }
    if (name == "VAR_WAIT" && in(Tset::standard)) {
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
        push_byte(
            static_cast<std::uint8_t>(variable(element, "dest") << 4 | variable(element, "src")));
        return 1;
    }
    return 0;
}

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
            if (else_at < 0) {
                push_byte(0x6E);
                else_at = write_pos_;
                push_byte(0);
                write_at(then_at, static_cast<std::uint8_t>(write_pos_ - then_at - 1));
            }
            result = compile_block(child);
            write_at(else_at, static_cast<std::uint8_t>(write_pos_ - else_at - 1));
        } else {
            result = compile_instruction(child);
        }
    }
    if (else_at < 0) write_at(then_at, static_cast<std::uint8_t>(write_pos_ - then_at - 1));
    return result;
}
