// An MLP transport over memory: what is sent is encoded into a byte buffer, what is fed is
// decoded for the dispatcher. The line resource's framing without a device, for tests,
// benchmarks and fuzzing of the decoder and dispatcher together.
#pragma once

#include "link/line_format.h"
#include "link/mlp_resource_interface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Tmemory_line : public Tmlp_resource_interface {
public:
    explicit Tmemory_line(Tline_format format = Tline_format::mscp);

    bool open_line() override { return false; }
    bool close_line() override { return false; }
    // Encodes the message onto the output; refused while refusing is set or a message is still
    // waiting for complete_send().
    bool send_message(const Tmlp_message* message) override;
    const Tmlp_message* get_received() override { return decoder.get_received(); }
    void release_received() override { decoder.release(); }

    // Reports the message handed over last as sent (MLP_EVENT_MSG_SENT to the dispatcher).
    void complete_send();
    // Feeds received bytes as one chunk.
    void feed(const std::uint8_t* bytes, std::size_t n);

    std::vector<std::uint8_t> output;
    bool refusing = false;
    bool sending = false;
    int messages_sent = 0;
    const Tline_decoder& line_decoder() const { return decoder; }

private:
    Tline_decoder decoder;
    Tline_format format;
};
