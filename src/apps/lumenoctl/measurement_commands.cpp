// Offline measurement tools: decode a downloaded flash file, print a measurement table, convert
// fluorometer readings to ppb.
#include "commands.h"

#include "fluorometry/ppb_converter.h"
#include "fluorometry/vesk_fluo.h"
#include "framework/json_text.h"
#include "framework/log.h"
#include "framework/number_helpers.h"
#include "framework/text_helpers.h"
#include "framework/time_helpers.h"
#include "framework/xml.h"
#include "measurement/column_set.h"
#include "measurement/csv_writer.h"
#include "measurement/flash_parser.h"
#include "measurement/ppb_table.h"
#include "measurement/result_table.h"
#include "measurement/xml_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The arguments of an offline tool: one plain word (the file) and options with one value each.
Targuments parse_arguments(const std::vector<std::string>& words,
                           std::vector<std::string_view> valued) {
    // A second plain word is refused here. An empty positional list is left to the caller, which
    // reports its own usage error.
    Targuments args(words, {}, std::move(valued));
    if (args.positional.size() > 1) throw Tusage_error{"unexpected argument " + args.positional[1]};
    return args;
}

// --zone: local (the PC's standard-time offset) or gmt (0). false for any other value.
bool zone_offset(const Targuments& args, std::int32_t& zone) {
    // A missing --zone counts as local, just as an explicit "local" does. Both names are compared
    // without regard to case.
    const std::string* value = args.value("--zone");
    if (!value || equals_nocase(value->c_str(), "local")) {
        zone = pc_zone_offset();
        return true;
    }
    if (equals_nocase(value->c_str(), "gmt")) {
        zone = 0;
        return true;
    }
    // The caller turns false into a usage error naming the two accepted values.
    return false;
}

// reader.load must return 0. On any other result the path goes to stderr, followed by the reader's
// error text in parentheses only when that text is non-empty.
bool load_measures(Txml_parser& reader, const std::string& path) {
    if (reader.load(path.c_str()) != 0) {
        std::cerr << "lumenoctl: cannot load the measurement file " << path;
        const char* why = reader.error_text();
        if (why && *why) std::cerr << " (" << why << ")";
        std::cerr << "\n";
        return false;
    }
    return true;
}

// Row by row, so that a large table never stands in memory as a whole text.
void print_table(const Tresult_table& table, bool csv = false) {
    // The callback reports a short write as false, so the row walker learns that stdout did not
    // take the whole row.
    const auto write = [](std::string_view row) {
        return std::fwrite(row.data(), 1, row.size(), stdout) == row.size();
    };
    if (csv)
        for_each_csv_row(table, write);
    else
        for_each_tabular_row(table, write);
    // The rows are flushed before the caller returns its exit status.
    std::fflush(stdout);
}

} // namespace

namespace {

// Result 0 is a complete decode. Result 1 reports zero records and zero undecoded bytes whatever
// the summary holds. Any other result reports the summary's counts.
void print_decode_json(const std::string& input, int result, const char* output_path,
                       const Tdecode_summary& summary, const std::vector<std::string>& errors) {
    Tjson_writer json;
    json.begin_object().member("command", "decode").member("input", input);
    json.member("measures_file", output_path);
    // An incomplete file is decoded as far as its whole records go: they count.
    json.member("records", result != 1 ? summary.records : 0);
    json.member("complete", result == 0);
    json.member("undecoded_bytes", result != 1 ? summary.undecoded : 0);
    json.key("errors").begin_array();
    for (const std::string& line : errors)
        json.value(line);
    json.end_array();
    // exit_status follows the same rule as run_decode: only result 0 gives EXIT_OK.
    json.member("result", result == 0 ? "ok" : "failed")
        .member("exit_status", result == 0 ? EXIT_OK : EXIT_ERROR)
        .end_object();
    std::cout << json.text() << "\n";
}

} // namespace

int run_decode(const std::vector<std::string>& words) try {
    const Targuments args(words, {"--json"}, {"--out"});
    if (args.positional.size() > 1) throw Tusage_error{"unexpected argument " + args.positional[1]};
    if (args.positional.empty()) return usage_error("decode", "no input file");
    const std::string input = args.positional[0];
    const std::string* out = args.value("--out");
    // The parser writes the path of the measures file it made into this buffer, bounded by sizeof
    // output_path.
    char output_path[4096];
    Tflash_parser parser;
    // The decoder logs why it failed; there is no log file here, so those lines go to stderr.
    std::vector<std::string> errors;
    // Only captured lines beginning with "ERROR" are kept. The capture is cleared right after
    // parsing so that later logging no longer reaches the local errors vector.
    log_set_capture([&errors](std::string_view line) {
        if (line.starts_with("ERROR")) errors.emplace_back(line);
    });
    const int result =
        parser.parse_file(out ? out->c_str() : ".", input.c_str(), output_path, sizeof output_path);
    log_set_capture({});
    if (args.flag("--json")) print_decode_json(input, result, output_path, parser.summary, errors);
    // This holds for result 0 as well: a complete decode can still end in a record cut short.
    if (result != 1 && parser.summary.cut_short)
        std::cerr << "lumenoctl: the last " << parser.summary.undecoded
                  << " bytes were not decoded (a record cut short)\n";
    // The measures file was written even though the decode is partial, so its path is still
    // printed; the run fails all the same.
    if (result == Tflash_parser::PARSE_INCOMPLETE || result == Tflash_parser::PARSE_UNDECODED) {
        for (const std::string& line : errors)
            std::cerr << line << "\n";
        if (!args.flag("--json")) std::cout << output_path << "\n";
        return EXIT_ERROR;
    }
    if (result != 0) {
        std::cerr << "lumenoctl: cannot decode " << input;
        if (output_path[0]) std::cerr << " into " << output_path;
        std::cerr << "\n";
        for (const std::string& line : errors)
            std::cerr << line << "\n";
        return EXIT_ERROR;
    }
    // With --json the path is already in the document, so the bare path line is only printed in
    // the human form.
    if (!args.flag("--json")) std::cout << output_path << "\n";
    return EXIT_OK;
} catch (const Tusage_error& error) {
    return usage_error("decode", error.message);
}

int run_table(const std::vector<std::string>& words) try {
    const Targuments args(words, {"--csv"}, {"--display", "--extension", "--filter", "--zone"});
    if (args.positional.size() > 1) throw Tusage_error{"unexpected argument " + args.positional[1]};
    if (args.positional.empty()) return usage_error("table", "no measurement file");
    const bool csv = args.flag("--csv");
    std::int32_t zone = 0;
    if (!zone_offset(args, zone)) return usage_error("table", "--zone is local or gmt");

    Tcolumn_set columns;
    const std::string* display = args.value("--display");
    // No --display and "all_on" both switch every column on through default_affiche. Any other
    // value goes to display_type, and a false return means the name is unknown.
    if (!display) {
        columns.set_display_option("default_affiche", "all_on");
    } else if (equals_nocase(display->c_str(), "all_on")) {
        columns.set_display_option("default_affiche", "all_on");
    } else if (!columns.set_display_option("display_type", display->c_str())) {
        return usage_error("table", "unknown display type " + *display +
                                        " (zdl-1f, zdl-12, qjf-14, qjf-16, all_on, all_off)");
    }
    // All options are walked rather than looked up once, so each repeated --extension is applied
    // in turn.
    for (const auto& [name, value] : args.options()) {
        if (name != "--extension") continue;
        std::string extension = value;
        // rfind at position 0 is a prefix test. For example "gps" becomes "extension_gps", while
        // "extension_gps" is kept as given.
        if (extension.rfind("extension_", 0) != 0) extension = "extension_" + extension;
        if (!columns.set_display_option("display_extension", extension.c_str()))
            return usage_error("table", "unknown extension " + value +
                                            " (coder4, fluorimeter, elster, zephim, gps)");
    }

    Txml_parser reader;
    if (!load_measures(reader, args.positional[0])) return EXIT_ERROR;
    // With --filter the filter file's XML root builds a custom table. The columns set from
    // --display and --extension are then not used.
    if (const std::string* filter = args.value("--filter")) {
        myXMLdocument filter_document;
        const Txml_node* root = filter_document.load_file(filter->c_str());
        if (!root) {
            std::cerr << "lumenoctl: cannot load the filter file " << *filter << ": "
                      << xml_load_problem(filter_document) << "\n";
            return EXIT_ERROR;
        }
        print_table(build_custom_table(reader, root, zone), csv);
        return EXIT_OK;
    }
    print_table(Tstandard_table(reader.records(), columns, zone), csv);
    return EXIT_OK;
} catch (const Tusage_error& error) {
    return usage_error("table", error.message);
}

int run_ppb(const std::vector<std::string>& words) try {
    // Unlike decode and table, ppb takes no flags. Its three options each carry a value.
    const Targuments args = parse_arguments(words, {"--calibration", "--sensitivity", "--zone"});
    if (args.positional.empty()) return usage_error("ppb", "no measurement file");
    const std::string* calibration_path = args.value("--calibration");
    if (!calibration_path) return usage_error("ppb", "--calibration is required");
    std::int32_t zone = 0;
    if (!zone_offset(args, zone)) return usage_error("ppb", "--zone is local or gmt");
    double sensitivity = 1.0;
    if (const std::string* s = args.value("--sensitivity")) {
        // parse_double returning nonzero is taken as a failure. An empty text, an unparsable one,
        // or a NaN or infinite result are all refused. Without the option the factor stays 1.0.
        if (s->empty() || parse_double(s->c_str(), sensitivity) || !std::isfinite(sensitivity))
            return usage_error("ppb", "--sensitivity must be a finite number, not \"" + *s + "\"");
    }

    Txml_parser reader;
    if (!load_measures(reader, args.positional[0])) return EXIT_ERROR;
    Tvesk_fluo calibration;
    // The calibration is cleared before loading so that no earlier constants mix with the loaded
    // ones.
    calibration.clear();
    const int result = calibration.load(calibration_path->c_str());
    if (result != Tvesk_fluo::LOAD_OK) {
        // Constants of a calibration that did not load would give invented concentrations.
        std::cerr << "lumenoctl: calibration " << *calibration_path << ": result " << result << ": "
                  << Tvesk_fluo::result_text(result) << "\n";
        return EXIT_ERROR;
    }
    // A zero cell constant is only a warning; the table is still printed.
    if (calibration.condcal == 0)
        std::cerr << "lumenoctl: calibration " << *calibration_path
                  << ": cell constant 0, the conductivity is not calibrated\n";

    // Two rows more than there are records are asked of build_ppb_table.
    const int rows = static_cast<int>(reader.records().size()) + 2;
    print_table(
        build_ppb_table(reader.records(), rows, zone, ppb_converter(calibration, sensitivity)));
    return EXIT_OK;
} catch (const Tusage_error& error) {
    return usage_error("ppb", error.message);
}
