// Why an operation failed, as data: a kind that programs test and print as a stable name, the
// text that says what happened and the advice that says what to do. It travels from the
// transport through the line resource and the controller to every client, unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class Tfailure_kind : std::uint8_t {
    none,
    no_such_device,
    permission_denied,
    busy,
    not_a_terminal,
    line_settings,
    connection_refused,
    host_not_found,
    timed_out,
    authentication_refused,
    pin_too_long,
    line_dropped,
    other,
};

struct Tfailure {
    Tfailure_kind kind = Tfailure_kind::none;
    // What happened, one line ("" for none).
    std::string text;
    // What the operator can do about it ("" when there is nothing to add).
    std::string advice;

    bool failed() const { return kind != Tfailure_kind::none; }
    void clear() { *this = Tfailure{}; }
};

inline bool operator==(const Tfailure& a, const Tfailure& b) {
    return a.kind == b.kind && a.text == b.text && a.advice == b.advice;
}

// The stable name of a kind ("no_such_device", ...), the same in text and JSON output.
const char* failure_name(Tfailure_kind kind);
// "text" or "text; advice".
std::string failure_text(const Tfailure& failure);
// {"reason":"busy","text":"...","advice":"..."}
std::string failure_json(const Tfailure& failure);
