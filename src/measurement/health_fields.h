// The probe-health panel: one record per field, in the order it is shown, for the main window,
// the console and lumenoctl's report alike.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class Tflash_parser_data;

struct Thealth_field {
    enum class Tsource : std::uint8_t {
        CHANNEL, // index: the element type of a channel value
        NAMED,   // index: the slot of a named value (Tflash_parser_data::A17_OFF ...)
    };
    const char* group;
    const char* name; // the main window's objectName of the value
    const char* caption;
    Tsource source;
    int index;
    // printf format of the real value, or of the integer ("%u", "%04u") when integer is set.
    const char* format;
    bool integer;
};

extern const std::array<Thealth_field, 39> HEALTH_FIELDS;

// The field's text for a health record: "----" when the record or the value is absent.
std::string health_text(const Thealth_field& field, const Tflash_parser_data* row);
