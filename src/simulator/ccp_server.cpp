/*
 * Serves the station's side of the request/answer exchange over a handler and a sender callback.
 * on_packet handles sequence setup, acknowledgements, part requests and new requests. send records
 * every outgoing packet in cached so that a repeated request or repeated NEXT gets the same bytes
 * again. A late answer waits in late until poll sends it at its due time, repeating it until it is
 * acknowledged or the copy limit is reached. Parts of a long answer wait in parts_left for
 * consecutive NEXT packets.
 */
#include "simulator/ccp_server.h"

#include "link/ccp_codes.h"
#include "link/message_catalogue.h"

#include <algorithm>

Tccp_server::Tccp_server(Thandler h, Tsender s, Tccp_server_config c)
    : handler(std::move(h)), sender(std::move(s)), config(std::move(c)) {
    // A zero part size would make the split loop below advance by zero and never end.
    if (config.part_size == 0) config.part_size = 1;
}

void Tccp_server::reset() {
    is_initialised = false;
    last_seq = 0;
    cached.reset();
    parts_left.clear();
    late.reset();
}

void Tccp_server::send(const Tccp_packet& packet) {
    // Everything sent, including PENDING and each part, becomes the packet that a retransmission
    // gets back.
    cached = packet;
    if (sender) sender(packet);
}

void Tccp_server::on_packet(const Tccp_packet& packet, std::uint64_t now_ms) {
    // Accepted in any state. It adopts the packet's sequence number and drops unfinished parts and
    // late answers.
    if (packet.type == ccp::SEQ_INIT) {
        is_initialised = true;
        last_seq = packet.seq;
        parts_left.clear();
        late.reset();
        send({ccp::STATUS_OK, packet.seq, {}});
        return;
    }
    // Before the first initialisation, every other packet is ignored without an answer.
    if (!is_initialised) return;

    if (packet.type == ccp::LATE_ACKNOWLEDGE) {
        // Cleared only once at least one copy has gone out and the sequence number matches that
        // answer. An earlier acknowledgement changes nothing.
        if (late && late->sent && packet.seq == late->final_answer.seq) late.reset();
        return;
    }
    if (packet.type == ccp::NEXT) {
        // The cast makes the expected number wrap. For example, after 255 the next part must carry
        // 0. The last part carries the handler's status, and the earlier ones carry PART.
        if (!parts_left.empty() && packet.seq == static_cast<std::uint8_t>(last_seq + 1)) {
            last_seq = packet.seq;
            std::vector<std::uint8_t> part = std::move(parts_left.front());
            parts_left.erase(parts_left.begin());
            const std::uint8_t type = parts_left.empty() ? parts_status : ccp::PART;
            send({type, packet.seq, std::move(part)});
        } else if (packet.seq == last_seq && cached) {
            if (sender) sender(*cached);
        }
        return;
    }
    // Only types below the status range reach the handler.
    if (packet.type >= ccp::STATUS_OK) return; // answers and other control packets

    // A request is treated as a repeat only by its sequence number. Any type arriving with the
    // last number gets the cached packet, without calling the handler.
    if (packet.seq == last_seq && cached) { // retransmitted request
        if (sender) sender(*cached);
        return;
    }

    last_seq = packet.seq;
    parts_left.clear();
    late.reset();
    ++handled;
    // Without a handler, each request is answered as failed.
    Tccp_reply reply = handler ? handler(packet.type, packet.data.data(), packet.data.size())
                               : Tccp_reply{ccp::STATUS_FAIL, {}};

    // The real answer is stored with its due time and only PENDING is sent now. PENDING is
    // therefore what a retransmitted request receives while the answer is outstanding.
    if (const auto p = config.pending_ms.find(packet.type); p != config.pending_ms.end()) {
        late =
            Tlate{{reply.status, packet.seq, std::move(reply.data)}, now_ms + p->second, false, 0};
        send({ccp::STATUS_PENDING, packet.seq, {}});
        return;
    }
    // The split applies only to configured types with data longer than one part. For example, 20
    // bytes with part size 8 gives 8, 8 and 4: the first 8 go out as PART_FIRST, the next 8 on a
    // NEXT as PART, and the final 4 with the handler's status.
    if (config.multipart.count(packet.type) && reply.data.size() > config.part_size) {
        for (std::size_t at = 0; at < reply.data.size(); at += config.part_size) {
            const std::size_t n = std::min(config.part_size, reply.data.size() - at);
            parts_left.emplace_back(reply.data.begin() + static_cast<std::ptrdiff_t>(at),
                                    reply.data.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        parts_status = reply.status;
        std::vector<std::uint8_t> first = std::move(parts_left.front());
        parts_left.erase(parts_left.begin());
        send({ccp::PART_FIRST, packet.seq, std::move(first)});
        return;
    }
    send({reply.status, packet.seq, std::move(reply.data)});
}

// The first copy goes out at the due time, and each later copy follows late_repeat_ms after the
// previous one. For example, with late_repeats 5 the answer is sent five times and dropped at the
// sixth due time. A limit of 0 still allows one copy.
void Tccp_server::poll(std::uint64_t now_ms) {
    if (!late || now_ms < late->due_ms) return;
    if (late->copies >= std::max<std::uint32_t>(config.late_repeats, 1)) {
        late.reset(); // given up: the PC never acknowledged
        return;
    }
    late->sent = true;
    ++late->copies;
    late->due_ms = now_ms + config.late_repeat_ms;
    send(late->final_answer);
}

// Gives the time at which poll next has work to do, so the caller can wait until then.
std::optional<std::uint64_t> Tccp_server::next_deadline() const {
    if (!late) return std::nullopt;
    return late->due_ms;
}
