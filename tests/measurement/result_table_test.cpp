// Column sets, the standard table, custom filter tables, the ppb table and the tabular text.
#include "measurement/column_set.h"
#include "measurement/measurement_test_support.h"
#include "measurement/ppb_table.h"
#include "measurement/result_table.h"
#include "measurement/xml_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Row 0 of a table holds the column names.
std::vector<std::string> headers(const Tresult_table& table) {
    std::vector<std::string> out;
    for (int c = 0; c < table.column_count(); ++c)
        out.push_back(table.cell(0, c));
    return out;
}

std::vector<std::string> row(const Tresult_table& table, int r) {
    std::vector<std::string> out;
    for (int c = 0; c < table.column_count(); ++c)
        out.push_back(table.cell(r, c));
    return out;
}

// A standard table built from no records still has its header row, so headers_for shows which
// columns a set turns on. The last argument is the zone offset in seconds; 3600 below gives
// GMT+01:00.
const std::vector<Tflash_parser_data> no_records;

std::vector<std::string> headers_for(const Tcolumn_set& set) {
    return headers(Tstandard_table(no_records, set, 0));
}

using Tlist = std::vector<std::string>;

// There are two time elements. The first holds one of each element the tables below read; the
// second holds two a33 readings that differ in v, sn and conf, plus an a146.
const char* const SAMPLE =
    "<FLASH_CONTENT><DOWNLOAD station_id=\"3\"/><DATA>\r\n"
    "<time v=\"1466431509\" iso=\"x\">\r\n"
    "    <a144 v=\"21.50\" />\r\n"
    "    <a145 v=\"400.00\" />\r\n"
    "    <a160 v=\"3.62\" />\r\n"
    "    <a166 v=\"1202\" />\r\n"
    "    <a17 off=\"2.00\" on=\"502.00\"/>\r\n"
    "    <a22 k=\"480.000\" T=\"14.00\"/>\r\n"
    "    <a32 v=\"152344\" sn=\"60010000\"/>\r\n"
    "    <a48 v1_pre=\"482\" v1_post=\"16\" v2_pre=\"491\"/>\r\n"
    "    <a195 mode_id=\"10\" latitude=\"46.204370\" longitude=\"6.143323\" speed=\"17.964400\" "
    "heading=\"309.600000\"/>\r\n"
    "</time>\r\n"
    "<time v=\"1466432109\" iso=\"x\">\r\n"
    "    <a33 v=\"5\" sn=\"9\" conf=\"1\"/>\r\n"
    "    <a33 v=\"6\" sn=\"10\" conf=\"2\"/>\r\n"
    "    <a146 v=\"12.5\"/>\r\n"
    "</time>\r\n"
    "</DATA></FLASH_CONTENT>\r\n";

void load_sample(Txml_parser& reader) {
    // An ASSERT inside a void helper returns only from the helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(reader.load_text(SAMPLE, std::string_view(SAMPLE).size()), 0);
}

} // namespace

TEST(ColumnSet, DisplayTypes) {
    Tcolumn_set set;
    // A new set shows only the two timestamp columns.
    EXPECT_EQ(headers_for(set), (Tlist{"Timestamp", "Timestamp"}));
    // Display type names match regardless of case (ZDL-1F here, zdl-12 elsewhere), and this type
    // also turns on ppb conversion.
    ASSERT_TRUE(set.set_display_option("display_type", "ZDL-1F"));
    EXPECT_TRUE(set.ppb_conversion_enabled);
    EXPECT_EQ(headers_for(set),
              (Tlist{"Timestamp", "Timestamp", "T [\u00b0C]", "Vbat [V]", "I161[mA]", "I162[mA]",
                     "V169[V]", "V170[V]", "P168[#]", "P171[#]", "P173[#]", "P175[#]", "In",
                     "I178[mA]", "I180[mA]", "V176[V]"}));
    set.set_display_option("display_type", "qjf-14");
    EXPECT_EQ(headers_for(set),
              (Tlist{"Timestamp", "Timestamp", "T [\u00b0C]", "RH [%]", "Tdew [\u00b0C]"}));
    set.set_display_option("display_type", "qjf-16");
    EXPECT_EQ(headers_for(set), (Tlist{"Timestamp", "Timestamp", "T [\u00b0C]", "P168[#]",
                                       "P171[#]", "P173[#]", "P175[#]", "RH [%]"}));
    // "custom" and unknown types leave the set as it is.
    set.set_display_option("display_type", "custom");
    set.set_display_option("display_type", "something-else");
    // Eight headers remain after both calls: the two timestamps and the six columns of qjf-16.
    EXPECT_EQ(headers_for(set).size(), 8u);
    set.set_display_option("display_type", "all_off");
    EXPECT_EQ(headers_for(set).size(), 2u);
    set.set_display_option("default_affiche", "all_on");
    // all_on adds every column of all_columns() after the two timestamps.
    EXPECT_EQ(headers_for(set).size(), 2u + all_columns().size());
    // extension_none and unknown option names are refused with false.
    EXPECT_FALSE(set.set_display_option("display_extension", "extension_none"));
    EXPECT_FALSE(set.set_display_option("unknown", "x"));
}

TEST(ColumnSet, ExtensionsFollowTheGroupOrder) {
    Tcolumn_set set;
    set.set_display_option("display_type", "zdl-12");
    set.set_display_option("display_extension", "extension_coder4");
    // coder4 adds its eight CNT columns after the display type's columns.
    EXPECT_EQ(headers_for(set),
              (Tlist{"Timestamp", "Timestamp", "T [\u00b0C]", "Vbat [V]", "C166[#]", "C167[#]",
                     "P168[#]",   "P171[#]",   "C172[#]",     "P173[#]",  "C174[#]", "P175[#]",
                     "In",        "CNT0 v",    "CNT0 SN",     "CNT1 v",   "CNT1 SN", "CNT2 v",
                     "CNT2 SN",   "CNT3 v",    "CNT3 SN"}));
    Tcolumn_set other;
    other.set_display_option("display_extension", "extension_gps");
    other.set_display_option("display_extension", "extension_fluorimeter");
    other.set_display_option("display_extension", "extension_zephim");
    // The extensions were set as gps, fluorimeter, zephim, yet the headers come out with the F
    // columns first, then CO2 and Radon, then the GPS columns.
    EXPECT_EQ(headers_for(other),
              (Tlist{"Timestamp",     "Timestamp",  "F1 [mV]",    "F2 [mV]",    "F3 [mV]",
                     "F4 [mV]",       "F5Off [mV]", "F5On  [mV]", "F6Off [mV]", "F6On  [mV]",
                     "F7Off [mV]",    "F7On  [mV]", "F8Off [mV]", "F8On  [mV]", "F9m1/m0",
                     "F9T [\u00b0C]", "CO2",        "Radon",      "latitude",   "longitude",
                     "heading",       "speed"}));
    // A display type replaces the extensions.
    other.set_display_option("display_extension", "extension_elster");
    // Elster's 14 columns, SN through p, go before the four GPS columns, so SN sits 18 from the
    // end and speed stays last.
    EXPECT_EQ(headers_for(other).back(), "speed");
    EXPECT_EQ(headers_for(other)[headers_for(other).size() - 18], "SN");
    other.set_display_option("display_type", "qjf-14");
    // Setting qjf-14 leaves only its five headers, so the extensions are gone.
    EXPECT_EQ(headers_for(other).size(), 5u);
}

TEST(StandardTable, CellsAndTabularText) {
    Txml_parser reader;
    ASSERT_NO_FATAL_FAILURE(load_sample(reader));
    Tcolumn_set set;
    set.set_display_option("display_type", "zdl-12");
    set.set_display_option("display_extension", "extension_elster");
    set.set_display_option("display_extension", "extension_gps");
    set.set_flag(2, true);
    set.set_flag(22, true);
    set.set_flag(38, true);
    set.set_flag(39, true);
    // A zone offset of 3600 shows the times as GMT+01:00.
    const Tstandard_table table(reader.records(), set, 3600);
    // The four rows are the header row, one row for each of the two time elements, and a closing
    // blank row.
    EXPECT_EQ(table.row_count(), 4);
    EXPECT_EQ(table.fixed_rows(), 1);
    EXPECT_EQ(table.column_width(0), 210);
    EXPECT_EQ(table.column_width(1), 80);
    EXPECT_EQ(table.column_width(5), 40);
    EXPECT_EQ(headers(table),
              (Tlist{"Timestamp", "Timestamp", "T [\u00b0C]", "F1 [mV]",    "Vbat [V]",   "P168[#]",
                     "P171[#]",   "P173[#]",   "P175[#]",     "F5Off [mV]", "F5On  [mV]", "In",
                     "CNT0 v",    "CNT0 SN",   "CNT1 v",      "CNT1 SN",    "SN",         "Vb [m3]",
                     "Vm [m3]",   "VbD",       "VmD",         "VbT",        "VmT",        "VbA",
                     "VmA",       "Qb",        "Qm",          "C",          "T",          "p",
                     "latitude",  "longitude", "heading",     "speed"}));
    // Row 1 traces the first time element. a17 gives F5Off 2.00 and F5On 502.00, a32 gives CNT0 v
    // and SN, and a48 gives Vb 482.0016 from v1_pre 482 and v1_post 16. The GPS heading 309.6 and
    // speed 17.9644 print as 310 and 18.0.
    EXPECT_EQ(row(table, 1), (Tlist{"Mon 2016-06-20 15:05:09 GMT+01:00",
                                    "1466431509",
                                    "21.50",
                                    "400.00",
                                    "3.62",
                                    "-",
                                    "-",
                                    "-",
                                    "-",
                                    "2.00",
                                    "502.00",
                                    "-",
                                    "152344",
                                    "60010000",
                                    "-",
                                    "-",
                                    "-",
                                    "482.0016",
                                    "-",
                                    "-",
                                    "-",
                                    "-",
                                    "-",
                                    "-",
                                    "-",
                                    "-",
                                    "-",
                                    "-",
                                    "-",
                                    "-",
                                    "46.2043700",
                                    "6.1433230",
                                    "310",
                                    "18.0"}));
    // The last a33 of a time element wins.
    EXPECT_EQ(table.cell(2, 14), "6");
    EXPECT_EQ(table.cell(2, 15), "10");
    // The closing row holds empty strings, not "-".
    EXPECT_EQ(row(table, 3), Tlist(static_cast<std::size_t>(table.column_count()), ""));

    Tcolumn_set small;
    // Flag 0 alone adds the T column, read from a144.
    small.set_flag(0, true);
    std::string text;
    append_tabular_text(Tstandard_table(reader.records(), small, 0), text);
    // The second time element has no a144, so its T cell is "-", and the blank row prints as three
    // tabs.
    EXPECT_EQ(text, "Timestamp\tTimestamp\tT [\u00b0C]\t\r\n"
                    "Mon 2016-06-20 14:05:09 GMT+00:00\t1466431509\t21.50\t\r\n"
                    "Mon 2016-06-20 14:15:09 GMT+00:00\t1466432109\t-\t\r\n"
                    "\t\t\t\r\n");
    const auto dir = test_support::fresh_directory("tabular");
    // save_tabular writes the same text that append_tabular_text builds and reports true.
    ASSERT_TRUE(save_tabular(Tstandard_table(reader.records(), small, 0), (dir / "t.txt").c_str()));
    EXPECT_EQ(test_support::read_file(dir / "t.txt"), text);
    // A path whose folder does not exist gives false.
    EXPECT_FALSE(save_tabular(Tstandard_table(reader.records(), small, 0), "/nonexistent/t.txt"));
}

namespace {
// The cells of a custom table, kept beyond the filter document's life.
Tgrid_table custom_table(Txml_parser& reader, const char* filter) {
    myXMLdocument document;
    const Txml_node* root = document.load_text(filter);
    // EXPECT is used rather than ASSERT, since ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_NE(root, nullptr);
    const Tcustom_table table = build_custom_table(reader, root, 0);
    std::vector<int> widths;
    for (int c = 0; c < table.column_count(); ++c)
        widths.push_back(table.column_width(c));
    // The grid is given the same size, fixed rows and widths, so only the cells need copying one
    // by one.
    Tgrid_table cells(table.row_count(), table.column_count(), table.fixed_rows(), widths);
    for (int r = 0; r < table.row_count(); ++r)
        for (int c = 0; c < table.column_count(); ++c)
            cells.set(r, c, table.cell(r, c));
    return cells;
}
} // namespace

TEST(CustomFilter, MatchMode) {
    Txml_parser reader;
    ASSERT_NO_FATAL_FAILURE(load_sample(reader));
    // In MATCH mode the FIELD_FILTER keeps the a33 whose conf is 2, so meter reads 6. c1 scales a
    // value and c0 offsets it: 12.5 × 0.001 = 0.0125, printed 0.012500, and 21.50 + 273.15 =
    // 294.650000.
    const Tgrid_table table = custom_table(
        reader, "<FILTER type=\"MATCH\">"
                "<COLUMN name=\"day\" unit=\"d\" element=\"TimeStamp\" time_zone=\"3600\"/>"
                "<COLUMN name=\"meter\" unit=\"m3\" element=\"a33\" attribute=\"v\">"
                "  <FIELD_FILTER field=\"conf\" value=\"2\"/></COLUMN>"
                "<COLUMN name=\"F2\" unit=\"mV\" element=\"a146\" attribute=\"v\"/>"
                "<COLUMN name=\"F2x\" unit=\"V\" element=\"a146\" attribute=\"v\" c1=\"0.001\"/>"
                "<COLUMN name=\"T\" unit=\"K\" element=\"a144\" attribute=\"v\" c0=\"273.15\"/>"
                "<COLUMN name=\"none\" unit=\"\" element=\"a33\" attribute=\"v\">"
                "  <FIELD_FILTER field=\"missing\" value=\"1\"/></COLUMN>"
                "</FILTER>");
    EXPECT_EQ(table.row_count(), 5);
    // There are two fixed rows, names then units, followed by the two time elements and a blank
    // row.
    EXPECT_EQ(table.fixed_rows(), 2);
    EXPECT_EQ(table.column_width(0), 180);
    EXPECT_EQ(headers(table),
              (Tlist{"Timestamp", "Timestamp", "day", "meter", "F2", "F2x", "T", "none"}));
    // An empty unit stays an empty cell.
    EXPECT_EQ(row(table, 1), (Tlist{"ISO", "UNIX", "d", "m3", "mV", "V", "K", ""}));
    // The first time element has no a33, so meter is "-". The none column names a field that no
    // a33 has, so it is "-" in both data rows.
    EXPECT_EQ(row(table, 2), (Tlist{"Mon 2016-06-20 14:05:09 GMT+00:00", "1466431509",
                                    "42541.628576", "-", "-", "-", "294.650000", "-"}));
    // F2 has neither c0 nor c1 and keeps its text as written, 12.5, while the scaled cells print
    // with six decimals.
    EXPECT_EQ(row(table, 3), (Tlist{"Mon 2016-06-20 14:15:09 GMT+00:00", "1466432109",
                                    "42541.635521", "6", "12.5", "0.012500", "-", "-"}));
    EXPECT_EQ(row(table, 4), Tlist(8, ""));
}

TEST(CustomFilter, PositionalMode) {
    Txml_parser reader;
    ASSERT_NO_FATAL_FAILURE(load_sample(reader));
    const Tgrid_table table =
        custom_table(reader, "<FILTER>"
                             "<COLUMN name=\"T\" element=\"a144\" attribute=\"v\"/>"
                             "<COLUMN name=\"F1\" element=\"a145\" attribute=\"v\"/>"
                             "<COLUMN name=\"F2\" element=\"a146\" attribute=\"v\"/>"
                             "<COLUMN name=\"Vbat\" element=\"a160\" attribute=\"v\"/>"
                             "</FILTER>");
    // The first time element begins with a144, so its row fills; F2 is "-" because that element
    // has no a146.
    EXPECT_EQ(row(table, 2), (Tlist{"Mon 2016-06-20 14:05:09 GMT+00:00", "1466431509", "21.50",
                                    "400.00", "-", "3.62"}));
    // The first child (a33) matches no column: the whole row stays "-".
    EXPECT_EQ(row(table, 3),
              (Tlist{"Mon 2016-06-20 14:15:09 GMT+00:00", "1466432109", "-", "-", "-", "-"}));
}

TEST(PpbTable, ReadingsAndRows) {
    Txml_parser reader;
    ASSERT_NO_FATAL_FAILURE(load_sample(reader));
    std::vector<Tppb_sample> seen;
    // The callback gets each timed sample before its results are shown. seen keeps a copy taken
    // before the results are written, so it holds the inputs only.
    const Tppb_table table = build_ppb_table(reader.records(), 4, 0, [&seen](Tppb_sample& s) {
        seen.push_back(s);
        s.led_result = {1.23456, 2.0, 3.0};
        s.turb_result = 0.1;
        s.conductivity_result = 345.6785;
    });
    // The callback runs once per time element of the sample.
    ASSERT_EQ(seen.size(), 2u);
    // a17 on - off replaces a145; the probe temperature of a22 replaces a144.
    EXPECT_TRUE(seen[0].led_present[0]);
    EXPECT_DOUBLE_EQ(seen[0].led[0], 500.0);
    EXPECT_FALSE(seen[0].turb_present);
    EXPECT_DOUBLE_EQ(seen[0].temperature, 14.0);
    EXPECT_TRUE(seen[0].conductivity_present);
    EXPECT_DOUBLE_EQ(seen[0].conductivity, 480.0);
    // The second row has no temperature: the previous one stays.
    EXPECT_DOUBLE_EQ(seen[1].temperature, 14.0);
    EXPECT_TRUE(seen[1].led_present[1]);
    EXPECT_FALSE(seen[1].led_present[0]);
    EXPECT_FALSE(seen[1].conductivity_present);

    EXPECT_EQ(headers(table), (Tlist{"Timestamp", "Timestamp", "T [\u00b0C]", "LED1 [ppb]",
                                     "LED2 [ppb]", "LED3 [ppb]", "TURB []", "Cond. [uS]"}));
    // Results print with three decimals, so 1.23456 gives 1.235. LED2 and LED3 are "-" because
    // only led_present[0] is set, and TURB is "-" even though turb_result was written.
    EXPECT_EQ(row(table, 1),
              (Tlist{"Mon 2016-06-20 14:05:09 GMT+00:00", "1466431509", "21.50", "1.235", "-", "-",
                     "-", "345.678"})); // rounded to single precision first
    // The second sample's only LED reading is LED2, so only led_result[1] = 2.0 shows. T is "-"
    // because this element has no a144.
    EXPECT_EQ(row(table, 2), (Tlist{"Mon 2016-06-20 14:15:09 GMT+00:00", "1466432109", "-", "-",
                                    "2.000", "-", "-", "-"}));
    // Unlike the standard table, this table's closing row holds "-" in every cell.
    EXPECT_EQ(row(table, 3), Tlist(8, "-"));
}

TEST(PpbTable, RowWithoutTimeStaysEmptyAndKeepsItsLine) {
    std::vector<Tflash_parser_data> records(2);
    // Record 0 gets a reading but no channel 0 time, while record 1 gets both.
    records[0].set_channel(145 - 128, 400.0, 0); // a reading but no time
    records[1].set_channel(0, 1466431509.0, 1466431509);
    records[1].set_channel(146 - 128, 300.0, 0);
    int converted = 0;
    const Tppb_table table = build_ppb_table(records, 4, 0, [&converted](Tppb_sample& s) {
        ++converted;
        s.led_result = {0, 7.0, 0};
    });
    // Only the timed record reaches the callback.
    EXPECT_EQ(converted, 1);
    // The untimed record still takes its row, all "-", so rows stay lined up with records.
    EXPECT_EQ(row(table, 1), Tlist(8, "-"));
    // led_result[1] = 7.0 shows under LED2, because record 1 carries the same a146 reading as the
    // sample's second time element above.
    EXPECT_EQ(row(table, 2), (Tlist{"Mon 2016-06-20 14:05:09 GMT+00:00", "1466431509", "-", "-",
                                    "7.000", "-", "-", "-"}));
    EXPECT_EQ(row(table, 3), Tlist(8, "-"));
}
