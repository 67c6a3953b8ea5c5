// Calibration file reading, derived constants and conversions, checked against values computed
// independently (tests/data/fluorometry/expected_conversions.py).
#include "fluorometry/interpolation.h"
#include "fluorometry/vesk_fluo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// LUMENO_TEST_DATA has to expand to a string literal, because the path is formed by joining
// adjacent literals. Every calibration test except the interpolation one reads this same file.
const std::string CALIBRATION = LUMENO_TEST_DATA "/fluorometry/calibrat.dat";

// Reads the whole file in binary mode, so the parser gets the text byte for byte. A file that
// cannot be opened yields an empty string, which ResultCodes rejects before building its cases.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces only the first occurrence. If from is missing, it records a failure naming it and
// returns the text unchanged, so a token that has vanished from the fixture shows up instead of
// silently testing the good file.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The tolerance is relative for magnitudes of 1 or more and absolute below that. For example,
// expected 2005 allows about 2.005e-6, and expected 0.01 allows 1e-9.
void expect_close(double actual, double expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

} // namespace

TEST(Calibration, LoadsTheFileAndDerivesTheConstants) {
    Tvesk_fluo fluo;
    // ASSERT, not EXPECT: the field checks below mean nothing if the file did not load.
    ASSERT_EQ(fluo.load(CALIBRATION.c_str()), Tvesk_fluo::LOAD_OK);
    EXPECT_STREQ(fluo.model.data(), "VF-3000");
    EXPECT_STREQ(fluo.serial.data(), "SN1234");
    EXPECT_STREQ(fluo.dyename[0].data(), "BLANK");
    EXPECT_STREQ(fluo.dyename[3].data(), "TINOPAL");
    EXPECT_STREQ(fluo.dyename[6].data(), "TURB100");
    EXPECT_EQ(fluo.cal[1][1][6], 2005.0); // TURB of the last standard
    EXPECT_EQ(fluo.cal[0][1][3], 608.0);  // LED3 of dye 3
    EXPECT_EQ(fluo.nlamp, 3);
    EXPECT_EQ(fluo.ssss, 100.0);
    EXPECT_EQ(fluo.condcal, 1.05);
    EXPECT_EQ(fluo.tref, 25.0);
    EXPECT_EQ(fluo.cpc2, 0.0001);
    EXPECT_EQ(fluo.condnl[2], 0.002);
    EXPECT_EQ(fluo.coftu_degree[0], 2);
    EXPECT_EQ(fluo.coftu_degree[1], 0); // one point: no curve
    EXPECT_EQ(fluo.coftu_degree[2], 1);
    EXPECT_EQ(fluo.c11, 1000.0);
    EXPECT_EQ(fluo.c32, 90.0);
    // The turbidity standards are 1, 10, 100 decades above the blank: the curve is T - log10(20).
    EXPECT_NEAR(fluo.c0, -std::log10(20.0), 1e-12);
    EXPECT_NEAR(fluo.c1, 1.0, 1e-12);
    EXPECT_NEAR(fluo.c2, 0.0, 1e-12);
    // Set because every turbidity standard lies above the blank. The failed-load test shows it
    // cleared when one does not.
    EXPECT_TRUE(fluo.turbidity_valid);
}

TEST(Calibration, ConversionsMatchIndependentValues) {
    Tvesk_fluo fluo;
    ASSERT_EQ(fluo.load(CALIBRATION.c_str()), Tvesk_fluo::LOAD_OK);
    // Each line holds twelve inputs (three LED readings, three presence flags, turbidity and its
    // flag, temperature, conductivity and its flag, sensitivity), one separator token, then five
    // expected results: three LEDs, turbidity, conductivity.
    std::istringstream cases(read_text(LUMENO_TEST_DATA "/fluorometry/expected_conversions.txt"));
    std::string line;
    int count = 0;
    while (std::getline(cases, line)) {
        std::istringstream in(line);
        double led[3], present[3], turb, pturb, temperature, cond, pcond, sensitivity;
        in >> led[0] >> led[1] >> led[2] >> present[0] >> present[1] >> present[2] >> turb >>
            pturb >> temperature >> cond >> pcond >> sensitivity;
        // The separator is read and discarded; it only divides the inputs from the expected
        // values.
        std::string arrow;
        in >> arrow;
        double expected[5];
        for (double& e : expected)
            in >> e;
        // Any line with fewer than seventeen readable tokens fails here, a blank line included, so
        // a malformed case stops the test instead of comparing unset values.
        ASSERT_FALSE(in.fail()) << line;

        Tfluo_sample sample;
        for (int k = 0; k < 3; ++k) {
            sample.led[static_cast<std::size_t>(k)] = led[k];
            sample.led_present[static_cast<std::size_t>(k)] = present[k] != 0;
        }
        sample.turb = turb;
        sample.turb_present = pturb != 0;
        sample.temperature = temperature;
        sample.conductivity = cond;
        sample.conductivity_present = pcond != 0;
        fluo.convert(sample, sensitivity);
        // All three LED results are compared even for channels flagged absent, so the expected
        // file holds a value for each.
        for (int k = 0; k < 3; ++k)
            expect_close(sample.led_result[static_cast<std::size_t>(k)], expected[k],
                         line + " LED" + std::to_string(k + 1));
        // Turbidity and conductivity are checked only when flagged present; otherwise their
        // expected columns are ignored.
        if (pturb != 0) expect_close(sample.turb_result, expected[3], line + " TURB");
        if (pcond != 0) expect_close(sample.conductivity_result, expected[4], line + " cond");
        ++count;
    }
    // Keeps a shortened expectations file from passing with fewer comparisons.
    EXPECT_EQ(count, 10);
}

TEST(Calibration, ResultCodes) {
    const std::string good = read_text(CALIBRATION);
    ASSERT_FALSE(good.empty());
    struct Tcase {
        const char* name;
        std::string text;
        int expected;
    };
    // Each case edits one token of the good file through replaced. The file-cut-short case keeps
    // only the text before the conductivity section.
    const Tcase cases[] = {
        {"lamps out of range", replaced(good, "3 lamps", "6 lamps"), Tvesk_fluo::LOAD_LAMP_COUNT},
        {"dye point not above the blank", replaced(good, "-9.0 20.0", "-9.0 10.0"),
         Tvesk_fluo::LOAD_DYE_POINT_NOT_ABOVE_BLANK},
        {"turbidity standard not above the blank", replaced(good, "TB 205.0", "TB 4.0"),
         Tvesk_fluo::LOAD_TURBIDITY_NOT_ABOVE_BLANK},
        {"LED not above its blank", replaced(good, "L2 13.5", "L2 12.0"),
         Tvesk_fluo::LOAD_LED_NOT_ABOVE_BLANK},
        {"file cut short", good.substr(0, good.find("conductivity:")), Tvesk_fluo::LOAD_FORMAT},
        {"too many points", replaced(good, "1\n  -8.5 500.0", "7\n  -8.5 500.0"),
         Tvesk_fluo::LOAD_FORMAT},
        {"two points with the same reading", replaced(good, "-7.5 408.0", "-7.5 18.0"),
         Tvesk_fluo::LOAD_FORMAT},
        {"empty file", "", Tvesk_fluo::LOAD_FORMAT},
        // The last error met wins: the lamp count comes after the dye curves.
        {"two errors", replaced(replaced(good, "-9.0 20.0", "-9.0 10.0"), "3 lamps", "1 lamp"),
         Tvesk_fluo::LOAD_LAMP_COUNT},
    };
    // A fresh object per case, so nothing from an earlier load can affect the result.
    for (const Tcase& c : cases) {
        Tvesk_fluo fluo;
        EXPECT_EQ(fluo.load_text(c.text), c.expected) << c.name;
    }
    Tvesk_fluo fluo;
    // An empty or null name is reported separately from a path that cannot be opened.
    EXPECT_EQ(fluo.load(""), Tvesk_fluo::LOAD_NO_FILE_NAME);
    EXPECT_EQ(fluo.load(nullptr), Tvesk_fluo::LOAD_NO_FILE_NAME);
    EXPECT_EQ(fluo.load("/nonexistent/calibrat.dat"), Tvesk_fluo::LOAD_CANNOT_OPEN);
}

TEST(Calibration, FailedLoadsStillDeriveAndNeverUseInvalidCurves) {
    const std::string good = read_text(CALIBRATION);
    Tvesk_fluo fluo;
    // The same object serves all three loads below.
    ASSERT_EQ(fluo.load_text(replaced(good, "3 lamps", "6 lamps")), Tvesk_fluo::LOAD_LAMP_COUNT);
    EXPECT_EQ(fluo.c11, 1000.0); // constants derived despite the error
    // nlamp keeps the out-of-range count that was read.
    EXPECT_EQ(fluo.nlamp, 6);

    // A turbidity standard below the blank: no turbidity curve, no cross-talk correction.
    ASSERT_EQ(fluo.load_text(replaced(good, "TB 205.0", "TB 4.0")),
              Tvesk_fluo::LOAD_TURBIDITY_NOT_ABOVE_BLANK);
    EXPECT_FALSE(fluo.turbidity_valid);
    Tfluo_sample sample;
    sample.led = {400.0, 0, 0};
    sample.led_present = {1, 0, 0};
    sample.turb = 60;
    sample.turb_present = 1;
    // Only LED1 and turbidity are present. With no valid curve, the turbidity result is NaN while
    // the LED result stays finite.
    fluo.convert(sample, 1.0);
    EXPECT_TRUE(std::isnan(sample.turb_result));
    EXPECT_TRUE(std::isfinite(sample.led_result[0]));

    // Long texts are cut to 14 characters.
    ASSERT_EQ(fluo.load_text(replaced(good, "VF-3000", "VF-3000-WITH-A-LONG-NAME")),
              Tvesk_fluo::LOAD_OK);
    EXPECT_STREQ(fluo.model.data(), "VF-3000-WITH-A");
    // After a successful load, clear leaves the model and the seventh dye name empty.
    fluo.clear();
    EXPECT_STREQ(fluo.model.data(), "");
    EXPECT_STREQ(fluo.dyename[6].data(), "");
}

TEST(Calibration, UncalibratedConversionGivesTheLowerLimits) {
    const Tvesk_fluo fluo; // every constant 0
    Tfluo_sample sample;
    sample.led = {500, 400, 300};
    sample.led_present = {1, 1, 1};
    sample.turb = 20;
    sample.turb_present = 1;
    sample.conductivity = 0;
    sample.conductivity_present = 1;
    fluo.convert(sample, 1.0);
    // With all constants at zero, the LED results fall to fixed lower limits, and LED1's limit
    // differs from the other two.
    EXPECT_EQ(sample.led_result[0], 0.0105);
    EXPECT_EQ(sample.led_result[1], 0.1);
    EXPECT_EQ(sample.led_result[2], 0.1);
    EXPECT_EQ(sample.turb_result, 1.0);         // 10^c0 with c0 = 0
    EXPECT_EQ(sample.conductivity_result, 1.0); // 10^condnl[0] with condnl[0] = 0

    // Sensitivity 0 leaves the LED readings blank-corrected only.
    Tvesk_fluo calibrated;
    ASSERT_EQ(calibrated.load(CALIBRATION.c_str()), Tvesk_fluo::LOAD_OK);
    Tfluo_sample one;
    one.led = {0, 350.0, 0};
    one.led_present = {0, 1, 0};
    one.turb = 500;
    one.turb_present = 1;
    calibrated.convert(one, 0.0);
    // Worked value: 100 × (350 − 12) / 800 = 42.25.
    EXPECT_DOUBLE_EQ(one.led_result[1], 100.0 * (350.0 - 12.0) / 800.0);
}

// Six points fix a degree-five polynomial, so interpolating values produced by polynomial_value
// must return its six coefficients. The one-point case shows the coefficients run from the
// constant term upward.
TEST(Interpolation, RecoversPolynomialsAndRejectsEqualAbscissae) {
    const double x[] = {-1.0, 0.5, 2.0, 3.0, 4.5, 6.0};
    double y[6];
    const double p[] = {1.5, -2.0, 0.25, 0.5, -0.125, 0.0625};
    for (int i = 0; i < 6; ++i)
        y[i] = polynomial_value(p, 6, x[i]);
    double c[6];
    ASSERT_TRUE(interpolating_polynomial(x, y, 6, c));
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(c[i], p[i], 1e-11) << i;
    const double same[] = {1.0, 1.0};
    // Two equal abscissae make the system singular, and the call reports failure.
    EXPECT_FALSE(interpolating_polynomial(same, y, 2, c));
    const double one_x[] = {2.0}, one_y[] = {7.0};
    ASSERT_TRUE(interpolating_polynomial(one_x, one_y, 1, c));
    EXPECT_EQ(c[0], 7.0);
}
