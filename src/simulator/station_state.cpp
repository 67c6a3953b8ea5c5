/*
 * Keeps the simulated station's variables and clock. A map holds the stored variables, while TIME,
 * MMS_PT and SYSTEM_INFO are worked out on each read from the clock offset, the flash size and the
 * state fields. A write first reads the variable, so only numbers the station has are accepted,
 * and writing TIME moves an offset instead of the wall clock. An acquisition appends a record to
 * the flash and points ACQ_LAST_BLOCK at its first byte.
 */
#include "simulator/station_state.h"

#include <chrono>

namespace sv = station_variables;

namespace {

// The default clock when none is given: system time in whole seconds, cut to 32 bits.
std::uint32_t system_seconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

} // namespace

Tstation_state::Tstation_state(Tclock clock)
    : wall_clock(clock ? std::move(clock) : system_seconds) {
    eeprom.fill(0xFF);
    const std::uint32_t t = wall_clock();
    // The schedule times are rounded up to the next whole period. For t = 5000, ACQ_NEXT is 5400,
    // GSM_NEXT is 7200 and GSM_NEXT_OFF is 8100.
    values = {
        {sv::ACQ_INTERVAL0, 600},
        {sv::ACQ_NEXT, (t / 600) * 600 + 600},
        {sv::ACQ_ENABLE, 1},
        {sv::ACQ_INTERVAL1, 3600},
        {sv::ACQ_COUNTER, 0},
        {sv::GSM_COUNTER, 0},
        {sv::GSM_INTERVAL, 86400},
        {sv::GSM_NEXT, (t / 3600) * 3600 + 3600},
        {sv::GSM_DURATION, 900},
        {sv::GSM_ENABLE, 1},
        {sv::GSM_NEXT_OFF, (t / 3600) * 3600 + 3600 + 900},
        {sv::ACQ_LAST_BLOCK, 0},
        {sv::STATION_ID, 1000},
        {sv::NEXT_DOWNLOAD_ADDRESS, 0},
        {sv::PULSE_COUNTER0, 0},
        {sv::PULSE_COUNTER1, 0},
    };
}

std::uint32_t Tstation_state::now() const {
    // The offset may be negative, so the sum is taken in 64 bits and then cut back to 32.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(wall_clock()) + clock_offset);
}

bool Tstation_state::get_variable(std::uint8_t number, std::uint32_t& value) const {
    switch (number) {
    case sv::TIME:
        value = now();
        return true;
    case sv::MMS_PT:
        value = static_cast<std::uint32_t>(flash.size());
        return true;
    case sv::SYSTEM_INFO: {
        std::uint32_t acq_counter = 0, gsm_counter = 0, acq_enable = 0;
        get_variable(sv::ACQ_COUNTER, acq_counter);
        get_variable(sv::GSM_COUNTER, gsm_counter);
        get_variable(sv::ACQ_ENABLE, acq_enable);
        // Bits 31-28 hold acq_number, 27-24 ACQ_COUNTER, 23-20 gsm_number and 19-16 GSM_COUNTER,
        // each its low nibble only. Bits 15-8 hold firmware_version, bit 2 is set when acquisition
        // is enabled and bit 0 in fast mode.
        value = (std::uint32_t(acq_number & 0xF) << 28) | ((acq_counter & 0xF) << 24) |
                (std::uint32_t(gsm_number & 0xF) << 20) | ((gsm_counter & 0xF) << 16) |
                ((firmware_version & 0xFFu) << 8) | (acq_enable ? 4u : 0u) | (fast_mode ? 1u : 0u);
        return true;
    }
    default:
        break;
    }
    const auto it = values.find(number);
    if (it == values.end()) return false;
    value = it->second;
    return true;
}

bool Tstation_state::set_variable(std::uint8_t number, std::uint32_t value, bool relative) {
    // These two are computed on each read, so they cannot be written. TIME can be written.
    if (number == sv::MMS_PT || number == sv::SYSTEM_INFO) return false;
    std::uint32_t old = 0;
    if (!get_variable(number, old)) return false;
    // A relative write adds to the current value and wraps modulo 2^32.
    const std::uint32_t v = relative ? old + value : value;
    if (number == sv::TIME) {
        // Only the offset is kept. Writing 1000 while the wall clock reads 400 stores +600, so
        // TIME keeps running from 1000.
        clock_offset = static_cast<std::int64_t>(v) - static_cast<std::int64_t>(wall_clock());
        return true;
    }
    values[number] = v;
    return true;
}

void Tstation_state::make_acquisition() {
    const std::uint32_t t = now();
    std::vector<std::uint8_t> record;
    if (acquisition_record) {
        record = acquisition_record(t);
    } else {
        // A bare time element.
        record = {0x80, std::uint8_t(t >> 24), std::uint8_t(t >> 16), std::uint8_t(t >> 8),
                  std::uint8_t(t)};
    }
    // Taken before the append, so it is the address of the new record's first byte.
    values[sv::ACQ_LAST_BLOCK] = static_cast<std::uint32_t>(flash.size());
    flash.insert(flash.end(), record.begin(), record.end());
    ++acquisitions_made;
}
