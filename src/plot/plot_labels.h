// Texts of the axis labels, without Qt: what each label mode writes for a value.
#pragma once

#include <string>

enum Tx_label_mode : int {
    X_LABEL_NONE = 0,
    X_LABEL_NUMERIC = 1,
    X_LABEL_LOCAL_DATETIME = 2,
    X_LABEL_LOCAL_DAY = 3,
    X_LABEL_LOCAL_MONTH = 4,
    X_LABEL_LOCAL_HOUR = 6,
    X_LABEL_LOCAL_HOUR6 = 7,
};

// The label of x value v in mode: one or two lines (second empty when there is none). The date
// and time modes read v's UTC calendar fields: the plotted values carry the area's time offset,
// so those fields are the wall-clock time of the zone the caller chose.
struct Tlabel_lines {
    std::string first;
    std::string second;
};
Tlabel_lines x_label_lines(int mode, double v);
// "%.2f" of a value (y labels, numeric x labels).
std::string numeric_label(double v);

// Where the grid of a date mode starts for x0: the start of x0's hour rounded up (hour modes),
// the start of its day, or the start of its month; x0 itself for other modes.
double date_grid_first(int mode, double x0);

// The x axis of a time chart over [x0, x1] (values as plotted): a label mode that suits the
// span, and the range and grid that go with it (the day grid starts on a day, so the range is
// widened to whole days).
struct Ttime_axis {
    const char* label_mode;
    double x0, x1, grid_first, grid_step;
};
Ttime_axis choose_time_axis(double x0, double x1);
