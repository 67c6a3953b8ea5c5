#include "simulator/station_setup.h"

#include <fstream>
#include <iterator>
#include <random>

namespace {

constexpr std::uint32_t DEFAULT_FLASH_RECORDS = 200;

bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read \"" + path + "\"";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "error reading \"" + path + "\"";
        return false;
    }
    return true;
}

} // namespace

std::vector<std::uint8_t> station_flash_content(std::uint32_t records, std::uint64_t seed) {
    // Time elements every ten minutes, each with a few fixed-size probe values.
    std::mt19937_64 rng(seed);
    std::vector<std::uint8_t> flash;
    std::uint32_t t = 1767225600u - records * 600u; // ends at 2026-01-01
    for (std::uint32_t i = 0; i < records; ++i, t += 600) {
        flash.insert(flash.end(), {0x80, std::uint8_t(t >> 24), std::uint8_t(t >> 16),
                                   std::uint8_t(t >> 8), std::uint8_t(t)});
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t v = static_cast<std::uint32_t>(rng() % 4096);
            flash.insert(flash.end(),
                         {std::uint8_t(0x81 + k), std::uint8_t(v >> 24), std::uint8_t(v >> 16),
                          std::uint8_t(v >> 8), std::uint8_t(v)});
        }
    }
    return flash;
}

bool load_flash_file(const std::string& path, std::vector<std::uint8_t>& flash,
                     std::string& error) {
    if (!read_file(path, flash, error)) return false;
    if (!flash.empty() && flash[0] == '<') {
        // A download result file: the header line ends at the first '>'.
        std::size_t end = 0;
        while (end < flash.size() && flash[end] != '>')
            ++end;
        if (end == flash.size()) {
            error = "\"" + path + "\" starts like a download file but has no header end";
            return false;
        }
        flash.erase(flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(end + 1));
    }
    return true;
}

bool setup_station_state(const Tsimulator_options& options, Tstation_state& state,
                         std::string& error) {
    state.address = options.address;
    state.pin = options.pin;
    if (options.station_id)
        state.set_variable(station_variables::STATION_ID, *options.station_id, false);
    if (!options.flash_file.empty()) {
        if (!load_flash_file(options.flash_file, state.flash, error)) return false;
    } else {
        state.flash = station_flash_content(options.flash_records.value_or(DEFAULT_FLASH_RECORDS),
                                            options.seed);
    }
    if (!options.eeprom_file.empty()) {
        std::vector<std::uint8_t> image;
        if (!read_file(options.eeprom_file, image, error)) return false;
        if (image.size() > EEPROM_SIZE) {
            error = "\"" + options.eeprom_file + "\" holds " + std::to_string(image.size()) +
                    " bytes; an EEPROM image has at most " + std::to_string(EEPROM_SIZE);
            return false;
        }
        std::copy(image.begin(), image.end(), state.eeprom.begin());
    }
    return true;
}
