// The station's side of one CCP protocol: acknowledges sequence initialisations, answers each
// new request once and a retransmitted one with the same answer, announces configured answers
// as pending and repeats the late answer until the PC acknowledges it, and hands out answers in
// parts on CCP_NEXT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

struct Tccp_reply {
    std::uint8_t status = 240; // CCP_STATUS_OK or CCP_STATUS_FAIL
    std::vector<std::uint8_t> data;
};

struct Tccp_packet {
    std::uint8_t type = 0;
    std::uint8_t seq = 0;
    std::vector<std::uint8_t> data;
};

struct Tccp_server_config {
    std::map<std::uint8_t, std::uint32_t> pending_ms; // command code -> delay of the final answer
    std::uint32_t late_repeat_ms = 1000;
    std::uint32_t late_repeats = 5;
    std::set<std::uint8_t> multipart;
    std::size_t part_size = 8;
};

class Tccp_server {
public:
    using Thandler =
        std::function<Tccp_reply(std::uint8_t type, const std::uint8_t* data, std::size_t n)>;
    using Tsender = std::function<void(const Tccp_packet&)>;

    Tccp_server(Thandler handler, Tsender sender, Tccp_server_config config = {});

    // One received CCP packet (type below 240: a request; 1: sequence initialisation).
    void on_packet(const Tccp_packet& packet, std::uint64_t now_ms);
    // Sends late answers that are due.
    void poll(std::uint64_t now_ms);
    std::optional<std::uint64_t> next_deadline() const;
    // A new session: nothing initialised, nothing outstanding.
    void reset();

    bool initialised() const { return is_initialised; }
    std::uint8_t last_sequence() const { return last_seq; }
    bool late_answer_outstanding() const { return late.has_value(); }
    unsigned requests_handled() const { return handled; }

private:
    void send(const Tccp_packet& packet);

    Thandler handler;
    Tsender sender;
    Tccp_server_config config;

    bool is_initialised = false;
    std::uint8_t last_seq = 0;
    std::optional<Tccp_packet> cached; // what a repeated request or NEXT gets again
    std::vector<std::vector<std::uint8_t>> parts_left;
    std::uint8_t parts_status = 240;
    unsigned handled = 0;

    struct Tlate {
        Tccp_packet final_answer;
        std::uint64_t due_ms = 0;
        bool sent = false;
        std::uint32_t copies = 0;
    };
    std::optional<Tlate> late;
};
