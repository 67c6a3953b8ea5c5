// Builds firmware file texts for tests: records of a chosen layout with the CRCs the simulated
// station computes over each run of consecutive records.
#pragma once

#include "firmware/firmware_file.h"
#include "simulator/firmware_image.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One record's 16 bytes: its address and index mixed, so that misplaced bytes change a CRC.
inline std::vector<std::uint8_t> record_bytes(std::uint32_t address) {
    std::vector<std::uint8_t> bytes(FIRMWARE_RECORD_SIZE);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(address * 7 + i * 13 + 1);
    return bytes;
}

// <DATA> and <CRC> of a section with records at the addresses given (ascending); one CRC
// check per run of consecutive records.
inline std::string section_text(const char* name, const std::vector<std::uint32_t>& addresses) {
    std::string data, crc;
    std::vector<std::uint8_t> run;
    std::uint32_t run_start = 0;
    auto close_run = [&] {
        if (run.empty()) return;
        crc += "<C address=\"" + std::to_string(run_start) + "\" value=\"" +
               std::to_string(firmware_crc16(run.data(), run.size())) + "\"/>\n";
        run.clear();
    };
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::uint32_t a = addresses[i];
        if (i == 0 || a != addresses[i - 1] + FIRMWARE_RECORD_SIZE) {
            close_run();
            run_start = a;
        }
        const auto bytes = record_bytes(a);
        run.insert(run.end(), bytes.begin(), bytes.end());
        std::string hex;
        for (auto b : bytes) {
            char two[3];
            std::snprintf(two, sizeof two, "%02X", b);
            hex += two;
        }
        data += "<R address=\"" + std::to_string(a) + "\" data=\"" + hex + "\"/>\n";
    }
    close_run();
    return std::string("<") + name + ">\n<DATA>\n" + data + "</DATA>\n<CRC>\n" + crc +
           "</CRC>\n</" + name + ">\n";
}

inline std::string firmware_text(const std::vector<std::uint32_t>& rfu,
                                 const std::vector<std::uint32_t>& firmware) {
    return "<F>\n" + section_text("RFU", rfu) + section_text("FIRMWARE", firmware) + "</F>\n";
}
