/*
 * Turns the archive verbs' flags into an output format and an archive location, and prints tables
 * of string cells to standard output. print_rows treats the first row as the header in every
 * format: text and CSV print it as a line, and JSON uses its cells as the keys of every later row.
 * archive_of reads the setup before it asks chosen_archive, so the setup's archive can stand in
 * when --archive is absent.
 */
#include "row_output.h"

#include "application/setup.h"
#include "framework/json_text.h"
#include "measurement/csv_writer.h"

#include <cstdio>
#include <fstream>

Tformat format_of(const Targuments& args) {
    // Both flags together is a usage error, rather than one of them silently winning.
    if (args.flag("--json") && args.flag("--csv")) throw Tusage_error{"give --csv or --json"};
    return args.flag("--json") ? Tformat::json : args.flag("--csv") ? Tformat::csv : Tformat::text;
}

void print(const std::string& text) {
    // fwrite writes the bytes as they are, so percent signs or zero bytes in text are not
    // interpreted.
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_rows(const std::vector<std::vector<std::string>>& rows, Tformat format,
                const std::vector<bool>& numeric) {
    if (format == Tformat::text) {
        print(aligned_columns(rows, numeric));
        return;
    }
    if (format == Tformat::csv) {
        std::string out;
        for (const auto& row : rows) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (c) out += ',';
                append_csv_field(out, row[c] == "-" ? "" : row[c]);
            }
            out += '\n';
        }
        print(out);
        return;
    }
    Tjson_writer json;
    json.begin_array();
    // Starts at 1 because row 0 holds the keys; a table with only a header row prints [].
    for (std::size_t r = 1; r < rows.size(); ++r) {
        json.begin_object();
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            json.key(rows[0][c]);
            const std::string& cell = rows[r][c];
            // A numeric column's cell goes in unquoted, so it must already be JSON number text
            // such as 12.5; columns beyond numeric's size are strings.
            if (cell == "-")
                json.null();
            else if (c < numeric.size() && numeric[c])
                json.raw(cell);
            else
                json.value(cell);
        }
        json.end_object();
    }
    json.end_array();
    print(json.text() + "\n");
}

std::string archive_of(const Targuments& args, Tsetup& setup) {
    const std::string* setup_file = args.value("--setup");
    if (setup_file) {
        // The readability check comes first, so a missing file is a usage error that names it.
        if (!std::ifstream(*setup_file))
            throw Tusage_error{"cannot read the setup file " + *setup_file};
        read_setup(setup, setup_file->c_str());
    }
    // The setup is passed only when --setup was given, so an empty Tsetup is never consulted.
    const std::string location =
        chosen_archive(args.value("--archive"), false, setup_file ? &setup : nullptr);
    if (location.empty())
        throw Tusage_error{"no archive: give --archive PATH|postgresql://... or a --setup FILE"};
    return location;
}
