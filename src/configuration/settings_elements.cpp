// General settings elements: texts, numbers, PIN and keys, SYSCTRL, SYSTEM_CONFIG,
// GSM_CONFIG / COM_CONFIG, ALARM_INPUT.
#include "configuration/checked_attributes.h"
#include "configuration/config_attributes.h"
#include "configuration/settings_encoders.h"
#include "framework/log.h"

#include <array>
#include <climits>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace settings {

namespace {

// The length of a text record is a single byte, so 255 characters is the most it can state.
constexpr std::size_t max_text_record = 255;

// A byte field: 0..255, reported otherwise.
std::optional<std::uint8_t> byte_if_present(Teeprom_configurer& image, const Txml_node* element,
                                            const char* name) {
    const auto v = checked::number_if_present(image, element, name, 0, 255);
    if (!v) return std::nullopt;
    return static_cast<std::uint8_t>(*v);
}

// The four PIN bytes: the characters in order, missing ones 0x00.
std::uint32_t pin_value(std::string_view pin) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t c = i < pin.size() ? static_cast<std::uint8_t>(pin[i]) : 0;
        value = (value << 8) | c;
    }
    return value;
}

// Tag, a length byte patched once the content is written, content bytes. The length stays 0
// when the page overflowed on the way.
template <class Content>
void push_patched(Teeprom_configurer& image, std::uint8_t tag, Content&& content) {
    image.push_byte(tag);
    const int length_at = image.write_pos();
    image.push_byte(0);
    content();
    if (!image.overflow())
        image.write_at(length_at, static_cast<std::uint8_t>(image.write_pos() - length_at - 1));
}

// Content bytes of which some may be absent: the content ends after the last present one.
struct Tsparse_content {
    std::array<std::uint8_t, 6> bytes{};
    int count = 0;
    void set(int index, std::uint8_t value) {
        bytes[static_cast<std::size_t>(index)] = value;
        if (index + 1 > count) count = index + 1;
    }
};

// The tag of the text record named by the attribute (keywords without regard to case).
std::uint8_t named_tag(const Txml_node* element, const char* attribute_name,
                       std::span<const std::pair<const char*, std::uint8_t>> names) {
    for (const auto& [keyword, tag] : names) {
        if (config_attr::equals(element, attribute_name, keyword)) return tag;
    }
    return 0x00;
}

constexpr std::array<std::pair<const char*, std::uint8_t>, 8> sms_numbers{{
    {"SMS_NUMBER", 0x01},
    {"SMS_NUMBER_1", 0x61},
    {"SMS_NUMBER_2", 0x62},
    {"SMS_NUMBER_3", 0x63},
    {"SMS_NUMBER_4", 0x64},
    {"SMS_NUMBER_5", 0x65},
    {"SMS_NUMBER_6", 0x66},
    {"SMS_NUMBER_7", 0x67},
}};

constexpr std::array<std::pair<const char*, std::uint8_t>, 6> sms_texts{{
    {"SMS_TEXT_ACQ", 0x03},
    {"SMS_TEXT_EOL", 0x04},
    {"SMS_TEXT_1", 0x71},
    {"SMS_TEXT_2", 0x72},
    {"SMS_TEXT_3", 0x73},
    {"SMS_TEXT_4", 0x74},
}};

} // namespace

void push_record(Teeprom_configurer& image, std::span<const std::uint8_t> record) {
    for (const std::uint8_t b : record)
        image.push_byte(b);
}

// An absent or too-long value writes no record. Otherwise the record is tag, length and the
// characters with no terminator. Example: "AB" gives tag, 2, 0x41, 0x42.
void text_element(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    const char* value = attribute(element, "value");
    if (value == nullptr) return;
    const std::string_view text{value};
    if (!checked::text_fits(image, element, "value", text, max_text_record)) return;
    image.push_byte(tag);
    image.push_byte(static_cast<std::uint8_t>(text.size()));
    for (const char c : text)
        image.push_byte(static_cast<std::uint8_t>(c));
}

void number_element(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    const auto value = checked::word_if_present(image, element, "value");
    if (!value) return;
    image.push_byte(tag);
    image.push_u32(*value);
}

// Unlike number_element, this always writes a record, falling back to the station's default id.
void station_id(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    const auto value = checked::word_if_present(image, element, "value");
    image.push_byte(tag);
    image.push_u32(value.value_or(static_cast<std::uint32_t>(image.default_station_id())));
}

// The record is always written. A rejected value, or a missing value with a default PIN longer
// than 4 characters, leaves pin empty and writes four 0x00 bytes.
void pin_code(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    const char* value = attribute(element, "value");
    std::string_view pin;
    if (value != nullptr) {
        if (checked::text_fits(image, element, "value", value, 4)) pin = value;
    } else if (image.default_pin().size() <= 4) {
        pin = image.default_pin();
    } else {
        image.value_error(element, "value",
                          "absent, and the station's PIN is longer than 4 characters");
    }
    image.push_byte(tag);
    image.push_u32(pin_value(pin));
}

void security_key(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    image.push_byte(tag);
    // A missing key is written as 0.
    image.push_u32(checked::word_if_present(image, element, "value").value_or(0));
}

void sysctrl(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    const auto on = [element](const char* name) {
        return config_attr::equals(element, name, "on");
    };
    std::uint8_t acq = 0;
    if (on("acq_enabled")) acq |= 0x01;
    if (on("acq_automatic")) acq |= 0x02;
    if (on("acq_dump")) acq |= 0x04;
    // flash_store="fast" sets 0x08 and "none" sets 0x40. Any other value leaves both bits clear.
    if (config_attr::equals(element, "flash_store", "fast")) acq |= 0x08;
    if (on("acq_on_ring")) acq |= 0x10;
    if (on("acq_fast_interval")) acq |= 0x20;
    if (config_attr::equals(element, "flash_store", "none")) acq |= 0x40;
    std::uint8_t gsm = 0;
    if (on("gsm_enabled")) gsm |= 0x01;
    if (on("gsm_call")) gsm |= 0x02;
    if (on("gprs")) gsm |= 0x04;
    if (on("gprs_server")) gsm |= 0x08;
    if (on("call_on_ring")) gsm |= 0x10;
    image.push_byte(tag);
    image.push_byte(acq);
    image.push_byte(gsm);
    image.push_byte(static_cast<std::uint8_t>(checked::number(image, element, "address", 0, 255)));
    // The time zone is stored as a two's-complement byte. Example: -2 gives 0xFE.
    image.push_byte(
        static_cast<std::uint8_t>(checked::number(image, element, "time_zone", -128, 127)));
}

void system_config(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    Tsparse_content content;
    // data0 takes precedence. filter is read only when data0 is absent or rejected.
    auto data0 = byte_if_present(image, element, "data0");
    if (!data0) data0 = byte_if_present(image, element, "filter");
    if (data0) content.set(0, *data0);
    static constexpr std::array<const char*, 4> names{"acq_number", "gsm_number",
                                                      "gsm_credit_check", "pulse_polarity"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (const auto v = byte_if_present(image, element, names[i]))
            content.set(static_cast<int>(i) + 1, *v);
    }
    if (const auto v = checked::number_if_present(image, element, "task_b_enable", 0, 1))
        content.set(5, static_cast<std::uint8_t>(*v));
    // Example: only gsm_number=3 gives content 0x00, 0x03, so the length is 2.
    push_patched(image, tag, [&] {
        for (int i = 0; i < content.count; ++i)
            image.push_byte(content.bytes[i]);
    });
}

void gsm_config(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    Tsparse_content content;
    if (config_attr::equals(element, "authentication", "pap")) content.set(0, 1);
    if (config_attr::equals(element, "authentication", "chap")) content.set(0, 2);
    static constexpr std::array<const char*, 4> names{"gsm_number", "dot", "media1", "media2"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (const auto v = byte_if_present(image, element, names[i]))
            content.set(static_cast<int>(i) + 1, *v);
    }
    const auto freq = checked::number_if_present(image, element, "option_freq", 0, 1);
    const auto gain = checked::number_if_present(image, element, "option_gain", 0, 3);
    // Byte 5 packs option_freq in bit 0 and option_gain in bits 1..2. Example: freq 1 and gain 2
    // give 0x05.
    if (freq || gain)
        content.set(
            5, static_cast<std::uint8_t>((freq.value_or(0) & 1) | (gain.value_or(0) & 3) << 1));
    push_patched(image, tag, [&] {
        for (int i = 0; i < content.count; ++i)
            image.push_byte(content.bytes[i]);
    });
}

void alarm_input(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag) {
    // Tags past 0x53 belong to other records: an alarm without an input 0..3 is left out.
    const bool given = attribute(element, "value") != nullptr;
    const auto input = checked::number_if_present(image, element, "value", 0, 3);
    // A present value outside 0..3 writes nothing.
    if (given && !input) return;
    const auto num = [&image, element](const char* name, std::int64_t max = 15,
                                       std::int64_t min = 0) {
        return static_cast<std::int32_t>(checked::number(image, element, name, min, max));
    };
    std::uint8_t unit = 0x00;
    if (config_attr::equals(element, "timeout_unit", "min")) unit = 0x40;
    if (config_attr::equals(element, "timeout_unit", "hour")) unit = 0x80;
    if (config_attr::equals(element, "timeout_unit", "day")) unit = 0xC0;
    std::uint8_t flags = 0;
    // These flags take any 32-bit number; only zero versus nonzero matters.
    if (num("go_fast", INT32_MAX, INT32_MIN) != 0) flags |= 0x01;
    if (num("start_acq", INT32_MAX, INT32_MIN) != 0) flags |= 0x02;
    if (num("start_acq2", INT32_MAX, INT32_MIN) != 0) flags |= 0x04;
    if (num("start_gsm", INT32_MAX, INT32_MIN) != 0) flags |= 0x08;
    const std::array<std::uint8_t, 9> record{
        static_cast<std::uint8_t>(tag + input.value_or(0)),
        7,
        static_cast<std::uint8_t>((15 - (num("polarity") & 0x0F)) << 4 | (num("enable") & 0x0F)),
        static_cast<std::uint8_t>(num("timeout", 63) | unit),
        static_cast<std::uint8_t>((num("start_and") & 0x0F) << 4 | (num("start_or") & 0x0F)),
        static_cast<std::uint8_t>((num("end_and") & 0x0F) << 4 | (num("end_or") & 0x0F)),
        named_tag(element, "second_sms_number", sms_numbers),
        named_tag(element, "sms_text", sms_texts),
        flags,
    };
    push_record(image, record);
}

// The tag argument is unused, because compile_sequence derives the tag from the value attribute.
void acquisition_sequence(Teeprom_configurer& image, Txml_node* element, std::uint8_t) {
    image.compile_sequence(element);
}

} // namespace settings
