// A result table as CSV for spreadsheets and data tools: comma separated, fields quoted as
// RFC 4180 asks, UTF-8, LF line ends, one header row of "name [unit]", then the data rows.
#pragma once

#include "measurement/result_table.h"

#include <functional>
#include <string>
#include <string_view>

// Appends one field: in double quotes (inner quotes doubled) when it holds a comma, a double
// quote, CR or LF; as it stands otherwise.
void append_csv_field(std::string& out, std::string_view field);

// The header row joins the table's fixed rows: the name, then " [unit]" when a second fixed row
// gives a unit. Absent values ("-") become empty fields, and rows with no value at all (the
// standard table's closing row, rows without a time) are left out. Stops when row returns false and
// then returns false.
bool for_each_csv_row(const Tresult_table& table,
                      const std::function<bool(std::string_view row)>& row);
void append_csv_text(const Tresult_table& table, std::string& out);
// Writes the CSV text through a temporary file beside path (see table_file.h).
bool save_csv(const Tresult_table& table, const char* path, std::string* why = nullptr);
