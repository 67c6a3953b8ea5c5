/*
 * Holds the probe-health panel's 39 field records and the function that turns one of them into
 * text. Three constexpr helpers build the records, so each row states only what differs.
 * health_text reads a channel field's value by element type and a named field's value by slot from
 * a Tflash_parser_data row, giving "----" when the row or the value is missing.
 */
#include "measurement/health_fields.h"

#include "measurement/xml_parser.h"

#include <cstdio>

namespace {

using S = Thealth_field::Tsource;
using D = Tflash_parser_data;

// Channel values: the real with its decimals, or the integer.
constexpr Thealth_field real(const char* group, const char* name, const char* caption, int type,
                             const char* format) {
    // A real field has integer set to false, so health_text prints slot.value with the given
    // decimals: "%.2f" shows 12.3456 as 12.35.
    return {group, name, caption, S::CHANNEL, type, format, false};
}
constexpr Thealth_field count(const char* group, const char* name, const char* caption, int type) {
    // A counter is printed as an unsigned integer from slot.integer, with "%u".
    return {group, name, caption, S::CHANNEL, type, "%u", true};
}
constexpr Thealth_field named(const char* name, const char* caption, int slot, const char* format) {
    // A named slot in the fluorometer group, printed as a real; the slot numbers come from
    // Tflash_parser_data.
    return {"Fluorometer", name, caption, S::NAMED, slot, format, false};
}

} // namespace

// Row order is display order. The eight off/on fields take consecutive slots from A17_OFF, two per
// element type 17 to 20, off before on. The two volume fields at the end are written out in full
// because named() fixes the group and prints reals. The right-hand part uses "%04u", so 5 shows as
// 0005.
const std::array<Thealth_field, 39> HEALTH_FIELDS{{
    real("Battery", "lb_h160", "Vbat 160 [V] :", 160, "%.2f"),
    count("Relative Pulse Counters", "lb_h168", "Pulse counter 168 :", 168),
    count("Relative Pulse Counters", "lb_h171", "Pulse counter 171 :", 171),
    count("Relative Pulse Counters", "lb_h173", "Pulse counter 173 :", 173),
    count("Relative Pulse Counters", "lb_h175", "Pulse counter 175 :", 175),
    count("Absolute counters", "lb_h166", "Counter 166 :", 166),
    count("Absolute counters", "lb_h167", "Counter 167 :", 167),
    count("Absolute counters", "lb_h172", "Counter 172 :", 172),
    count("Absolute counters", "lb_h174", "Counter 174 :", 174),
    count("Misc.", "lb_h163", "Digital Inputs 163 :", 163),
    real("Environment", "lb_h144", "Temperature 144 [\u00b0C] :", 144, "%.2f"),
    real("Environment", "lb_h154", "Temperature 154 [\u00b0C] :", 154, "%.2f"),
    real("Environment", "lb_h149", "Rel. Humidity 149 [%] :", 149, "%.2f"),
    real("Environment", "lb_h150", "Pressure 150 [mbar] :", 150, "%.2f"),
    real("Environment", "lb_h158", "Conduct. 158 [uS/cm] :", 158, "%.2f"),
    real("Voltage inputs", "lb_h169", "Voltage input 169 [V] :", 169, "%.3f"),
    real("Voltage inputs", "lb_h170", "Voltage input 170 [V] :", 170, "%.3f"),
    real("Voltage inputs", "lb_h176", "Voltage input 176 [V] :", 176, "%.3f"),
    real("Current inputs", "lb_h161", "Current Input 161 [mA] : ", 161, "%.3f"),
    real("Current inputs", "lb_h162", "Current Input 162 [mA] : ", 162, "%.3f"),
    real("Current inputs", "lb_h178", "Current Input 178 [mA] : ", 178, "%.3f"),
    real("Current inputs", "lb_h179", "Current Input 179 [mA] : ", 179, "%.3f"),
    real("Current inputs", "lb_h180", "Current Input 180 [mA] : ", 180, "%.3f"),
    real("Fluorometer", "lb_h145", "Uranine (on-off) 145 [mV] :", 145, "%.1f"),
    real("Fluorometer", "lb_h146", "Rhodamine (on-off) [mV] :", 146, "%.1f"),
    real("Fluorometer", "lb_h147", "Tinopal (on-off) 147 [mV] :", 147, "%.1f"),
    real("Fluorometer", "lb_h148", "Turbidity (on-off) 148 [mV] :", 148, "%.1f"),
    named("lb_a17_off", "Uranine off [mV] :", D::A17_OFF, "%.2f"),
    named("lb_a17_on", "Uranine on [mV] :", D::A17_OFF + 1, "%.2f"),
    named("lb_a18_off", "Rhodamine off [mV] :", D::A17_OFF + 2, "%.2f"),
    named("lb_a18_on", "Rhodamine on [mV] :", D::A17_OFF + 3, "%.2f"),
    named("lb_a19_off", "Tinopal off [mV] :", D::A17_OFF + 4, "%.2f"),
    named("lb_a19_on", "Tinopal on [mV] :", D::A17_OFF + 5, "%.2f"),
    named("lb_a20_off", "Turbidity off [mV] :", D::A17_OFF + 6, "%.2f"),
    named("lb_a20_on", "Turbidity on [mV] :", D::A17_OFF + 7, "%.2f"),
    named("lb_a22_k", "Conductivity m1/m0 :", D::A22_K, "%.3f"),
    named("lb_a22_t", "Conductivity T:", D::A22_K + 1, "%.2f"),
    {"Volume counter", "lb_a48_pre", "Volume 32 - left :", S::NAMED, D::A48_V1_PRE, "%u", true},
    {"Volume counter", "lb_a48_post", "Volume 32 - right :", S::NAMED, D::A48_V1_PRE + 1, "%04u",
     true},
}};

std::string health_text(const Thealth_field& field, const Tflash_parser_data* row) {
    if (!row) return "----";
    // Channel fields are looked up by element type minus 128: battery 160 reads channel 32, and
    // current input 180 reads channel 52.
    const Tvalue_slot slot =
        field.source == S::CHANNEL ? row->channel(field.index - 128) : row->named(field.index);
    if (!slot.valid) return "----";
    // snprintf truncates any text longer than 63 characters.
    char text[64];
    // Cast to unsigned to match the "%u" and "%04u" formats.
    if (field.integer)
        std::snprintf(text, sizeof text, field.format, static_cast<unsigned>(slot.integer));
    else
        std::snprintf(text, sizeof text, field.format, slot.value);
    return text;
}
