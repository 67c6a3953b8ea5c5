// The numeric value of a standard-table column in a record, and columns found by header, for
// charts of measured columns.
#pragma once

#include "measurement/column_set.h"
#include "measurement/xml_parser.h"

#include <string_view>
#include <vector>

// false when the record has no value for the column.
bool column_value(const Tflash_parser_data& record, const Tcolumn_def& column, double& out);
// Whether a record with a time holds a value of the column: a chart of it would be blank.
bool column_has_values(const std::vector<Tflash_parser_data>& records, const Tcolumn_def& column);
// The column whose header equals name without regard to case, or null.
const Tcolumn_def* find_column(std::string_view name);
