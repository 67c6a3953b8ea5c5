// What the archive verbs of lumenoctl share: the output format flags, rows printed as aligned
// text, CSV or JSON, and the archive (and setup) that --archive and --setup name.
#pragma once

#include "commands.h"

#include <string>
#include <vector>

class Tsetup;

enum class Tformat { text, csv, json };

// --csv or --json (at most one), else text.
Tformat format_of(const Targuments& args);
void print(const std::string& text);
// Rows as aligned text, CSV (the first row the header) or a JSON array of objects; a "-" cell
// is empty in CSV and null in JSON, the numeric columns are JSON numbers.
void print_rows(const std::vector<std::vector<std::string>>& rows, Tformat format,
                const std::vector<bool>& numeric);
// Reads the --setup file into setup when one is given, and returns the archive location:
// --archive, else the setup's. Throws Tusage_error when there is none.
std::string archive_of(const Targuments& args, Tsetup& setup);
