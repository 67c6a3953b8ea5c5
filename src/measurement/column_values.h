// The numeric value of a standard-table column in a record, and columns found by header, for
// charts of measured columns.
#pragma once

#include "measurement/column_set.h"
#include "measurement/xml_parser.h"

#include <string_view>

// false when the record has no value for the column.
bool column_value(const Tflash_parser_data& record, const Tcolumn_def& column, double& out);
// The column whose header equals name without regard to case, or null.
const Tcolumn_def* find_column(std::string_view name);
