// The one reading of a TCP endpoint text: "HOST:PORT", or "[ADDRESS]:PORT" for an IPv6 address
// (whose own colons would otherwise be taken for the separator).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Thost_port {
    std::string host; // without the brackets
    std::string port; // as written
};

// Splits at the first ":" (after the closing bracket for the bracketed form). False when there
// is no ":" or a bracket is not closed or not followed by ":"; host and port are then the text
// before and after the first ":" as far as there is one.
bool split_host_port(std::string_view text, Thost_port& out);

// The numeric "ADDRESS PORT" pairs a "HOST:PORT" text resolves to for TCP, an IPv4-mapped IPv6
// address as its IPv4 address, so that every spelling of one endpoint gives the same pairs.
// Empty when it does not resolve.
std::vector<std::string> resolved_endpoints(std::string_view text);
