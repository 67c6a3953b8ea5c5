#include "archive/sql_connection.h"

bool is_server_location(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string shown_location(std::string_view location) {
    if (!is_server_location(location)) return std::string(location);
    // scheme://user:password@host...: the password is never shown.
    const auto scheme_end = location.find("://") + 3;
    const auto at = location.find('@', scheme_end);
    const auto colon = location.find(':', scheme_end);
    std::string shown(location);
    if (at != std::string_view::npos && colon != std::string_view::npos && colon < at)
        shown.replace(colon + 1, at - colon - 1, "***");
    // password=... given as a query parameter.
    if (const auto p = shown.find("password="); p != std::string::npos) {
        const auto end = shown.find('&', p);
        shown.replace(p + 9, end == std::string::npos ? std::string::npos : end - p - 9, "***");
    }
    return shown;
}
