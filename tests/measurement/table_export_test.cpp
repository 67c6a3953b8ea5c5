/*
 * Covers three export pieces: CSV escaping of single fields and of a whole Tgrid_table,
 * write_file_replacing's replace-or-keep handling of a target file, and Tresult_view_state's check
 * marks. The view-state test runs its choices and option strings one after another on the same
 * object, so each expectation depends on the steps before it. It also checks how the time zone
 * offset depends on the gmt flag.
 */
#include "measurement/csv_writer.h"
#include "measurement/result_view_state.h"
#include "measurement/table_file.h"
#include "measurement_test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A field is quoted only when it holds a comma, a quote or a line break, and quotes inside it are
// doubled. Spaces and valid UTF-8 such as the degree sign pass unchanged. Each byte that is not
// valid UTF-8 becomes EF BF BD, and in the last case the comma still forces quotes around the
// replaced text.
TEST(Csv, FieldQuoting) {
    const struct {
        const char* field;
        const char* written;
    } cases[] = {
        {"12.50", "12.50"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"T [\u00b0C]", "T [\u00b0C]"},
        {" spaced ", " spaced "},
        // Not UTF-8 (a Latin-1 filter name): U+FFFD for each such byte, the file stays UTF-8.
        {"caf\xe9", "caf\xef\xbf\xbd"},
        {"\xb0\xe9,", "\"\xef\xbf\xbd\xef\xbf\xbd,\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_csv_field(out, c.field);
        EXPECT_EQ(out, c.written) << c.field;
    }
}

TEST(Csv, HeaderOfNameAndUnitAbsentValuesAndEmptyRows) {
    // Two fixed rows (name, unit), a row with absent values, a row of nothing.
    Tgrid_table table(5, 3, 2, {});
    const char* const cells[5][3] = {{"Timestamp", "meter", "F,2"},
                                     {"UNIX", "", "mV"},
                                     {"1466431200", "-", "12.50"},
                                     {"-", "-", "-"},
                                     {"", "", ""}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            table.set(r, c, cells[r][c]);
    std::string text;
    append_csv_text(table, text);
    // The name and unit rows merge into "name [unit]", and an empty unit leaves the name alone.
    // The merged "F,2 [mV]" is quoted for its comma. A "-" cell is written as empty, and the
    // all-"-" row and the all-empty row are both left out.
    EXPECT_EQ(text, "Timestamp [UNIX],meter,\"F,2 [mV]\"\n1466431200,,12.50\n");
}

TEST(TableFile, ReplacesWholeOrKeepsWhatWasThere) {
    const fs::path dir = test_support::fresh_directory("table_file");
    const fs::path target = dir / "t.txt";
    test_support::write_file(target, std::string_view("previous"));
    std::string why;
    // A write that fails half-way leaves the previous file and no temporary beside it.
    EXPECT_FALSE(write_file_replacing(
        target.c_str(),
        [](std::FILE* f) {
            std::fputs("half", f);
            return false;
        },
        &why));
    EXPECT_NE(why, "");
    EXPECT_EQ(test_support::read_file(target), "previous");
    // Exactly one entry remains in the directory: the target itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    EXPECT_TRUE(write_file_replacing(target.c_str(),
                                     [](std::FILE* f) { return std::fputs("new text", f) >= 0; }));
    EXPECT_EQ(test_support::read_file(target), "new text");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    EXPECT_FALSE(write_file_replacing((dir / "none" / "t.txt").c_str(),
                                      [](std::FILE*) { return true; }, &why));
    // A missing parent directory fails before the callback runs, and why says "cannot create".
    EXPECT_NE(why.find("cannot create"), std::string::npos) << why;
    fs::remove_all(dir);
}

TEST(ResultViewState, CheckMarksFollowTheChoices) {
    using S = Tresult_view_state;
    S state;
    state.choose_display(S::ZDL_12);
    EXPECT_TRUE(state.choose_extension(S::ELSTER));
    EXPECT_FALSE(state.choose_extension(S::ELSTER)); // already checked: nothing changes
    EXPECT_TRUE(state.columns.flag(42));
    EXPECT_TRUE(state.display_checked[S::ZDL_12]);
    EXPECT_TRUE(state.extension_checked[S::ELSTER]);

    // Choosing another display clears the ELSTER mark, the old display mark and column 42.
    state.choose_display(S::QJF_14);
    EXPECT_FALSE(state.columns.flag(42));
    EXPECT_FALSE(state.extension_checked[S::ELSTER]);
    EXPECT_FALSE(state.display_checked[S::ZDL_12]);

    state.choose_extension(S::GPS);
    // The custom filter clears every display and extension mark.
    state.choose_custom_filter();
    EXPECT_TRUE(state.custom_checked);
    EXPECT_EQ(state.display_checked, (std::array<bool, S::DISPLAY_COUNT>{}));
    EXPECT_EQ(state.extension_checked, (std::array<bool, S::EXTENSION_COUNT>{}));
    EXPECT_TRUE(state.columns.flag(33)); // the columns stay for the next standard table

    // The controller's options.
    const struct {
        const char* name;
        const char* value;
        bool understood;
        int checked_display; // -1: none
        bool custom;
    } options[] = {
        {"display_type", "custom", true, -1, true}, // changes nothing
        {"display_type", "zdl-1f", true, S::ZDL_1, false},
        {"DISPLAY_TYPE", "QJF-16", true, S::QJF_16, false},
        {"display_type", "unknown", false, S::QJF_16, false},
        {"display_type", "all_off", true, -1, false},
    };
    for (const auto& o : options) {
        EXPECT_EQ(state.set_display_option(o.name, o.value), o.understood) << o.value;
        for (int d = 0; d < S::DISPLAY_COUNT; ++d)
            EXPECT_EQ(state.display_checked[static_cast<std::size_t>(d)], d == o.checked_display)
                << o.value << " " << d;
        EXPECT_EQ(state.custom_checked, o.custom) << o.value;
    }
    EXPECT_TRUE(state.set_display_option("display_extension", "EXTENSION_GPS"));
    EXPECT_TRUE(state.extension_checked[S::GPS]);
    // The offset passes through unchanged unless gmt is set, in which case it is 0.
    EXPECT_EQ(state.zone_offset(3600), 3600);
    state.gmt = true;
    EXPECT_EQ(state.zone_offset(3600), 0);
}

} // namespace
