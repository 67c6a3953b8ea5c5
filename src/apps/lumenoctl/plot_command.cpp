// lumenoctl plot: renders a chart of measured columns, or one tab of the pressure-logger viewer,
// into a PNG file without a display.
#include "commands.h"

#include "framework/atomic_file.h"
#include "framework/time_helpers.h"
#include "measurement/column_values.h"
#include "measurement/norvik_tables.h"
#include "measurement/xml_parser.h"
#include "plot/column_chart.h"
#include "plot/norvik_charts.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

// Reports the problem, the usage line of plot and the accepted tab names on stderr, then returns
// EXIT_USAGE so that every caller can simply return its result.
int plot_usage(const std::string& problem) {
    std::cerr << "lumenoctl: " << problem << "\n"
              << usage_line(*find_command("plot")) << "\n"
              << "  TAB: temperature, pressure1, pressure2, flow, histograms, curves\n";
    return EXIT_USAGE;
}

// The short names and the captions in norvik_tab_captions are tried at the same index, so either
// spelling of a tab gives the same number, for example "flow" gives 3; any other text gives -1.
int tab_index(const std::string& name) {
    static const char* const names[] = {"temperature", "pressure1",  "pressure2",
                                        "flow",        "histograms", "curves"};
    for (int i = 0; i < Tsensor_records::TABS; ++i)
        if (name == names[i] || name == norvik_tab_captions[i]) return i;
    return -1;
}

// The bytes as the file's whole content: through a temporary file beside it for a regular file
// or a new name, straight for a device or pipe (/dev/stdout), which cannot be replaced.
bool write_png(const std::string& path, std::string_view bytes, std::string& error) {
    struct stat info {};
    // stat fails for a name that does not exist yet, so both a new name and an existing regular
    // file take the atomic path; only an existing non-regular file, such as a device or pipe, is
    // written in place.
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return write_file_atomic(path, bytes, error);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file != nullptr &&
                         std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                         std::fflush(file) == 0;
    // errno is kept before fclose can change it, because it holds the reason for a failed fopen,
    // fwrite or fflush.
    const int cause = errno;
    // A failed close is reported only when everything before it succeeded; after a short fwrite,
    // for example, the saved cause from the write is the one reported.
    if (file != nullptr && std::fclose(file) != 0 && written) {
        error = std::strerror(errno);
        return false;
    }
    if (!written) error = std::strerror(cause);
    return written;
}

} // namespace

// All options are checked before the measurement file is loaded. The file is then loaded, an
// offscreen Qt application is started, and either the columns or one tab is rendered. The image is
// encoded to PNG in memory and written, and the output path is printed. Usage errors thrown by
// Targuments go through plot_usage.
int run_plot(const std::vector<std::string>& words) try {
    const Targuments args(words, {}, {"--column", "--tab", "--zone", "--out", "--size"});
    if (args.positional.size() > 1) return plot_usage("more than one measurement file");
    const std::string measures = args.positional.empty() ? "" : args.positional[0];
    std::vector<std::string> column_names;
    // Every occurrence of --column is collected, so repeating it plots several columns; the other
    // options are read once through value_of.
    for (const auto& [name, value] : args.options())
        if (name == "--column") column_names.push_back(value);
    const auto value_of = [&](std::string_view name, std::string fallback) {
        const std::string* value = args.value(name);
        return value ? *value : fallback;
    };
    const std::string tab_name = value_of("--tab", ""), zone_name = value_of("--zone", "local"),
                      out = value_of("--out", "");
    int width = 800, height = 300;
    if (const std::string* size = args.value("--size")) {
        // "1200x400" gives 1200 by 400, while "1200" or "50x400" is refused; sscanf stops after
        // the second number, so trailing text is ignored.
        if (std::sscanf(size->c_str(), "%dx%d", &width, &height) != 2 || width < 100 ||
            height < 100 || width > 10000 || height > 10000)
            return plot_usage("--size is WxH, each from 100 to 10000");
    }
    if (measures.empty()) return plot_usage("no measurement file");
    if (out.empty()) return plot_usage("--out is required");
    // Exactly one mode must be chosen: giving both options or neither is a usage error.
    if (column_names.empty() == tab_name.empty())
        return plot_usage("give either --column or --tab");
    if (zone_name != "local" && zone_name != "gmt") return plot_usage("--zone is local or gmt");
    // gmt means an offset of 0; local uses the offset that pc_zone_offset reports for this
    // computer.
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
    // A nonzero result from load counts as a failure, and error_text gives its reason.
    if (reader.load(measures.c_str())) {
        std::cerr << "lumenoctl: cannot load " << measures << ": " << reader.error_text() << "\n";
        return EXIT_ERROR;
    }
    // Text and images need a Gui application; the offscreen platform needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QGuiApplication keeps references to argc and argv, so they are locals that outlive app.
    int app_argc = 1;
    char app_name[] = "lumenoctl";
    char* app_argv[] = {app_name, nullptr};
    QGuiApplication app(app_argc, app_argv);

    if (tab < 0) {
        // A chart without a single value is an empty frame, not a result.
        std::size_t empty = 0;
        for (const Tcolumn_def* column : columns) {
            if (column_has_values(reader.records(), *column)) continue;
            ++empty;
            std::cerr << "lumenoctl: " << measures << " holds no value of column \""
                      << column->header << "\"\n";
        }
        // An empty column only warns, so two columns with one empty still give a chart; the
        // command fails only when every requested column is empty.
        if (empty == columns.size()) {
            std::cerr << "lumenoctl: nothing to plot, no file written\n";
            return EXIT_ERROR;
        }
    }

    QImage image;
    if (tab < 0) {
        image = render_column_chart(reader.records(), columns, zone, width, height);
    } else {
        Tsensor_records records;
        records.read(reader.records());
        // The records are checked before any chart is built, so a file without data for this tab
        // fails with a message instead of producing an image.
        if (!records.has_tab(tab)) {
            std::cerr << "lumenoctl: " << measures << " has no " << tab_name << " records\n";
            return EXIT_ERROR;
        }
        Tnorvik_charts charts;
        charts.rebuild(records);
        // The first histogram or curve, as the viewer shows after a click on the first row.
        if (tab == Tsensor_records::HISTOGRAMS) charts.select_histogram(records, 1);
        if (tab == Tsensor_records::CURVES) charts.select_curve(records, 1);
        // The tab is resized to the requested size before its area's image is taken.
        charts.resize(tab, width, height);
        image = charts.area(tab).image();
    }
    // Encoded first, then written whole: a full disk fails the command and leaves no partial
    // PNG under the name.
    QByteArray png;
    QBuffer buffer(&png);
    // error starts as the encoding message, and write_png replaces it only when writing fails, so
    // a failed open or save of the buffer reports this text.
    std::string error = "cannot encode the image";
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") ||
        !write_png(out, std::string_view(png.constData(), static_cast<std::size_t>(png.size())),
                   error)) {
        std::cerr << "lumenoctl: cannot write " << out << ": " << error << "\n";
        return EXIT_ERROR;
    }
    // On success, stdout carries only the output path.
    std::cout << out << "\n";
    return EXIT_OK;
} catch (const Tusage_error& error) {
    return plot_usage(error.message);
}
