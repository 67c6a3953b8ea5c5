#include "framework/host_port.h"

bool split_host_port(std::string_view text, Thost_port& out) {
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == ':') {
            out.host = std::string(text.substr(1, close - 1));
            out.port = std::string(text.substr(close + 2));
            return true;
        }
    }
    const auto colon = text.find(':');
    out.host = std::string(text.substr(0, colon));
    out.port =
        colon == std::string_view::npos ? std::string() : std::string(text.substr(colon + 1));
    return colon != std::string_view::npos && !text.starts_with('[');
}
