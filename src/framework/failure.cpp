/*
 * Turns a Tfailure into its stable kind name, its one-line text with any advice added, and a JSON
 * object, so that text and JSON reports name a failure the same way.
 */
#include "framework/failure.h"

#include "framework/json_text.h"

#include <array>

const char* failure_name(Tfailure_kind kind) {
    static constexpr std::array<const char*, 13> names{
        "none",           "no_such_device",         "permission_denied",  "busy",
        "not_a_terminal", "line_settings",          "connection_refused", "host_not_found",
        "timed_out",      "authentication_refused", "pin_too_long",       "line_dropped",
        "other"};
    const auto index = static_cast<std::size_t>(kind);
    // A value past the end of the table reads as "other" instead of indexing beyond the array.
    return index < names.size() ? names[index] : "other";
}

std::string failure_text(const Tfailure& failure) {
    if (failure.advice.empty()) return failure.text;
    return failure.text + "; " + failure.advice;
}

std::string failure_json(const Tfailure& failure) {
    return "{\"reason\":" + json_string(failure_name(failure.kind)) +
           ",\"text\":" + json_string(failure.text) + ",\"advice\":" + json_string(failure.advice) +
           "}";
}
