// Offline measurement tools: decode a downloaded flash file, print a measurement table, convert
// fluorometer readings to ppb.
#include "commands.h"

#include "fluorometry/ppb_converter.h"
#include "fluorometry/vesk_fluo.h"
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
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* DECODE_USAGE = "usage: lumenoctl decode FILE [--out DIR]";
constexpr const char* TABLE_USAGE =
    "usage: lumenoctl table MEASURES [--display TYPE] [--extension NAME]... [--filter FILTER.xml]"
    " [--zone local|gmt] [--csv]";
constexpr const char* PPB_USAGE =
    "usage: lumenoctl ppb MEASURES --calibration FILE [--sensitivity S] [--zone local|gmt]";

int usage_error(const char* usage, std::string_view problem) {
    if (!problem.empty()) std::cerr << "lumenoctl: " << problem << "\n";
    std::cerr << usage << "\n";
    return 2;
}

// Parsed command line: one positional argument and options with one value each.
struct Targuments {
    std::string positional;
    std::vector<std::pair<std::string, std::string>> options;
    std::string error;

    const std::string* value(std::string_view name) const {
        const std::string* found = nullptr;
        for (const auto& [n, v] : options)
            if (n == name) found = &v;
        return found;
    }
};

Targuments parse_arguments(int argc, char** argv, std::initializer_list<std::string_view> known) {
    Targuments args;
    for (int i = 0; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a.size() > 2 && a.substr(0, 2) == "--") {
            bool ok = false;
            for (std::string_view k : known)
                ok = ok || a == k;
            if (!ok) {
                args.error = "unknown option " + std::string(a);
                return args;
            }
            if (i + 1 >= argc) {
                args.error = "option " + std::string(a) + " needs a value";
                return args;
            }
            args.options.emplace_back(std::string(a), argv[++i]);
        } else if (args.positional.empty()) {
            args.positional = a;
        } else {
            args.error = "unexpected argument " + std::string(a);
            return args;
        }
    }
    return args;
}

// --zone: local (the PC's standard-time offset) or gmt (0). false for any other value.
bool zone_offset(const Targuments& args, std::int32_t& zone) {
    const std::string* value = args.value("--zone");
    if (!value || equals_nocase(value->c_str(), "local")) {
        zone = pc_zone_offset();
        return true;
    }
    if (equals_nocase(value->c_str(), "gmt")) {
        zone = 0;
        return true;
    }
    return false;
}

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
    const auto write = [](std::string_view row) {
        return std::fwrite(row.data(), 1, row.size(), stdout) == row.size();
    };
    if (csv)
        for_each_csv_row(table, write);
    else
        for_each_tabular_row(table, write);
    std::fflush(stdout);
}

} // namespace

int run_decode(int argc, char** argv) {
    const Targuments args = parse_arguments(argc, argv, {"--out"});
    if (!args.error.empty()) return usage_error(DECODE_USAGE, args.error);
    if (args.positional.empty()) return usage_error(DECODE_USAGE, "no input file");
    const std::string* out = args.value("--out");
    char output_path[4096];
    Tflash_parser parser;
    // The decoder logs why it failed; there is no log file here, so those lines go to stderr.
    std::vector<std::string> errors;
    log_set_capture([&errors](std::string_view line) {
        if (line.starts_with("ERROR")) errors.emplace_back(line);
    });
    const int result = parser.parse_file(out ? out->c_str() : ".", args.positional.c_str(),
                                         output_path, sizeof output_path);
    log_set_capture({});
    if (result != 0) {
        std::cerr << "lumenoctl: cannot decode " << args.positional;
        if (output_path[0]) std::cerr << " into " << output_path;
        std::cerr << "\n";
        for (const std::string& line : errors)
            std::cerr << line << "\n";
        return 1;
    }
    std::cout << output_path << "\n";
    return 0;
}

int run_table(int argc, char** argv) {
    // --csv is the one option without a value.
    std::vector<char*> rest(argv, argv + argc);
    const auto csv_flag = std::remove_if(
        rest.begin(), rest.end(), [](const char* a) { return std::strcmp(a, "--csv") == 0; });
    const bool csv = csv_flag != rest.end();
    rest.erase(csv_flag, rest.end());
    const Targuments args = parse_arguments(static_cast<int>(rest.size()), rest.data(),
                                            {"--display", "--extension", "--filter", "--zone"});
    if (!args.error.empty()) return usage_error(TABLE_USAGE, args.error);
    if (args.positional.empty()) return usage_error(TABLE_USAGE, "no measurement file");
    std::int32_t zone = 0;
    if (!zone_offset(args, zone)) return usage_error(TABLE_USAGE, "--zone is local or gmt");

    Tcolumn_set columns;
    const std::string* display = args.value("--display");
    if (!display) {
        columns.set_display_option("default_affiche", "all_on");
    } else if (equals_nocase(display->c_str(), "all_on")) {
        columns.set_display_option("default_affiche", "all_on");
    } else if (!columns.set_display_option("display_type", display->c_str())) {
        return usage_error(TABLE_USAGE, "unknown display type " + *display +
                                            " (zdl-1f, zdl-12, qjf-14, qjf-16, all_on, all_off)");
    }
    for (const auto& [name, value] : args.options) {
        if (name != "--extension") continue;
        std::string extension = value;
        if (extension.rfind("extension_", 0) != 0) extension = "extension_" + extension;
        if (!columns.set_display_option("display_extension", extension.c_str()))
            return usage_error(TABLE_USAGE, "unknown extension " + value +
                                                " (coder4, fluorimeter, elster, zephim, gps)");
    }

    Txml_parser reader;
    if (!load_measures(reader, args.positional)) return 1;
    if (const std::string* filter = args.value("--filter")) {
        myXMLdocument filter_document;
        const Txml_node* root = filter_document.load_file(filter->c_str());
        if (!root) {
            std::cerr << "lumenoctl: cannot load the filter file " << *filter << "\n";
            return 1;
        }
        print_table(build_custom_table(reader, root, zone), csv);
        return 0;
    }
    print_table(Tstandard_table(reader.records(), columns, zone), csv);
    return 0;
}

int run_ppb(int argc, char** argv) {
    const Targuments args =
        parse_arguments(argc, argv, {"--calibration", "--sensitivity", "--zone"});
    if (!args.error.empty()) return usage_error(PPB_USAGE, args.error);
    if (args.positional.empty()) return usage_error(PPB_USAGE, "no measurement file");
    const std::string* calibration_path = args.value("--calibration");
    if (!calibration_path) return usage_error(PPB_USAGE, "--calibration is required");
    std::int32_t zone = 0;
    if (!zone_offset(args, zone)) return usage_error(PPB_USAGE, "--zone is local or gmt");
    // As in the window's field: a text that is not a number gives 0.
    double sensitivity = 1.0;
    if (const std::string* s = args.value("--sensitivity")) sensitivity = sensitivity_value(*s);

    Txml_parser reader;
    if (!load_measures(reader, args.positional)) return 1;
    Tvesk_fluo calibration;
    calibration.clear();
    const int result = calibration.load(calibration_path->c_str());
    if (result != Tvesk_fluo::LOAD_OK)
        std::cerr << "lumenoctl: calibration " << *calibration_path << ": result " << result << ": "
                  << Tvesk_fluo::result_text(result) << "\n";

    const int rows = static_cast<int>(reader.records().size()) + 2;
    print_table(
        build_ppb_table(reader.records(), rows, zone, ppb_converter(calibration, sensitivity)));
    return 0;
}
