/*
 * Fills a Tstation_state from the options. Address and PIN are copied, and the station ID is set
 * first so generated flash content is built with it. The flash comes either from a file, raw or
 * with a '<...>' header stripped, or from the flash generator. Later steps install the on-demand
 * acquisition generator, shift the clock, open a modem window and load an EEPROM image. A read or
 * size failure stops setup with a one-line message in error.
 */
#include "simulator/station_setup.h"

#include "simulator/flash_generator.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Record count used when neither a flash file nor a record count is given.
constexpr std::uint32_t DEFAULT_FLASH_RECORDS = 200;

// Replaces the contents of bytes with the whole file. The error_code overload keeps a missing path
// from throwing, so it fails here like a folder or device does.
bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    // A folder or a device opens like a file but does not read like one.
    std::error_code failed;
    if (!std::filesystem::is_regular_file(path, failed)) {
        error = "\"" + path + "\" is not a readable file";
        return false;
    }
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

std::vector<std::uint8_t> station_flash_content(std::uint32_t records, std::uint64_t seed,
                                                std::uint32_t station_id, std::size_t min_bytes) {
    Tflash_generator_options generator;
    generator.record_count = records;
    generator.seed = seed;
    generator.station_id = station_id;
    generator.min_bytes = min_bytes;
    return generate_flash_content(generator);
}

bool load_flash_file(const std::string& path, std::vector<std::uint8_t>& flash,
                     std::string& error) {
    if (!read_file(path, flash, error)) return false;
    // For a file "<hdr>XY", end stops at index 4 and the first five bytes are erased, leaving
    // "XY". Any file whose first byte is '<' is handled this way.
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
    // Set before the flash branch, so generated content below picks up this ID.
    if (options.station_id)
        state.set_variable(station_variables::STATION_ID, *options.station_id, false);
    if (!options.flash_file.empty()) {
        if (!load_flash_file(options.flash_file, state.flash, error)) return false;
    } else {
        std::uint32_t station_id = 0;
        state.get_variable(station_variables::STATION_ID, station_id);
        state.flash = station_flash_content(options.flash_records.value_or(DEFAULT_FLASH_RECORDS),
                                            options.seed, station_id, options.flash_bytes);
    }
    // An acquisition made on demand (CONTROL 3 and 66) stores one more generated record.
    state.acquisition_record = [seed = options.seed, vbat = options.vbat,
                                n = 0u](std::uint32_t time) mutable {
        // Each call builds one record at the given time. n counts calls, so successive
        // acquisitions use seeds seed + 0x5EED, then +1, +2 and so on, each different from the
        // last.
        Tflash_generator_options one;
        one.record_count = 1;
        one.start_time = time;
        one.seed = seed + 0x5EED + n++;
        one.long_elements = false;
        one.battery = vbat;
        return generate_flash_content(one);
    };
    // TIME becomes the current time plus the offset, cast to 32 bits.
    if (options.clock_offset != 0)
        state.set_variable(station_variables::TIME,
                           static_cast<std::uint32_t>(state.now() + options.clock_offset), false);
    // GSM_NEXT_OFF is the opening time plus the window length; modem_off in the simulator reads
    // these variables back.
    if (options.modem_window_in) {
        const std::uint32_t on = state.now() + *options.modem_window_in;
        state.set_variable(station_variables::GSM_NEXT, on, false);
        state.set_variable(station_variables::GSM_DURATION, options.modem_window_for, false);
        state.set_variable(station_variables::GSM_NEXT_OFF, on + options.modem_window_for, false);
    }
    // Runs after the generator above is installed and replaces it, so on-demand acquisitions then
    // store nothing.
    if (options.empty_acquisitions)
        state.acquisition_record = [](std::uint32_t) { return std::vector<std::uint8_t>{}; };
    if (!options.eeprom_file.empty()) {
        std::vector<std::uint8_t> image;
        if (!read_file(options.eeprom_file, image, error)) return false;
        if (image.size() > static_cast<std::size_t>(EEPROM_SIZE)) {
            error = "\"" + options.eeprom_file + "\" holds " + std::to_string(image.size()) +
                    " bytes; an EEPROM image has at most " + std::to_string(EEPROM_SIZE);
            return false;
        }
        // A shorter image overwrites only its own length from the start and leaves the rest of the
        // EEPROM as it was; an empty file changes nothing.
        std::copy(image.begin(), image.end(), state.eeprom.begin());
    }
    return true;
}
