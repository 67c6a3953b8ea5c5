// Tvesk_fluo: a fluorometer's calibration file and the conversion of its raw readings into dye
// concentrations (ppb), turbidity and temperature-compensated conductivity.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// One measurement handed to convert: readings in, results out.
struct Tfluo_sample {
    std::array<double, 3> led{};               // raw readings of LED1..LED3
    std::array<std::uint8_t, 3> led_present{}; // 1 when the reading exists
    double turb = 0;
    std::uint8_t turb_present = 0;
    double temperature = 0; // °C
    double conductivity = 0;
    std::uint8_t conductivity_present = 0;
    std::array<double, 3> led_result{}; // ppb of dye 1..3
    double turb_result = 0;
    double conductivity_result = 0; // µS
};

class Tvesk_fluo {
public:
    // Result codes of load.
    enum : int {
        LOAD_OK = 0,
        LOAD_NO_FILE_NAME = 1,
        LOAD_CANNOT_OPEN = 2,
        LOAD_DYE_POINT_NOT_ABOVE_BLANK = 3,
        LOAD_LAMP_COUNT = 4,
        // The file ended before every value was read, a value is not a number, a dye curve has
        // more than MAX_POINTS points or two points with the same reading.
        LOAD_FORMAT = 5,
        LOAD_TURBIDITY_NOT_ABOVE_BLANK = 6,
        LOAD_LED_NOT_ABOVE_BLANK = 7,
        // Concentrations are divided by the standards' concentration.
        LOAD_STANDARD_NOT_POSITIVE = 8,
        // 0 means no conductivity calibration; below 0 it is no cell constant.
        LOAD_CELL_CONSTANT_NEGATIVE = 9,
    };
    static constexpr int MAX_POINTS = 6;
    static constexpr std::size_t TEXT_SIZE = 15; // 14 characters and the terminator

    using Ttext = std::array<char, TEXT_SIZE>;

    Tvesk_fluo() { clear(); }
    // Empties model, serial and the dye names.
    void clear();
    int load(const char* file_name);
    // The same for the file's text held in memory.
    int load_text(std::string_view text);
    // Fills the result fields of the sample; sensitivity 0 disables the turbidity correction.
    void convert(Tfluo_sample& sample, double sensitivity) const;
    // A short text for a load result code.
    static const char* result_text(int code);

    // The reading of detector k (0..2 LED1..LED3, 3 TURB) for solution s.
    double reading(int k, int s) const { return cal[k & 1][k >> 1][s]; }
    double blank(int k) const { return reading(k, 0); }

    Ttext model{};
    Ttext serial{};
    std::array<Ttext, 7> dyename{};
    double cal[2][2][7]{};
    std::array<std::int32_t, 3> coftu_degree{};
    double coftu[3][10]{};
    std::int32_t nlamp = 0;
    double ssss = 0;
    double c11 = 0, c12 = 0, c13 = 0, c21 = 0, c22 = 0, c23 = 0, c31 = 0, c32 = 0, c33 = 0;
    double denom = 0, den12 = 0, den23 = 0, den31 = 0;
    double coef[3][6]{};
    double c0 = 0, c1 = 0, c2 = 0;
    double condcal = 0;
    double tref = 0;
    double cpc1 = 0, cpc2 = 0;
    std::array<double, 3> condnl{};
    // Whether the turbidity curve and each LED's cross-talk curve hold usable constants (a load
    // that ended with result 6 or 7 leaves them unusable, and convert does not apply them).
    bool turbidity_valid = true;
    std::array<bool, 3> crosstalk_valid{true, true, true};

private:
    void derive_constants(int& result);
};
