// One interface for every way of carrying the station's byte stream (a serial device, a TCP
// connection): the line resource talks to the link chosen when the line opens and never asks
// which one it is, except for the modem's own needs (AT commands, carrier detect), which only
// the serial link has.
#pragma once

#include "framework/event_resource.h"
#include "framework/failure.h"

#include <cstddef>
#include <cstdint>
#include <span>

struct Tline_configuration;

// Events of every link (one-byte codes, raised to the link's listener with the link as source).
inline constexpr std::uint8_t LINK_CONNECTED = 1;
// The open failed (failure() says why), or a block handed over could not be sent.
inline constexpr std::uint8_t LINK_FAILED = 2;
inline constexpr std::uint8_t LINK_DATA_SENT = 3;
// Bytes arrived: received() holds them until release().
inline constexpr std::uint8_t LINK_DATA_ARRIVAL = 4;
// The peer ended the stream; LINK_DISCONNECTED follows.
inline constexpr std::uint8_t LINK_RX_END = 5;
inline constexpr std::uint8_t LINK_DISCONNECTED = 6;

class Tbyte_link : public TeventResource {
public:
    // What close() set going.
    enum class Tclosing : std::uint8_t {
        already_closed,  // nothing follows
        closing,         // LINK_DISCONNECTED follows
        abandoning_open, // an open under way is given up: LINK_DISCONNECTED or LINK_FAILED
    };

    // Opens the link for the line. True when refused at once (failure() says why); otherwise
    // LINK_CONNECTED or LINK_FAILED follows.
    [[nodiscard]] virtual bool open(const Tline_configuration& line) = 0;
    // Hands a block over; true when refused. LINK_DATA_SENT follows an accepted block.
    virtual bool send(const std::uint8_t* data, int len) = 0;
    // The bytes of the last LINK_DATA_ARRIVAL (none once released).
    virtual std::span<const std::uint8_t> received() const = 0;
    // The received bytes are consumed: no LINK_DATA_ARRIVAL comes before this call.
    virtual void release() = 0;
    virtual Tclosing close() = 0;

    // Why the last open failed (kind none when it did not).
    const Tfailure& failure() const { return open_failure; }

protected:
    Tfailure open_failure;
};
