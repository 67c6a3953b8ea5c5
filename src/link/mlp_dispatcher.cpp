/*
 * Tmlp_dispatcher_resource keeps one pending slot per registration plus one for the default
 * listener, and hands at most one message at a time to the transport. busy and current_sender mark
 * that message until the transport's MLP_EVENT_MSG_SENT, which frees the line, starts the next
 * pending slot and tells the listener. Arrivals are checked, descrambled when scrambling is on,
 * and offered to the registration matching protocol and source, or else to the default listener.
 * Whoever takes a message must later call release_received.
 */
#include "link/mlp_dispatcher.h"

#include "framework/log.h"
#include "link/message_catalogue.h"
#include "link/scrambler.h"

#include <algorithm>

Tmlp_dispatcher_resource::~Tmlp_dispatcher_resource() = default;

const char* Tmlp_dispatcher_resource::event_name(int code) {
    const char* name = mlp_event_name(code);
    return name != nullptr ? name : "";
}

void Tmlp_dispatcher_resource::attach_transport(Tmlp_resource_interface* t) {
    transport = t;
    if (transport != nullptr) {
        transport->dispatcher = this;
        // Raises the transport's decoder limit to a full frame.
        transport->rx_limit = static_cast<std::uint8_t>(MLP_FRAME_SIZE);
    }
}

Tdispatcher_entry* Tmlp_dispatcher_resource::find_entry(std::uint8_t protocol,
                                                        std::int16_t address) {
    // The first match in registration order wins, and an MLP_ANY_ADDRESS entry matches every
    // address. Once such an entry exists, a later registration for a specific address of that
    // protocol is refused.
    for (auto& entry : registrations)
        if (entry->protocol == protocol &&
            (entry->address == address || entry->address == MLP_ANY_ADDRESS))
            return entry.get();
    return nullptr;
}

bool Tmlp_dispatcher_resource::register_listener(TeventResource* listener, std::uint8_t protocol,
                                                 std::int16_t address) {
    // The check uses find_entry, so an existing any-address entry for the protocol also causes a
    // refusal (true).
    if (find_entry(protocol, address) != nullptr) return true;
    auto entry = std::make_unique<Tdispatcher_entry>();
    entry->protocol = protocol;
    entry->address = address;
    entry->listener = listener;
    registrations.push_back(std::move(entry));
    return false;
}

void Tmlp_dispatcher_resource::unregister_listener(TeventResource* listener, std::uint8_t protocol,
                                                   std::int16_t address) {
    const auto it = std::find_if(registrations.begin(), registrations.end(), [&](const auto& e) {
        return e->protocol == protocol && e->address == address && e->listener == listener;
    });
    if (it == registrations.end()) return;
    registrations.erase(it);
    // Only the entry matching listener, protocol and address exactly is removed.
    forget_if_gone(listener);
}

void Tmlp_dispatcher_resource::remove_default_listener(TeventResource* listener) {
    if (default_listener != listener) return;
    default_listener = nullptr;
    forget_if_gone(listener);
}

void Tmlp_dispatcher_resource::forget_if_gone(TeventResource* listener) {
    // The completion of the message now with the transport is not delivered to a listener that
    // has left; one still registered otherwise (or the default listener) keeps it.
    if (current_sender != listener || listener == default_listener) return;
    const bool registered = std::any_of(registrations.begin(), registrations.end(),
                                        [&](const auto& e) { return e->listener == listener; });
    if (!registered) current_sender = nullptr;
}

void Tmlp_dispatcher_resource::release_received() {
    if (transport != nullptr) transport->release_received();
}

void Tmlp_dispatcher_resource::scramble_payload(Tmlp_message& message) const {
    // Clamped so a bad size byte never runs the keystream past the payload.
    const std::size_t n = std::min<std::size_t>(message.frame[MLP_SIZE], MLP_MAX_PAYLOAD);
    scrambler::scramble(scrambling_key, message.payload(), n);
    // Resealing keeps the checksum valid for the changed payload bytes.
    seal_message(message);
}

bool Tmlp_dispatcher_resource::sendMessage(TeventResource* /*sender*/,
                                           const Tmlp_message* message) {
    if (message == nullptr) return true;
    // An empty record is accepted and ignored, not refused.
    if (message->len == 0) return false;
    if (verbose & MLP_VERBOSE_FRAMES) {
        log_printf("#<mlpTx ----------");
        log_hex_dump(message->frame.data(), std::min<int>(message->len, MLP_FRAME_SIZE), 16);
        trace_message(message);
    }
    Tmlp_message* slot = nullptr;
    // The slot is chosen by the frame's protocol and destination. If no registration matches and
    // no default listener is set, the message is dropped.
    if (Tdispatcher_entry* entry =
            find_entry(message->frame[MLP_PROTOCOL], message->frame[MLP_DST]))
        slot = &entry->pending;
    else if (default_listener != nullptr)
        slot = &default_pending;
    if (slot == nullptr) {
        if (verbose & MLP_VERBOSE_FRAMES)
            log_printf("%s : sendMessage, message dropped", own_name());
        return false;
    }
    // One pending message per registration: a newer one replaces an unsent older one.
    copy_message(*slot, *message);
    send_next();
    return false;
}

void Tmlp_dispatcher_resource::send_from(Tmlp_message& slot, TeventResource* sender) {
    busy = true;
    current_sender = sender;
    // PIPO frames are never scrambled. The slot is scrambled in place, and its len is cleared
    // afterwards.
    if (scrambling_on && slot.frame[MLP_PROTOCOL] != MLP_PROTOCOL_PIPO) scramble_payload(slot);
    if (transport->send_message(&slot))
        busy = false; // refused: dropped, the sender's retries recover
    // The slot is emptied whether the transport took the message or refused it.
    slot.len = 0;
}

void Tmlp_dispatcher_resource::send_next() {
    if (transport == nullptr || busy) return;
    // Registrations are served in order before the default slot. A pending message whose listener
    // is null is discarded rather than sent.
    for (auto& entry : registrations) {
        if (entry->pending.len == 0) continue;
        if (entry->listener == nullptr) {
            entry->pending.len = 0;
            continue;
        }
        send_from(entry->pending, entry->listener);
        return;
    }
    if (default_pending.len == 0) return;
    if (default_listener == nullptr) {
        default_pending.len = 0;
        return;
    }
    send_from(default_pending, default_listener);
}

void Tmlp_dispatcher_resource::OnNotification(TeventResource* source, int code) {
    if ((verbose & 1u) && source != nullptr) trace_notification(source, code);
    if (source != nullptr && source == transport) {
        if (code == MLP_EVENT_MSG_SENT) {
            // The sender is saved first because send_next overwrites current_sender. The line is
            // freed and the next slot started before the old sender hears of the completion.
            TeventResource* sender = current_sender;
            current_sender = nullptr;
            busy = false;
            send_next();
            if (sender != nullptr) sender->OnNotification(this, MLP_EVENT_MSG_SENT);
        } else if (code == MLP_EVENT_MSG_ARRIVAL) {
            const Tmlp_message* message = transport->get_received();
            // A message that no listener took is released at once so the decoder can receive the
            // next one. A taken message is released only by its taker.
            if (!process_rx(message)) transport->release_received();
        }
    }
    Tsequence::OnNotification(source, code);
}

bool Tmlp_dispatcher_resource::process_rx(const Tmlp_message* message) {
    received = message;
    if (message == nullptr) return false;
    const bool trace = (verbose & MLP_VERBOSE_FRAMES) != 0;
    if (trace) {
        log_printf("#>mlpOnRx ----------");
        log_hex_dump(message->frame.data(), std::min<int>(message->len, MLP_FRAME_SIZE), 16);
        trace_message(message);
    }
    // A frame needs at least one payload byte. A size-0 frame is 5 bytes and is rejected here.
    if (message->len < 6) {
        if (trace) log_printf("ERROR : %s : check sum (B)", own_name());
        return false;
    }
    // The checksum is checked on the frame as received, before any descrambling.
    if (check_message(*message)) {
        if (trace) log_printf("ERROR : %s : check sum (A)", own_name());
        return false;
    }
    // The size byte must match the received length. For example, size 3 requires len 8.
    if (message->frame[MLP_SIZE] + MLP_OVERHEAD != message->len) {
        if (trace) log_printf("ERROR : size error ");
        return false;
    }
    if (scrambling_on && message->frame[MLP_PROTOCOL] != MLP_PROTOCOL_PIPO) {
        copy_message(unscrambled, *message);
        // The keystream XOR applied a second time restores the payload, and the copy is resealed.
        scramble_payload(unscrambled);
        message = &unscrambled;
        received = message;
    }
    TeventResource* taker = nullptr;
    // Only frames addressed to the local address are matched against registrations, by protocol
    // and source station. All others go to the default listener.
    if (message->frame[MLP_DST] == local_address) {
        if (Tdispatcher_entry* entry =
                find_entry(message->frame[MLP_PROTOCOL], message->frame[MLP_SRC])) {
            if (trace) log_printf("%s : process_rx, message added", own_name());
            taker = entry->listener;
            // A matching registration without a listener keeps the message from the default
            // listener.
            if (taker == nullptr) return false;
        } else {
            taker = default_listener;
        }
    } else {
        taker = default_listener;
    }
    if (taker == nullptr) return false;
    taker->OnNotification(this, MLP_EVENT_MSG_ARRIVAL);
    return true;
}
