/*
 * Produces the text cells of the sensor-record tables. Row 0 holds the column headers, and each
 * later row holds one record of the chosen tab, found at index row - 1. The histogram-bin and
 * curve-value tables do the same for a single histogram or curve. Every number goes through %g, so
 * values show up to six significant digits: 1234567 becomes 1.23457e+06.
 */
#include "measurement/norvik_tables.h"

#include <cstdio>
#include <initializer_list>
#include <string_view>

const char* const norvik_tab_captions[Tsensor_records::TABS] = {
    "Température", "Pression 1", "Pression 2", "Débit", "Histogrammes", "Courbes"};

namespace {

// One header list per tab, in Tsensor_records' tab order. The list length is the tab's column
// count, and every list starts with time as text, time in seconds and SNR.
const std::initializer_list<const char*> headers[Tsensor_records::TABS] = {
    {"Timestamp", "Timestamp", "SNR", "T actual [°C]", "T min [°C]", "T avg [°C]", "T max [°C]"},
    {"Timestamp", "Timestamp", "SNR", "P avg", "P dev", "P min", "P max", "Nbr"},
    {"Timestamp", "Timestamp", "SNR", "P avg", "P dev", "P min", "P max", "Nbr"},
    {"Timestamp", "Timestamp", "SNR", "Débit", "Débit max /s"},
    {"Timestamp", "Timestamp", "SNR", "Source", "Min", "Max"},
    {"Timestamp", "Timestamp", "SNR", "source", "P min", "P max"},
};

void append_number(std::string& out, double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    out += text;
}

void append_unsigned(std::string& out, std::uint32_t v) {
    out += std::to_string(v);
}

// Time, time, SNR, then the given values.
void append_row_cell(std::string& out, int column, std::uint32_t time, std::uint32_t snr,
                     std::int32_t zone, std::initializer_list<double> values) {
    // Column 0 is the time as text in the given zone, and column 1 is the same time as plain
    // seconds. Later columns index into values, and an index past its end appends nothing.
    if (column == 0) return append_long_time(out, time, zone);
    if (column == 1) return append_unsigned(out, time);
    if (column == 2) return append_unsigned(out, snr);
    const auto index = static_cast<std::size_t>(column - 3);
    if (index < values.size()) append_number(out, values.begin()[index]);
}

} // namespace

int Tnorvik_table::column_count() const {
    // A tab outside the range falls back to the first tab's headers.
    return static_cast<int>(headers[tab >= 0 && tab < Tsensor_records::TABS ? tab : 0].size());
}

int Tnorvik_table::data_rows() const {
    switch (tab) {
    case Tsensor_records::TEMPERATURE:
        return static_cast<int>(records->temperature.size());
    case Tsensor_records::PRESSURE1:
        return static_cast<int>(records->pressure1.size());
    case Tsensor_records::PRESSURE2:
        return static_cast<int>(records->pressure2.size());
    case Tsensor_records::FLOW:
        return static_cast<int>(records->flow.size());
    case Tsensor_records::HISTOGRAMS:
        return static_cast<int>(records->histograms.size());
    case Tsensor_records::CURVES:
        return static_cast<int>(records->curves.size());
    default:
        return 0;
    }
}

void Tnorvik_table::append_cell(std::string& out, int row, int column) const {
    // Rows or columns outside the table append nothing. The header row is answered without
    // touching records.
    if (row < 0 || row >= row_count() || column < 0 || column >= column_count()) return;
    if (row == 0) {
        out += headers[tab].begin()[column];
        return;
    }
    const auto i = static_cast<std::size_t>(row - 1);
    switch (tab) {
    case Tsensor_records::TEMPERATURE: {
        const Ttemperature_row& r = records->temperature[i];
        return append_row_cell(out, column, r.time, r.snr, zone, {r.actual, r.min, r.avg, r.max});
    }
    case Tsensor_records::PRESSURE1:
    case Tsensor_records::PRESSURE2: {
        // Both pressure tabs share one row layout and differ only in the list they read.
        const Tpressure_row& r =
            (tab == Tsensor_records::PRESSURE1 ? records->pressure1 : records->pressure2)[i];
        return append_row_cell(out, column, r.time, r.snr, zone,
                               {r.avg, r.dev, r.min, r.max, static_cast<double>(r.n)});
    }
    case Tsensor_records::FLOW: {
        const Tflow_row& r = records->flow[i];
        return append_row_cell(out, column, r.time, r.snr, zone,
                               {static_cast<double>(r.flow), static_cast<double>(r.flow_max)});
    }
    case Tsensor_records::HISTOGRAMS: {
        const Thistogram& h = records->histograms[i];
        return append_row_cell(out, column, h.time, h.snr, zone,
                               {static_cast<double>(h.source), h.p_low, h.p_high});
    }
    // Reached for the curves tab.
    default: {
        const Tcourbe& c = records->curves[i];
        return append_row_cell(out, column, c.time, c.snr, zone,
                               {static_cast<double>(c.source), c.min, c.max});
    }
    }
}

void Thistogram_bins_table::append_cell(std::string& out, int row, int column) const {
    static const char* const names[] = {"From", "To", "Num"};
    // Row 0 is the header and rows 1 to 256 are the bins.
    if (column < 0 || column > 2 || row < 0 || row > 256) return;
    if (row == 0) {
        out += names[column];
        return;
    }
    if (!histogram) return;
    const int k = row - 1;
    // Splits the range into 256 equal bins: p_low 0 and p_high 512 give width 2, so row 1 spans 0
    // to 2 and row 256 spans 510 to 512. double{p_high} makes the subtraction run in double.
    const double width = (double{histogram->p_high} - histogram->p_low) / 256;
    if (column == 0) append_number(out, histogram->p_low + width * k);
    if (column == 1) append_number(out, histogram->p_low + width * (k + 1));
    if (column == 2) append_number(out, histogram->counts[static_cast<std::size_t>(k)]);
}

void Tcurve_values_table::append_cell(std::string& out, int row, int column) const {
    static const char* const names[] = {"Temps [s]", "Pression"};
    if (column < 0 || column > 1 || row < 0 || row >= row_count()) return;
    if (row == 0) {
        out += names[column];
        return;
    }
    const int i = row - 1;
    if (!curve || i >= curve->count) return;
    // Time grows by x_step per value: with x_step 0.5, row 5 (i = 4) shows 2. Rows at or past
    // count stay empty.
    if (column == 0) append_number(out, i * double{curve->x_step});
    if (column == 1) append_number(out, curve->values[static_cast<std::size_t>(i)]);
}
