// Firmware files come from outside: any text must be either refused with a message or loaded
// complete, with records in strictly ascending, non-overlapping order inside the program space.
#include "firmware/firmware_file.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Tfirmware_file file;
    const bool loaded = file.load_text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (loaded != file.error().empty()) __builtin_trap();
    if (!loaded) {
        if (!file.rfu().data.empty() || !file.firmware().crcs.empty()) __builtin_trap();
        return 0;
    }
    for (const Tfirmware_section* s : {&file.rfu(), &file.firmware()}) {
        if (s->data.empty() || s->crcs.empty()) __builtin_trap();
        for (std::size_t i = 0; i < s->data.size(); ++i) {
            const std::uint64_t end = std::uint64_t{s->data[i].address} + FIRMWARE_RECORD_SIZE;
            if (end > file.program_space()) __builtin_trap();
            if (i > 0 && s->data[i].address < s->data[i - 1].address + FIRMWARE_RECORD_SIZE)
                __builtin_trap();
        }
    }
    if (file.summary().empty()) __builtin_trap();
    return 0;
}
