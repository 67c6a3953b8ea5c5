/*
 * Loads a fluorometer calibration text into member tables of readings, dye curves and conductivity
 * constants, derives the unmixing and turbidity constants from them, and converts samples to
 * concentrations. load reads the file whole and hands it to load_text, which walks it by fixed
 * counts of tokens and lines and then calls derive_constants. convert depends on the members that
 * both of these fill. The reported result is the last check that failed, and a missing or
 * non-numeric value outranks every other.
 */
#include "fluorometry/vesk_fluo.h"

#include "fluorometry/interpolation.h"
#include "framework/number_helpers.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// The calibration file as whitespace-separated tokens and line skips.
class Ttoken_stream {
public:
    explicit Ttoken_stream(std::string_view text_) : text(text_) {}

    // The next token, or an empty view at the end of the text (which marks a missing value).
    std::string_view token() {
        while (pos < text.size() && is_space(text[pos]))
            ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && !is_space(text[pos]))
            ++pos;
        // Consecutive reads past the end keep returning empty views, so a cut-off file sets
        // missing instead of failing part-way through.
        if (start == pos) missing = true;
        return text.substr(start, pos - start);
    }
    double real() {
        const std::string_view t = token();
        double value = 0;
        // An empty token or one that does not parse sets missing; the caller still gets a value
        // and reading continues, so the rest of the layout is still walked.
        if (t.empty() || parse_double(t, value)) missing = true;
        return value;
    }
    std::int32_t integer() {
        const std::string_view t = token();
        std::int32_t value = 0;
        if (t.empty() || parse_int(t, value)) missing = true;
        return value;
    }
    // Up to and including the next line end, or to the end of the text.
    void skip_line() {
        while (pos < text.size() && text[pos] != '\n')
            ++pos;
        if (pos < text.size()) ++pos;
    }
    void skip_lines(int n) {
        for (int i = 0; i < n; ++i)
            skip_line();
    }
    bool at_end() const { return pos >= text.size(); }

    bool missing = false;

private:
    static bool is_space(char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    }
    std::string_view text;
    std::size_t pos = 0;
};

// Texts longer than 14 characters are cut.
void store_text(Tvesk_fluo::Ttext& out, std::string_view text) {
    out.fill(0);
    // At most size - 1 characters are copied onto a zero-filled array, so the text always ends in
    // a zero.
    const std::size_t n = text.size() < out.size() - 1 ? text.size() : out.size() - 1;
    text.copy(out.data(), n);
}

} // namespace

void Tvesk_fluo::clear() {
    // Only the texts are zeroed here; the numeric calibration members keep their values.
    model.fill(0);
    serial.fill(0);
    for (auto& name : dyename)
        name.fill(0);
}

const char* Tvesk_fluo::result_text(int code) {
    switch (code) {
    case LOAD_OK:
        return "calibration loaded";
    case LOAD_NO_FILE_NAME:
        return "no calibration file name";
    case LOAD_CANNOT_OPEN:
        return "the calibration file cannot be opened";
    case LOAD_DYE_POINT_NOT_ABOVE_BLANK:
        return "a dye curve point is not above the blank";
    case LOAD_LAMP_COUNT:
        return "the number of lamps is not 2 to 5";
    case LOAD_FORMAT:
        return "the calibration file is incomplete or malformed (missing or non-numeric value, "
               "more than 6 points, or two points with the same reading)";
    case LOAD_TURBIDITY_NOT_ABOVE_BLANK:
        return "a turbidity standard's TURB reading is not above the TURB blank";
    case LOAD_LED_NOT_ABOVE_BLANK:
        return "a turbidity standard's LED reading is not above that LED's blank";
    case LOAD_STANDARD_NOT_POSITIVE:
        return "the standards' concentration is not above 0";
    case LOAD_CELL_CONSTANT_NEGATIVE:
        return "the conductivity cell constant is below 0";
    // A code outside the listed ones still gets a text instead of a null pointer.
    default:
        return "unknown calibration result";
    }
}

int Tvesk_fluo::load(const char* file_name) {
    if (!file_name || !*file_name) return LOAD_NO_FILE_NAME;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(file_name, "rb"), &std::fclose);
    if (!file) return LOAD_CANNOT_OPEN;
    std::string text;
    char chunk[4096];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        // A read error also returns 0, so it ends the read just like the end of the file.
        if (got == 0) break;
        text.append(chunk, got);
    }
    // The file is closed before parsing, because the whole text is already in memory.
    file.reset();
    return load_text(text);
}

int Tvesk_fluo::load_text(std::string_view text) {
    int result = LOAD_OK;
    Ttoken_stream in(text);

    // Header: the fourth token is the model, the sixth the serial number.
    for (int i = 0; i < 6; ++i) {
        const std::string_view t = in.token();
        if (i == 3) store_text(model, t);
        if (i == 5) store_text(serial, t);
    }
    // The first skip finishes the line that holds the sixth token, so five more lines are dropped
    // after it.
    in.skip_lines(6);

    // Readings of the four detectors for the seven solutions.
    for (int s = 0; s < 7; ++s) {
        in.skip_line();
        store_text(dyename[static_cast<std::size_t>(s)], in.token());
        // Solutions 4 to 6 have one extra token before their readings.
        if (s >= 4) in.token();
        for (int k = 0; k < 4; ++k) {
            // Each reading is preceded by a label token. Detector k is stored at cal[k & 1][k >>
            // 1], so detector 2 goes to cal[0][1][s].
            in.token();
            cal[k & 1][k >> 1][s] = in.real();
        }
        in.skip_line();
    }
    in.skip_lines(3);

    // Dye curves: n points (A, B); x = log10(B - blank).
    for (int k = 0; k < 3; ++k) {
        std::int32_t n = in.integer();
        if (n < 0) n = 0;
        // Too many points is an error, but every point is still read so that the tokens after the
        // curve stay in step.
        if (n > MAX_POINTS) result = LOAD_FORMAT;
        double x[MAX_POINTS]{}, y[MAX_POINTS]{};
        bool usable = n <= MAX_POINTS;
        for (std::int32_t i = 0; i < n && !in.at_end(); ++i) {
            in.skip_line();
            const double a = in.real();
            const double b = in.real();
            if (i >= MAX_POINTS) continue; // read past to keep the file in step
            const double above = b - blank(k);
            // The negated test also catches NaN. Any bad point leaves the whole curve unfitted
            // (degree 0) while the loop reads on.
            if (!(above > 0)) {
                result = LOAD_DYE_POINT_NOT_ABOVE_BLANK;
                usable = false;
                continue;
            }
            x[i] = std::log10(above);
            y[i] = a;
        }
        // The curve is reset before the fit, so a curve that is refused or has fewer than 2 points
        // keeps degree 0 and all-zero coefficients.
        coftu_degree[static_cast<std::size_t>(k)] = 0;
        for (double& c : coftu[k])
            c = 0;
        if (n >= 2 && usable) {
            // With n points the curve has degree n - 1. A fit fails on two equal x, meaning two
            // points with the same reading.
            if (interpolating_polynomial(x, y, static_cast<std::size_t>(n), coftu[k]))
                coftu_degree[static_cast<std::size_t>(k)] = n - 1;
            else
                result = LOAD_FORMAT;
        }
        in.skip_lines(2);
    }

    nlamp = in.integer();
    in.skip_line();
    // An out-of-range count is recorded, but parsing goes on, so later errors can still replace
    // it.
    if (nlamp < 2 || nlamp > 5) result = LOAD_LAMP_COUNT;
    in.skip_lines(3);
    ssss = in.real();
    in.skip_lines(2);
    condcal = in.real();
    tref = in.real();
    cpc1 = in.real();
    cpc2 = in.real();
    in.skip_line();
    for (double& c : condnl)
        c = in.real();

    // derive_constants runs even after earlier errors, so its own checks can overwrite the result;
    // the checks after it can overwrite it again.
    derive_constants(result);
    if (!(ssss > 0)) result = LOAD_STANDARD_NOT_POSITIVE;
    if (condcal < 0) result = LOAD_CELL_CONSTANT_NEGATIVE;
    // A file cut short or with a value that is not a number outranks what was derived from it.
    if (in.missing) result = LOAD_FORMAT;
    return result;
}

void Tvesk_fluo::derive_constants(int& result) {
    // Response matrix: detector i (LED i) against standard j (dye j), above the blank.
    auto response = [this](int led, int standard) {
        // Solution 0 serves as the blank for every detector, so each response is a reading minus
        // that blank.
        return reading(led, standard) - reading(led, 0);
    };
    c11 = response(0, 1);
    c12 = response(0, 2);
    c13 = response(0, 3);
    c21 = response(1, 1);
    c22 = response(1, 2);
    c23 = response(1, 3);
    c31 = response(2, 1);
    c32 = response(2, 2);
    c33 = response(2, 3);
    // With ssss 0 the denominators are left as they were, and load_text then reports
    // LOAD_STANDARD_NOT_POSITIVE.
    if (ssss != 0) {
        // The cofactor expansion of the 3 by 3 response matrix. The 2 by 2 minors below serve
        // convert when only two LEDs are present.
        const double det = c11 * (c22 * c33 - c23 * c32) - c12 * (c21 * c33 - c23 * c31) +
                           c13 * (c21 * c32 - c22 * c31);
        denom = det / ssss;
        den12 = (c11 * c22 - c12 * c21) / ssss;
        den23 = (c22 * c33 - c23 * c32) / ssss;
        den31 = (c11 * c33 - c13 * c31) / ssss;
    }

    // Turbidity standards: T_j = log10 of TURB above its blank.
    double t[3]{};
    bool turbidity_ok = true;
    for (int j = 0; j < 3; ++j) {
        // Solutions 4 to 6 are the turbidity standards, measured on detector 3 (TURB).
        const double above = reading(3, 4 + j) - blank(3);
        if (!(above > 0)) {
            result = LOAD_TURBIDITY_NOT_ABOVE_BLANK;
            turbidity_ok = false;
            continue;
        }
        t[j] = std::log10(above);
    }

    // Cross-talk of turbidity into each LED: quadratic through (T_j, y_j).
    for (int k = 0; k < 3; ++k) {
        double y[3]{};
        bool ok = turbidity_ok;
        for (int j = 0; j < 3; ++j) {
            const double above = reading(k, 4 + j) - blank(k);
            if (!(above > 0)) {
                result = LOAD_LED_NOT_ABOVE_BLANK;
                ok = false;
                continue;
            }
            y[j] = std::log10(above);
        }
        for (double& c : coef[k])
            c = 0;
        // The fit fails on two equal T, which also leaves the cross-talk for that LED off.
        crosstalk_valid[static_cast<std::size_t>(k)] =
            ok && interpolating_polynomial(t, y, 3, coef[k]);
    }

    // Turbidity curve c0 + c1 T + c2 T^2 through (T0, 0), (T1, 1), (T2, 2).
    turbidity_valid = false;
    if (turbidity_ok) {
        // The curve comes from subtracting adjacent equations and applying Cramer's rule. For T =
        // 0, 1, 2: d = 3·1 − 1·1 = 2, c1 = (3 − 1)/2 = 1, c2 = 0, c0 = 0. convert raises 10 to the
        // curve, so the standards stand for 1, 10 and 100.
        const double q0 = t[0] * t[0], q1 = t[1] * t[1], q2 = t[2] * t[2];
        const double d = (q2 - q1) * (t[1] - t[0]) - (q1 - q0) * (t[2] - t[1]);
        if (d != 0) {
            c1 = ((q2 - q1) - (q1 - q0)) / d;
            c2 = ((t[1] - t[0]) - (t[2] - t[1])) / d;
            turbidity_valid = true;
        }
        c0 = 0 - t[0] * c1 - q0 * c2;
    } else {
        c0 = c1 = c2 = 0;
    }
}

void Tvesk_fluo::convert(Tfluo_sample& sample, double sensitivity) const {
    // An LED that is absent keeps 0.01 in its result, because the clamps below apply only to
    // present LEDs.
    double v[3]{0.01, 0.01, 0.01};
    double led[3]{0.01, 0.01, 0.01};
    bool present[3];
    for (int k = 0; k < 3; ++k) {
        present[k] = sample.led_present[static_cast<std::size_t>(k)] != 0;
        v[k] = sample.led[static_cast<std::size_t>(k)];
    }

    double turbidity = 0;
    if (sample.turb_present) {
        double r = sample.turb - blank(3);
        // A TURB reading below the blank becomes 0.01, and exactly 0 is mapped to log −20 instead
        // of taking log10(0).
        if (r < 0) r = 0.01;
        const double l = r == 0 ? -20.0 : std::log10(r);
        for (int k = 0; k < 3; ++k) {
            if (!present[k]) continue;
            double crosstalk = 0;
            if (crosstalk_valid[static_cast<std::size_t>(k)])
                crosstalk =
                    std::pow(10.0, coef[k][0] + coef[k][1] * l + coef[k][2] * l * l) * sensitivity;
            v[k] = sample.led[static_cast<std::size_t>(k)] - blank(k) - crosstalk;
            if (v[k] < 0) v[k] = 0.01;
        }
        turbidity = turbidity_valid ? std::pow(10.0, c0 + c1 * l + c2 * l * l) : NAN;
    }

    double conductivity = 0;
    if (sample.conductivity_present) {
        const double dt = sample.temperature - tref;
        // The compensation is 1 + cpc1·dt + cpc2·dt². For example, cpc1 = 0.02, cpc2 = 0 and dt =
        // 5 give 1.1, dividing the cell constant by 1.1. A zero compensation gives a zero cell
        // constant.
        const double compensation = cpc2 * dt * dt + cpc1 * dt + 1.0;
        const double cell = compensation != 0 ? condcal / compensation : 0.0;
        const double s = cell * sample.conductivity;
        const double ls = s > 0 ? std::log10(s) : 0.0;
        conductivity = std::pow(10.0, condnl[0] + condnl[1] * ls + condnl[2] * ls * ls);
    }

    const int count = present[0] + present[1] + present[2];
    const double a = v[0], b = v[1], c = v[2];
    // With one LED the result is the linear ssss·v / cii. A fitted dye curve in log v replaces it
    // when the reading is above 0.
    if (count == 1) {
        const double diagonal[3]{c11, c22, c33};
        for (int k = 0; k < 3; ++k) {
            if (!present[k]) continue;
            if (diagonal[k] != 0) led[k] = ssss * v[k] / diagonal[k];
            const int degree = coftu_degree[static_cast<std::size_t>(k)];
            if (degree != 0 && v[k] > 0) {
                const double p = polynomial_value(coftu[k], static_cast<std::size_t>(degree) + 1,
                                                  std::log10(v[k]));
                led[k] = std::pow(10.0, p + 9);
            }
        }
    } else if (count == 2) {
        // Cramer's rule on the 2 by 2 subsystem of the present LEDs. den12 already carries the
        // division by ssss, so led[0] = ssss(a·c22 − b·c12)/(c11·c22 − c12·c21).
        if (present[0] && present[1]) {
            if (den12 != 0) {
                led[0] = (a * c22 - b * c12) / den12;
                led[1] = (c11 * b - c21 * a) / den12;
            }
        } else if (present[1] && present[2]) {
            if (den23 != 0) {
                led[1] = (b * c33 - c * c23) / den23;
                led[2] = (c22 * c - c32 * b) / den23;
            }
        } else if (den31 != 0) {
            led[2] = (c11 * c - c31 * a) / den31;
            led[0] = (c33 * a - c13 * c) / den31;
        }
    } else if (count == 3 && denom != 0) {
        led[0] =
            (a * (c22 * c33 - c23 * c32) - c12 * (b * c33 - c23 * c) + c13 * (b * c32 - c22 * c)) /
            denom;
        led[1] =
            (c11 * (b * c33 - c23 * c) - a * (c21 * c33 - c23 * c31) + c13 * (c21 * c - b * c31)) /
            denom;
        led[2] =
            (c11 * (c22 * c - b * c32) - c12 * (c21 * c - b * c31) + a * (c21 * c32 - c22 * c31)) /
            denom;
    }

    if (present[0] && led[0] < 0.0105) led[0] = 0.0105;
    if (present[1] && led[1] < 0.1) led[1] = 0.1;
    if (present[2] && led[2] < 0.1) led[2] = 0.1;
    for (int k = 0; k < 3; ++k)
        sample.led_result[static_cast<std::size_t>(k)] = led[k];
    // A NaN from an invalid turbidity curve passes through unchanged, since NaN <= 0.1 is false.
    if (sample.turb_present) sample.turb_result = turbidity <= 0.1 ? 0.1 : turbidity;
    if (sample.conductivity_present)
        sample.conductivity_result = conductivity <= 0.1 ? 0.1 : conductivity;
}
