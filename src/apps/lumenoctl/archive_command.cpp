// lumenoctl archive: the station archive from the command line (import, stations, export,
// values, check), and the import that follows the station commands.
#include "commands.h"
#include "row_output.h"

#include "application/setup.h"
#include "archive/station_archive.h"
#include "framework/json_text.h"
#include "framework/log.h"
#include "framework/number_helpers.h"
#include "framework/time_helpers.h"
#include "measurement/column_set.h"
#include "measurement/column_values.h"
#include "measurement/csv_writer.h"
#include "measurement/table_file.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

namespace {

// How many acquisition intervals of silence count as a gap in check, unless --gap gives another
// factor of at least 1.
constexpr double DEFAULT_GAP_FACTOR = 3.0;

// Seconds since 1970, or a UTC date YYYY-MM-DD with an optional THH:MM[:SS] and Z.
std::int64_t time_arg(std::string_view option, const std::string& text) {
    // A plain whole number is taken as seconds since 1970 before any date form is tried.
    if (const auto seconds = parse_whole_number(text)) return *seconds;
    time_fields f;
    char tail[8] = "";
    // The forms are tried from longest to shortest. %*1[T ] accepts T or a space between date and
    // time without counting as a field, and %7s puts any trailing text into tail. For
    // YYYY-MM-DDTHH:MMZ this scan assigns 5 fields and stops at Z, so n is 5 and the next form is
    // tried; it reads the same 5 fields plus tail "Z", giving n = 6.
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%7s", &f.year, &f.month, &f.day,
                        &f.hour, &f.minute, &f.second, tail);
    // The shorter forms never write the seconds, so they are zeroed here rather than left with
    // whatever the failed scan stored.
    if (n < 6) {
        f.second = 0;
        n = std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d%7s", &f.year, &f.month, &f.day,
                        &f.hour, &f.minute, tail);
        // As with the seconds, hour and minute may hold values from a failed longer scan; a
        // date-only text gets midnight.
        if (n < 5) {
            f.hour = f.minute = 0;
            n = std::sscanf(text.c_str(), "%4d-%2d-%2d%7s", &f.year, &f.month, &f.day, tail);
            // Fewer than three date fields means no date at all; -1 makes the check below reject
            // the text.
            if (n < 3) n = -1;
        }
    }
    const std::string_view rest = tail;
    // Trailing text other than a single Z is refused, so "Zx" fails. The day is checked against
    // days_in_month of that year and month, so the last day of February depends on the year.
    if (n < 0 || (!rest.empty() && rest != "Z") || f.year < 1970 || f.year > 2105 || f.month < 1 ||
        f.month > 12 || f.day < 1 || f.day > days_in_month(f.year, f.month) || f.hour > 23 ||
        f.minute > 59 || f.second > 59)
        throw Tusage_error{std::string(option) +
                           " is seconds since 1970 or a UTC time "
                           "YYYY-MM-DD[THH:MM[:SS]], not \"" +
                           text + "\""};
    return utc_seconds_from_fields(f);
}

// An option that is absent leaves that side of the range as Ttime_range initialises it.
Ttime_range range_of(const Targuments& args) {
    Ttime_range range;
    if (const std::string* v = args.value("--from")) range.from = time_arg("--from", *v);
    if (const std::string* v = args.value("--to")) range.to = time_arg("--to", *v);
    return range;
}

std::uint32_t station_of(const Targuments& args) {
    const std::string* v = args.value("--station");
    if (!v) throw Tusage_error{"give --station ID"};
    // The 32-bit maximum is passed as the upper bound, so any 32-bit station ID can be given.
    return number_arg("--station", *v, 0xFFFFFFFFu);
}

// A failing file does not stop the others: its error goes to stderr and into a row of dashes, the
// status becomes EXIT_ERROR, and the files after it are still imported.
int import_files(Tstation_archive& archive, const std::vector<std::string>& files, Tformat format) {
    std::vector<std::vector<std::string>> rows{
        {"file", "kind", "station", "elements", "added", "pieces", "result"}};
    int status = EXIT_OK;
    for (const std::string& file : files) {
        try {
            const Timport_result r = archive.import_file(file);
            rows.push_back({file, r.kind, std::to_string(r.station),
                            std::to_string(r.elements_read), std::to_string(r.elements_added),
                            std::to_string(r.pieces_added), r.note.empty() ? "ok" : r.note});
        } catch (const Tarchive_error& error) {
            std::fprintf(stderr, "lumenoctl: %s\n", error.what());
            rows.push_back({file, "-", "-", "-", "-", "-", error.what()});
            status = EXIT_ERROR;
        }
    }
    // One flag per header column, in the header's order.
    print_rows(rows, format, {false, false, true, true, true, true, false});
    return status;
}

int list_stations(Tstation_archive& archive, Tformat format) {
    std::vector<std::vector<std::string>> rows{
        {"station", "first", "last", "elements", "last_download", "last_status", "last_contact"}};
    for (const auto& s : archive.stations())
        rows.push_back({std::to_string(s.station), utc_time_text(s.first_time),
                        utc_time_text(s.last_time), std::to_string(s.elements),
                        utc_time_text(s.last_download), utc_time_text(s.last_status),
                        utc_time_text(s.last_contact)});
    print_rows(rows, format, {true, false, false, true, false, false, false});
    return EXIT_OK;
}

int export_station(Tstation_archive& archive, const Targuments& args) {
    const std::uint32_t station = station_of(args);
    const Ttime_range range = range_of(args);
    const std::string* out = args.value("--out");
    // Without --out the measures go straight to stdout and no count is reported.
    if (!out) {
        archive.export_measures(station, range, stdout);
        return EXIT_OK;
    }
    std::string why;
    std::int64_t count = 0;
    std::string archive_error;
    // The writer callback catches the archive's error and returns false instead of letting the
    // exception pass through write_file_replacing; the message is kept and rethrown afterwards.
    const bool written = write_file_replacing(
        out->c_str(),
        [&](std::FILE* f) {
            try {
                count = archive.export_measures(station, range, f);
                return true;
            } catch (const Tarchive_error& error) {
                archive_error = error.what();
                return false;
            }
        },
        &why);
    // An archive failure is reported ahead of the file's own failure reason, because it is the
    // cause.
    if (!archive_error.empty()) throw Tarchive_error(archive_error);
    if (!written) throw Tarchive_error("cannot write " + *out + ": " + why);
    std::fprintf(stderr, "lumenoctl: %lld time elements of station %u in %s\n",
                 static_cast<long long>(count), station, out->c_str());
    return EXIT_OK;
}

// Integer sources print with no decimals, named pairs with four, and every other source with the
// column's own decimals; 12.345 with decimals 1 gives 12.3.
std::string value_text(double value, const Tcolumn_def& column) {
    using S = Tcolumn_def::Tsource;
    char text[64];
    if (column.source == S::channel_integer || column.source == S::named_integer)
        std::snprintf(text, sizeof text, "%.0f", value);
    else if (column.source == S::named_pair)
        std::snprintf(text, sizeof text, "%.4f", value);
    else
        std::snprintf(text, sizeof text, "%.*f", column.decimals, value);
    return text;
}

int print_values(Tstation_archive& archive, const Targuments& args, Tformat format) {
    const std::uint32_t station = station_of(args);
    std::vector<std::string> names;
    std::vector<const Tcolumn_def*> columns;
    // Every --column counts, in the order given, so the output columns follow the command line and
    // a column named twice appears twice.
    for (const auto& [option, value] : args.options()) {
        if (option != "--column") continue;
        const Tcolumn_def* c = find_column(value);
        if (!c) throw Tusage_error{"no column named \"" + value + "\" (the headers of table)"};
        names.push_back(c->header);
        columns.push_back(c);
    }
    if (columns.empty()) throw Tusage_error{"give --column NAME (a header of table)"};
    // Only the csv format changes the separator; text output is tab separated.
    const char separator = format == Tformat::csv ? ',' : '\t';
    std::string out;
    Tjson_writer json;
    if (format == Tformat::json) {
        json.begin_object().member("station", station).key("columns").begin_array();
        for (const auto& n : names)
            json.value(n);
        json.end_array().key("rows").begin_array();
    } else {
        out = "time";
        for (const auto& n : names)
            out += separator + (format == Tformat::csv ? [&] {
                std::string f;
                append_csv_field(f, n);
                return f;
            }()
                                                       : n);
        out += '\n';
    }
    // Each time row arrives through the callback, and its values are matched to columns by
    // position.
    archive.values(station, names, range_of(args),
                   [&](std::int64_t t, const std::vector<std::optional<double>>& values) {
                       if (format == Tformat::json) {
                           json.begin_array().value(t);
                           for (const auto& v : values) {
                               if (v)
                                   json.value(*v);
                               else
                                   json.null();
                           }
                           json.end_array();
                           return;
                       }
                       out += utc_time_text(t);
                       for (std::size_t i = 0; i < values.size(); ++i) {
                           out += separator;
                           // A missing value leaves its field empty but keeps the separator, so
                           // every line has the same number of fields as the header.
                           if (values[i]) out += value_text(*values[i], *columns[i]);
                       }
                       out += '\n';
                       // Text output is printed in chunks of at least 64 KiB so a long range is
                       // not held whole; JSON stays in the writer until the end.
                       if (out.size() >= (1u << 16)) {
                           print(out);
                           out.clear();
                       }
                   });
    // The JSON rows array is only closed here, after the last row, and the text is printed at
    // once.
    if (format == Tformat::json) {
        json.end_array().end_object();
        out = json.text() + "\n";
    }
    print(out);
    return EXIT_OK;
}

int print_check(Tstation_archive& archive, const Targuments& args, Tformat format) {
    double factor = DEFAULT_GAP_FACTOR;
    if (const std::string* v = args.value("--gap")) {
        // The factor is accepted up to 1000000 and must be at least 1.
        factor = number_arg("--gap", *v, 1000000);
        if (factor < 1) throw Tusage_error{"--gap is at least 1 (acquisition intervals)"};
    }
    const Tarchive_check report = archive.check(factor);
    // Only same-time conflicts decide clean; gaps and overlaps do not, and the exit status is
    // EXIT_OK either way.
    const bool clean = report.conflicts.empty();
    if (format == Tformat::json) {
        Tjson_writer json;
        json.begin_object().key("stations").begin_array();
        for (const auto& c : report.counts)
            json.begin_object()
                .member("station", c.station)
                .member("elements", c.elements)
                .member("downloads", c.downloads)
                .member("pieces", c.pieces)
                .member("statuses", c.statuses)
                .end_object();
        json.end_array().key("gaps").begin_array();
        for (const auto& g : report.gaps)
            json.begin_object()
                .member("station", g.station)
                .member("after", g.after)
                .member("before", g.before)
                .member("interval", g.interval)
                .end_object();
        json.end_array().key("conflicts").begin_array();
        for (const auto& c : report.conflicts)
            json.begin_object()
                .member("station", c.station)
                .member("time", c.time)
                .member("versions", c.versions)
                .end_object();
        json.end_array().key("overlaps").begin_array();
        for (const auto& o : report.overlaps)
            json.begin_object()
                .member("station", o.station)
                .member("first_address", o.first_address)
                .member("first_end", o.first_end)
                .member("first_file", o.first_file)
                .member("second_address", o.second_address)
                .member("second_end", o.second_end)
                .member("second_file", o.second_file)
                .end_object();
        json.end_array().end_object();
        print(json.text() + "\n");
        return EXIT_OK;
    }
    // CSV: one table of findings, one row each.
    std::vector<std::vector<std::string>> rows{{"finding", "station", "detail"}};
    for (const auto& c : report.counts)
        rows.push_back({"counts", std::to_string(c.station),
                        std::to_string(c.elements) + " time elements, " +
                            std::to_string(c.downloads) + " downloads, " +
                            std::to_string(c.pieces) + " flash pieces, " +
                            std::to_string(c.statuses) + " status reports"});
    for (const auto& g : report.gaps)
        rows.push_back({"gap", std::to_string(g.station),
                        "nothing from " + utc_time_text(g.after) + " to " +
                            utc_time_text(g.before) + " (usual interval " +
                            std::to_string(g.interval) + " s)"});
    for (const auto& c : report.conflicts)
        rows.push_back({"conflict", std::to_string(c.station),
                        std::to_string(c.versions) + " different time elements at " +
                            utc_time_text(c.time) + " (" + std::to_string(c.time) + ")"});
    for (const auto& o : report.overlaps)
        rows.push_back({"overlap", std::to_string(o.station),
                        "flash " + std::to_string(o.first_address) + "-" +
                            std::to_string(o.first_end) + " (" + o.first_file + ") and " +
                            std::to_string(o.second_address) + "-" + std::to_string(o.second_end) +
                            " (" + o.second_file + ")"});
    print_rows(rows, format, {false, true, false});
    // Only the text format adds this line, so csv output stays a pure table.
    if (format == Tformat::text && clean) print("no same-time conflicts\n");
    return EXIT_OK;
}

} // namespace

// Precedence: off disables archiving with an empty location, then an explicitly given location,
// then the setup's, and without a setup also empty.
std::string chosen_archive(const std::string* given, bool off, const Tsetup* setup) {
    if (off) return {};
    if (given) return *given;
    return setup ? setup->archive_location() : std::string();
}

// The archive is opened once. If that fails, every file reports the opening error and counts as
// not archived, and no event is recorded. A file that imports is printed to out and logged; one
// that fails goes to stderr and the log. Events only log their failures and never change the
// result. The result is true when no file failed, including when files is empty.
bool archive_files(const std::string& location, const std::vector<std::string>& files,
                   const std::vector<Tarchive_event>& events, std::FILE* out) {
    std::unique_ptr<Tstation_archive> archive;
    std::string why;
    try {
        archive = std::make_unique<Tstation_archive>(location);
    } catch (const Tarchive_error& error) {
        why = error.what();
    }
    // why keeps the latest error, which is either the opening failure or the failed import of this
    // file.
    bool all = true;
    for (const std::string& file : files) {
        if (archive) {
            try {
                const Timport_result r = archive->import_file(file);
                std::fprintf(out, "archived: %s (%lld new time elements) in %s\n", file.c_str(),
                             static_cast<long long>(r.elements_added), archive->where().c_str());
                log_printf("INFO  : %s archived in %s", file.c_str(), archive->where().c_str());
                continue;
            } catch (const Tarchive_error& error) {
                why = error.what();
            }
        }
        std::fprintf(stderr, "lumenoctl: saved to %s but not archived: %s\n", file.c_str(),
                     why.c_str());
        log_printf("ERROR : saved to %s but not archived: %s", file.c_str(), why.c_str());
        all = false;
    }
    for (const Tarchive_event& e : events) {
        if (!archive) break;
        try {
            archive->record_event(e.station, e.time, e.kind, e.detail);
        } catch (const Tarchive_error& error) {
            // The files are what matters; a lost note is only logged.
            log_printf("ERROR : event not archived: %s", error.what());
        }
    }
    return all;
}

// A function try block: usage errors turn into usage_error output, and archive errors, including a
// failure to open the archive, print their message and give EXIT_ERROR.
int run_archive(const std::vector<std::string>& words) try {
    const Targuments args(
        words, {"--csv", "--json"},
        {"--archive", "--setup", "--station", "--from", "--to", "--out", "--column", "--gap"});
    if (args.positional.empty()) throw Tusage_error{"no archive command given"};
    const std::string& verb = args.positional[0];
    const Tformat format = format_of(args);
    const std::vector<std::string> files(args.positional.begin() + 1, args.positional.end());
    // Only import takes file arguments. The verb and arguments are checked before the setup and
    // archive are opened, so a usage error never touches the archive.
    if (verb == "import" && files.empty()) throw Tusage_error{"archive import needs FILE..."};
    if (verb != "import" && !files.empty())
        throw Tusage_error{"unexpected argument " + files.front()};
    if (verb != "import" && verb != "stations" && verb != "export" && verb != "values" &&
        verb != "check")
        throw Tusage_error{"unknown archive command \"" + verb + "\""};

    Tsetup setup;
    const std::string location = archive_of(args, setup);
    Tstation_archive archive(location);
    if (verb == "import") return import_files(archive, files, format);
    if (verb == "stations") return list_stations(archive, format);
    if (verb == "export") return export_station(archive, args);
    if (verb == "values") return print_values(archive, args, format);
    // Any verb that reaches here is check, because the others returned above and unknown ones were
    // rejected.
    return print_check(archive, args, format);
} catch (const Tusage_error& error) {
    return usage_error("archive", error.message);
} catch (const Tarchive_error& error) {
    std::fprintf(stderr, "lumenoctl: %s\n", error.what());
    return EXIT_ERROR;
}
