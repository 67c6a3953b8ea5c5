/*
 * Reads a TCP endpoint text into host and port, then resolves it to numeric address and port
 * pairs. split_host_port tries the bracketed IPv6 form first and otherwise splits at the first
 * colon. resolved_endpoints asks the resolver for stream addresses of any family. It then writes
 * each result back in numeric form, folds IPv4-mapped IPv6 addresses to plain IPv4 and drops
 * repeats.
 */
#include "framework/host_port.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>

bool split_host_port(std::string_view text, Thost_port& out) {
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        // "[::1]:80" closes at 4 with ":" at 5, giving host "::1" and port "80"; "[::1]" or
        // "[::1]x" fall through to the colon rule below.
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
    // A text that starts with "[" and gets here failed the bracket form, so it is refused even
    // when it has a colon; host and port still hold the split at the first colon.
    return colon != std::string_view::npos && !text.starts_with('[');
}

std::vector<std::string> resolved_endpoints(std::string_view text) {
    Thost_port endpoint;
    if (!split_host_port(text, endpoint)) return {};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found) != 0) return {};
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
    std::vector<std::string> pairs;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        sockaddr_storage address{};
        socklen_t size = a->ai_addrlen;
        // The copy into a sockaddr_storage lets the mapped case below rewrite the address in
        // place.
        std::memcpy(&address, a->ai_addr, std::min<std::size_t>(size, sizeof address));
        if (a->ai_family == AF_INET6) {
            const auto& six = reinterpret_cast<const sockaddr_in6&>(address);
            if (IN6_IS_ADDR_V4MAPPED(&six.sin6_addr)) {
                sockaddr_in four{};
                four.sin_family = AF_INET;
                four.sin_port = six.sin6_port;
                std::memcpy(&four.sin_addr, &six.sin6_addr.s6_addr[12], 4);
                address = {};
                std::memcpy(&address, &four, sizeof four);
                size = sizeof four;
            }
        }
        char host[NI_MAXHOST], service[NI_MAXSERV];
        if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), size, host, sizeof host,
                          service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
            continue;
        std::string pair = std::string(host) + " " + service;
        // Equal pairs, such as a mapped and a plain spelling of one address, are kept once, in
        // first-seen order.
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end())
            pairs.push_back(std::move(pair));
    }
    return pairs;
}
