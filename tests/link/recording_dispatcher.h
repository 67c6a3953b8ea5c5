// A dispatcher stand-in for socket and transfer tests: records what is sent and registered and
// delivers frames to a listener the way the real dispatcher does.
#pragma once

#include "link/message_catalogue.h"
#include "link/mlp_dispatcher.h"
#include "link/mlp_resource_interface.h"

#include <vector>

// Keeps every sent message and listener registration in public vectors that tests inspect
// directly.
class Trecording_dispatcher : public Tmlp_dispatcher_interface {
public:
    // Settings and transport calls are accepted and ignored.
    void set_scrambling(bool) override {}
    void set_scrambling_key(std::uint32_t) override {}
    void set_local_address(std::uint8_t) override {}
    void attach_transport(Tmlp_resource_interface*) override {}
    // A null message returns true and is not recorded; any other message is copied into sent and
    // returns false.
    bool sendMessage(TeventResource*, const Tmlp_message* message) override {
        if (!message) return true;
        sent.push_back(*message);
        return false;
    }
    // Non-null only while deliver is running the listener's notification.
    const Tmlp_message* received_message() override { return current; }
    void release_received() override { ++releases; }
    bool register_listener(TeventResource* listener, std::uint8_t protocol,
                           std::int16_t address) override {
        // Every call appends and returns false, so the same registration made twice appears twice.
        registrations.push_back({protocol, address, {}, listener});
        return false;
    }
    void unregister_listener(TeventResource* listener, std::uint8_t protocol,
                             std::int16_t address) override {
        // Only the first entry that matches listener, protocol and address is erased; a call with
        // no match changes nothing.
        for (auto it = registrations.begin(); it != registrations.end(); ++it)
            if (it->listener == listener && it->protocol == protocol && it->address == address) {
                registrations.erase(it);
                return;
            }
    }
    void set_default_listener(TeventResource*) override {}
    void remove_default_listener(TeventResource*) override {}
    const char* event_name(int code) override { return mlp_event_name(code); }

    // Delivers one frame to a listener as the real dispatcher does.
    void deliver(TeventResource* to, const Tmlp_message& message) {
        // The caller's message must outlive the notification; current is cleared afterwards so
        // received_message returns null again.
        current = &message;
        to->OnNotification(this, MLP_EVENT_MSG_ARRIVAL);
        current = nullptr;
    }

    std::vector<Tmlp_message> sent;
    std::vector<Tdispatcher_entry> registrations;
    // Counts release_received calls; nothing here resets it.
    int releases = 0;

private:
    const Tmlp_message* current = nullptr;
};
