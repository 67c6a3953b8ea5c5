// The abstract MLP transport: a line that opens and closes, sends one encoded message at a time
// and holds the last received message until it is released.
#pragma once

#include "framework/event_resource.h"
#include "link/mlp_message.h"

#include <cstdint>

// Events of the MLP interfaces (dispatcher and transports).
inline constexpr std::uint8_t MLP_EVENT_MSG_ARRIVAL = 10;
inline constexpr std::uint8_t MLP_EVENT_MSG_SENT = 11;
inline constexpr std::uint8_t MLP_SEQUENCE_DISCONNECTED = 13;

// Names of 10, 11 and 13; null for other codes.
const char* mlp_event_name(int code);

class Tmlp_dispatcher_interface;

class Tmlp_resource_interface : public Tsequence {
public:
    // True when refused because the transport is busy.
    virtual bool open_line() = 0;
    virtual bool close_line() = 0;
    // False when the transport took the message, true when it refused it.
    virtual bool send_message(const Tmlp_message* message) = 0;
    // The completely received message, or null when none is complete.
    virtual const Tmlp_message* get_received() = 0;
    // The received message has been consumed; the decoder may receive the next one.
    virtual void release_received() = 0;

    const char* event_name(int code) override;

    Tmlp_dispatcher_interface* dispatcher = nullptr;
    // Most frame bytes the line decoder stores; the dispatcher sets MLP_FRAME_SIZE on attaching.
    std::uint8_t rx_limit = 32;
};
