// The MLP dispatcher: serialises the messages of several users onto the one transport and routes
// received messages to the user registered for their protocol and station address.
#pragma once

#include "framework/event_resource.h"
#include "link/mlp_message.h"
#include "link/mlp_resource_interface.h"

#include <cstdint>
#include <memory>
#include <vector>

// verbose bit 8 of the dispatcher: frame traces and the drop/error lines.
inline constexpr std::uint32_t MLP_VERBOSE_FRAMES = 1u << 8;

// Address of a registration that takes every station.
inline constexpr std::int16_t MLP_ANY_ADDRESS = -1;

class Tmlp_dispatcher_interface : public Tsequence {
public:
    virtual void set_scrambling(bool on) = 0;
    virtual void set_scrambling_key(std::uint32_t key) = 0;
    virtual void set_local_address(std::uint8_t address) = 0;
    virtual void attach_transport(Tmlp_resource_interface* transport) = 0;
    // The record is copied; true only for a null message.
    virtual bool sendMessage(TeventResource* sender, const Tmlp_message* message) = 0;
    // Valid while MLP_EVENT_MSG_ARRIVAL is being delivered.
    virtual const Tmlp_message* received_message() = 0;
    virtual void release_received() = 0;
    // True (refused) when a registration for protocol and address already exists.
    virtual bool register_listener(TeventResource* listener, std::uint8_t protocol,
                                   std::int16_t address) = 0;
    virtual void unregister_listener(TeventResource* listener, std::uint8_t protocol,
                                     std::int16_t address) = 0;
    virtual void set_default_listener(TeventResource* listener) = 0;
    virtual void remove_default_listener(TeventResource* listener) = 0;

    const char* event_name(int code) override = 0;
};

// One registration.
struct Tdispatcher_entry {
    std::uint8_t protocol = 0;
    std::int16_t address = -2; // MLP_ANY_ADDRESS = any station
    Tmlp_message pending;      // len 0 = none
    TeventResource* listener = nullptr;
};

class Tmlp_dispatcher_resource : public Tmlp_dispatcher_interface {
public:
    Tmlp_dispatcher_resource() = default;
    ~Tmlp_dispatcher_resource() override;

    void set_scrambling(bool on) override { scrambling_on = on; }
    void set_scrambling_key(std::uint32_t key) override { scrambling_key = key; }
    void set_local_address(std::uint8_t address) override { local_address = address; }
    void attach_transport(Tmlp_resource_interface* transport) override;
    bool sendMessage(TeventResource* sender, const Tmlp_message* message) override;
    const Tmlp_message* received_message() override { return received; }
    void release_received() override;
    bool register_listener(TeventResource* listener, std::uint8_t protocol,
                           std::int16_t address) override;
    void unregister_listener(TeventResource* listener, std::uint8_t protocol,
                             std::int16_t address) override;
    void set_default_listener(TeventResource* listener) override { default_listener = listener; }
    void remove_default_listener(TeventResource* listener) override;

    const char* event_name(int code) override;
    void OnNotification(TeventResource* source, int code) override;

    // Offers a received message to the registrations; true when a listener took it.
    bool process_rx(const Tmlp_message* message);

    // Inspection.
    bool is_busy() const { return busy; }
    std::size_t registration_count() const { return registrations.size(); }
    Tmlp_resource_interface* get_transport() const { return transport; }

private:
    Tdispatcher_entry* find_entry(std::uint8_t protocol, std::int16_t address);
    void send_next();
    // Takes message out of slot and hands it to the transport.
    void send_from(Tmlp_message& slot, TeventResource* sender);
    void scramble_payload(Tmlp_message& message) const;
    // Drops current_sender when listener was it and no longer takes part.
    void forget_if_gone(TeventResource* listener);
    const char* own_name() { return get_option("name"); }

    std::vector<std::unique_ptr<Tdispatcher_entry>> registrations;
    bool busy = false;
    const Tmlp_message* received = nullptr;
    Tmlp_message default_pending;
    TeventResource* current_sender = nullptr;
    Tmlp_resource_interface* transport = nullptr;
    TeventResource* default_listener = nullptr;
    bool scrambling_on = false;
    std::uint32_t scrambling_key = 0;
    std::uint8_t local_address = 0;
    // A scrambled copy of the received message, so the transport's record stays as received.
    Tmlp_message unscrambled;
};
