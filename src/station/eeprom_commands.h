// The EEPROM transfers between the station and the image of the module resource: download of the
// chosen pages, and upload of the chosen pages followed by a read-back of the whole image, the
// intervals set live and the configuration applied. Both run with the acquisitions paused.
#pragma once

#include "station/station_command.h"

#include <cstdint>

class Teeprom_configurer;

class Teeprom_download_command final : public Tstation_command {
public:
    Teeprom_download_command(Teeprom_configurer& image, std::uint8_t page_mask)
        : image(image), page_mask(page_mask) {}

    bool pauses_acquisitions() const override { return true; }
    // Reading is paused whatever the setup says.
    bool pauses_whatever_the_setup() const override { return true; }
    void start(Tstation_requests& station) override;
    Tnext on_answer(Tstation_requests& station, const Tstation_answer& answer) override;
    void on_end(Tstation_requests& station, Toutcome outcome) override;

private:
    // Reads the next chunk of the page under way or of the next page chosen; false when none.
    bool read_next(Tstation_requests& station);

    Teeprom_configurer& image;
    std::uint8_t page_mask;
    int page = -1;
    std::uint32_t offset = 0;
    int page_bytes_left = 0;
    int chunk = 0;
};

class Teeprom_upload_command final : public Tstation_command {
public:
    Teeprom_upload_command(const Teeprom_configurer& image, std::uint8_t page_mask)
        : image(image), page_mask(page_mask) {}

    bool pauses_acquisitions() const override { return true; }
    void start(Tstation_requests& station) override;
    Tnext on_answer(Tstation_requests& station, const Tstation_answer& answer) override;
    void on_end(Tstation_requests& station, Toutcome outcome) override;

private:
    enum class Tphase : std::uint8_t { writing, verifying, intervals, slow_mode, applying };

    // Each sends the phase's next request; false when the phase has none left.
    bool write_next(Tstation_requests& station);
    bool verify_next(Tstation_requests& station);
    bool interval_next(Tstation_requests& station);
    // Moves on from the phase whose requests are all answered: sends the next request there is.
    void advance(Tstation_requests& station);
    bool read_back_matches(const Tstation_answer& answer) const;

    const Teeprom_configurer& image;
    std::uint8_t page_mask;
    Tphase phase = Tphase::writing;
    int page = 0;
    std::uint32_t offset = 0;
    std::uint32_t chunk = 0;
    std::size_t interval = 0;
};
