// The ppb table's converter backed by a calibration: shared by the ppb window and lumenoctl so
// that both convert alike.
#pragma once

#include "fluorometry/vesk_fluo.h"
#include "measurement/ppb_table.h"

#include <string_view>

// Converts each sample with the calibration (which must outlive the converter).
Tppb_converter ppb_converter(const Tvesk_fluo& calibration, double sensitivity);

// The turbidity sensitivity as the operator typed it: a text that is not a number gives 0.
double sensitivity_value(std::string_view text);
