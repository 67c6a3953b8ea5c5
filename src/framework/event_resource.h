// Event resources: the base of every active object, and the step machine of multi-step operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Results of a sequence, delivered to its listener as the event code.
inline constexpr std::uint8_t SEQUENCE_SUCCESS = 0;
inline constexpr std::uint8_t SEQUENCE_CANCELLED = 1;
inline constexpr std::uint8_t SEQUENCE_ERROR = 2;
// Asks a running sequence to abort (posted by request_stop).
inline constexpr std::uint8_t SEQUENCE_EVENT_STOP = 255;

// Terminal steps shared by every sequence.
inline constexpr int STEP_SUCCESS = 1000;
inline constexpr int STEP_CANCELLED = 1001;
inline constexpr int STEP_ERROR = 1002;

// Loop-thread only: a resource, its listener and its options are used on the thread that runs
// the event loop (other threads reach it through post_notification, which is thread-safe). So
// nothing here takes a lock.
class TeventResource {
public:
    TeventResource() = default;
    TeventResource(const TeventResource&) = delete;
    TeventResource& operator=(const TeventResource&) = delete;
    // Drops whatever is still queued for this resource, so nothing is delivered to a dead object.
    virtual ~TeventResource();

    virtual void stop() {}
    virtual void reset() {}
    // "name" (any case) with a non-null value stores the name; other names are ignored.
    virtual void set_option(const char* name, const char* value);
    // Never null; "" for unknown names.
    virtual const char* get_option(const char* name);
    virtual const char* event_name(int code);
    virtual bool set_listener(TeventResource* listener, bool force);
    virtual void remove_listener(TeventResource* listener);
    virtual void OnNotification(TeventResource* source, int code) { (void)source, (void)code; }

    TeventResource* get_listener() const { return listener; }
    // The display name used in trace lines ("" when none is set).
    const char* get_name() const { return name.c_str(); }
    std::uint32_t verbose = 0;

protected:
    // Direct call up the chain, when a listener is set.
    void notify_listener(int code);

    TeventResource* listener = nullptr;
    std::string name;
};

class Tsequence : public TeventResource {
public:
    void set_option(const char* name, const char* value) override;
    const char* get_option(const char* name) override;
    // 0, 1, 2 and 255 by their SEQUENCE_ names; other codes as the base.
    const char* event_name(int code) override;
    void OnNotification(TeventResource* source, int code) override;

    void begin_event(TeventResource* source, int code);
    // True when the event being processed is (source, code) and not yet consumed; next != -1
    // makes it the chosen step.
    bool on_event(TeventResource* source, int code, int next);
    // Takes the chosen step when it differs; always marks the event consumed.
    bool advance();
    // Posts SEQUENCE_EVENT_STOP to this sequence when requester is its listener (null == null).
    void request_stop(TeventResource* requester);
    // Writes the verbose bit-1 line, calls release_operation(), sets state 0 and reports result
    // to the listener.
    void terminate(int result);

    int get_state() const { return state; }

protected:
    virtual void release_operation() {}
    // The bit-0 trace line "%s : OnNotification(%s, %s) @ %d" (written only when bit 0 is set
    // and source is non-null).
    void trace_notification(TeventResource* source, int code);

    bool entered = false;
    std::int32_t next_state = 0;
    TeventResource* event_source = nullptr;
    std::uint8_t event_code = 0;
    std::int32_t state = 0;
};

// Posts (resource, code) to the current loop's queue, or to the early queue that the next loop
// adopts when none exists yet. Safe from any thread, never fails; a null resource is dropped.
void post_notification(TeventResource* resource, int code);
