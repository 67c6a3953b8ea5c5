// lumenoctl plot: renders a chart of measured columns, or one tab of the pressure-logger viewer,
// into a PNG file without a display.
#include "commands.h"

#include "framework/time_helpers.h"
#include "measurement/column_values.h"
#include "measurement/norvik_tables.h"
#include "measurement/xml_parser.h"
#include "plot/column_chart.h"
#include "plot/norvik_charts.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const PLOT_USAGE =
    "usage: lumenoctl plot MEASURES (--column NAME... | --tab TAB) [--zone local|gmt] "
    "[--size WxH] --out FILE.png\n"
    "  TAB: temperature, pressure1, pressure2, flow, histograms, curves";

int plot_usage(const std::string& problem) {
    std::cerr << "lumenoctl plot: " << problem << "\n" << PLOT_USAGE << "\n";
    return 2;
}

int tab_index(const std::string& name) {
    static const char* const names[] = {"temperature", "pressure1",  "pressure2",
                                        "flow",        "histograms", "curves"};
    for (int i = 0; i < Tsensor_records::TABS; ++i)
        if (name == names[i] || name == norvik_tab_captions[i]) return i;
    return -1;
}

} // namespace

int run_plot(int argc, char** argv) {
    std::string measures, out, zone_name = "local", tab_name;
    std::vector<std::string> column_names;
    int width = 800, height = 300;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--column" && has_value)
            column_names.emplace_back(argv[++i]);
        else if (arg == "--tab" && has_value)
            tab_name = argv[++i];
        else if (arg == "--zone" && has_value)
            zone_name = argv[++i];
        else if (arg == "--out" && has_value)
            out = argv[++i];
        else if (arg == "--size" && has_value) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 100 ||
                height < 100 || width > 10000 || height > 10000)
                return plot_usage("--size is WxH, each from 100 to 10000");
        } else if (arg.rfind("--", 0) == 0)
            return plot_usage("unknown or incomplete option " + arg);
        else if (measures.empty())
            measures = arg;
        else
            return plot_usage("more than one measurement file");
    }
    if (measures.empty()) return plot_usage("no measurement file");
    if (out.empty()) return plot_usage("--out is required");
    if (column_names.empty() == tab_name.empty())
        return plot_usage("give either --column or --tab");
    if (zone_name != "local" && zone_name != "gmt") return plot_usage("--zone is local or gmt");
    const std::int32_t zone = zone_name == "local" ? pc_zone_offset() : 0;
    std::vector<const Tcolumn_def*> columns;
    for (const std::string& name : column_names) {
        const Tcolumn_def* c = find_column(name);
        if (!c) return plot_usage("no column named \"" + name + "\"");
        columns.push_back(c);
    }
    const int tab = tab_name.empty() ? -1 : tab_index(tab_name);
    if (!tab_name.empty() && tab < 0) return plot_usage("unknown tab " + tab_name);

    Txml_parser reader;
    if (reader.load(measures.c_str())) {
        std::cerr << "lumenoctl: cannot load " << measures << ": " << reader.error_text() << "\n";
        return 1;
    }
    // Text and images need a Gui application; the offscreen platform needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int app_argc = 1;
    char app_name[] = "lumenoctl";
    char* app_argv[] = {app_name, nullptr};
    QGuiApplication app(app_argc, app_argv);

    QImage image;
    if (tab < 0) {
        image = render_column_chart(reader.records(), columns, zone, width, height);
    } else {
        Tsensor_records records;
        records.read(reader.records());
        if (!records.has_tab(tab)) {
            std::cerr << "lumenoctl: " << measures << " has no " << tab_name << " records\n";
            return 1;
        }
        Tnorvik_charts charts;
        charts.rebuild(records);
        // The first histogram or curve, as the viewer shows after a click on the first row.
        if (tab == Tsensor_records::HISTOGRAMS) charts.select_histogram(records, 1);
        if (tab == Tsensor_records::CURVES) charts.select_curve(records, 1);
        charts.resize(tab, width, height);
        image = charts.area(tab).image();
    }
    if (!image.save(QString::fromStdString(out), "PNG")) {
        std::cerr << "lumenoctl: cannot write " << out << "\n";
        return 1;
    }
    std::cout << out << "\n";
    return 0;
}
