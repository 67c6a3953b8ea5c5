/*
 * Tmemory_line stands in for a device line. send_message encodes an accepted message into output
 * and holds sending until complete_send reports it, and feed decodes bytes and announces each
 * completed message as an arrival.
 */
#include "link/memory_line.h"

#include "link/mlp_dispatcher.h"

Tmemory_line::Tmemory_line(Tline_format format) : decoder(format, 32), format(format) {}

bool Tmemory_line::send_message(const Tmlp_message* message) {
    // A null or empty message is refused (true), and so is any message while one still waits for
    // complete_send.
    if (message == nullptr || message->len == 0 || refusing || sending) return true;
    std::uint8_t encoded[MLP_MAX_ENCODED];
    const std::size_t n = encode_message(format, *message, encoded);
    output.insert(output.end(), encoded, encoded + n);
    sending = true;
    ++messages_sent;
    return false;
}

void Tmemory_line::complete_send() {
    if (!sending) return;
    sending = false;
    if (dispatcher != nullptr) dispatcher->OnNotification(this, MLP_EVENT_MSG_SENT);
}

void Tmemory_line::feed(const std::uint8_t* bytes, std::size_t n) {
    // The dispatcher's rx_limit is reapplied on every chunk, and only the chunk's last byte is
    // flagged as its end.
    decoder.set_rx_limit(rx_limit);
    for (std::size_t i = 0; i < n; ++i)
        if (decoder.feed(bytes[i], i + 1 == n) && dispatcher != nullptr)
            dispatcher->OnNotification(this, MLP_EVENT_MSG_ARRIVAL);
}
