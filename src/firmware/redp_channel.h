// The firmware-update requests as the engine sends them, and where the station's answers go. The
// controller's pass-throughs and the module resource both offer them under these names;
// Tredp_channel_of adapts either.
#pragma once

#include <cstddef>
#include <cstdint>

class Tfirmware_update_handler;

class Tredp_channel {
public:
    virtual ~Tredp_channel() = default;
    // Each returns true when the request was refused (another command runs) and nothing was sent.
    virtual bool redp_request_91(std::uint8_t byte) = 0;
    virtual bool redp_request_90(std::uint8_t byte, std::uint32_t value) = 0;
    virtual bool redp_write(std::uint32_t address, const std::uint8_t* data,
                            std::size_t length) = 0;
    virtual bool redp_read(std::uint32_t address, std::uint8_t count) = 0;
    virtual void redp_abort() = 0;
    // The engine that receives the answers (null: none).
    virtual void set_firmware_handler(Tfirmware_update_handler* handler) = 0;
    virtual bool redp_busy() const = 0;
    virtual void reset_redp_socket() = 0;
    // The status byte of the last answer.
    virtual std::uint8_t redp_answer_status() const = 0;
};

template <class T> class Tredp_channel_of final : public Tredp_channel {
public:
    explicit Tredp_channel_of(T& target) : target(target) {}
    bool redp_request_91(std::uint8_t byte) override { return target.redp_request_91(byte); }
    bool redp_request_90(std::uint8_t byte, std::uint32_t value) override {
        return target.redp_request_90(byte, value);
    }
    bool redp_write(std::uint32_t address, const std::uint8_t* data, std::size_t length) override {
        return target.redp_write(address, data, length);
    }
    bool redp_read(std::uint32_t address, std::uint8_t count) override {
        return target.redp_read(address, count);
    }
    void redp_abort() override { target.redp_abort(); }
    void set_firmware_handler(Tfirmware_update_handler* handler) override {
        target.set_firmware_handler(handler);
    }
    bool redp_busy() const override { return target.redp_busy(); }
    void reset_redp_socket() override { target.reset_redp_socket(); }
    std::uint8_t redp_answer_status() const override { return target.redp_answer_status(); }

private:
    T& target;
};
