// Rendering a chart of many points: points that fall into one pixel column are merged into one
// vertical line, so the time follows the number of points, not the number of draw calls.
#include "plot/plot_area.h"
#include "plot/plot_table.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

void BM_render_800x300_points(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<float> values(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        values[static_cast<std::size_t>(i)] =
            static_cast<float>(50 + 40 * std::sin(i * 0.0007) + 5 * std::sin(i * 0.37));
    Tplot_area area;
    area.set_option("width", "800");
    area.set_option("height", "300");
    area.set_option("main_title", "1 000 000 points");
    area.set_option("x_axis_grid", "line_dash");
    Tplot_table line;
    line.set_values(values.data(), n, 1.0);
    area.add_series(&line);
    area.set_x_range(0, n);
    area.set_y_range(0, 100);
    for (auto _ : state) {
        area.draw();
        benchmark::DoNotOptimize(area.image().constBits());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_render_800x300_points)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
