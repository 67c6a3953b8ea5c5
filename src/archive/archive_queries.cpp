// Reading the archive back: the stations, a station's elements as a measurement file, column
// series for charts, and the consistency check.
#include "archive/archived_element.h"
#include "archive/station_archive.h"

#include "framework/time_helpers.h"
#include "measurement/column_set.h"
#include "measurement/column_values.h"

#include <algorithm>
#include <limits>
#include <map>

namespace {

std::int64_t lower(const Ttime_range& r) {
    return r.from.value_or(std::numeric_limits<std::int64_t>::min());
}
std::int64_t upper(const Ttime_range& r) {
    return r.to.value_or(std::numeric_limits<std::int64_t>::max());
}

} // namespace

std::vector<Tstation_summary> Tstation_archive::stations() {
    std::map<std::uint32_t, Tstation_summary> by_station;
    auto of = [&](std::int64_t id) -> Tstation_summary& {
        auto& s = by_station[static_cast<std::uint32_t>(id)];
        s.station = static_cast<std::uint32_t>(id);
        return s;
    };
    db->run("SELECT station, MIN(t), MAX(t), COUNT(*) FROM element GROUP BY station", {},
            [&](const Tsql_row& row) {
                auto& s = of(row.integer(0));
                s.first_time = row.integer(1);
                s.last_time = row.integer(2);
                s.elements = row.integer(3);
            });
    db->run("SELECT station, MAX(downloaded) FROM download GROUP BY station", {},
            [&](const Tsql_row& row) { of(row.integer(0)).last_download = row.integer(1); });
    db->run("SELECT station, MAX(taken) FROM status GROUP BY station", {},
            [&](const Tsql_row& row) { of(row.integer(0)).last_status = row.integer(1); });
    std::map<std::uint32_t, std::int64_t> last_event;
    db->run("SELECT station, MAX(happened) FROM event GROUP BY station", {},
            [&](const Tsql_row& row) {
                of(row.integer(0));
                last_event[static_cast<std::uint32_t>(row.integer(0))] = row.integer(1);
            });
    std::vector<Tstation_summary> list;
    for (auto& [id, s] : by_station) {
        s.last_contact = std::max({s.last_download, s.last_status, last_event[id]});
        list.push_back(s);
    }
    return list;
}

std::int64_t Tstation_archive::export_measures(std::uint32_t station, const Ttime_range& range,
                                               std::FILE* out) {
    const std::uint32_t now = now_utc_seconds();
    const time_fields date = fields_from_seconds(now, time_mode::pc_standard);
    std::string text;
    char header[512];
    std::snprintf(header, sizeof header,
                  "<?xml version='1.0' encoding='utf-8' ?>\r\n<FLASH_CONTENT>\r\n"
                  "    <DOWNLOAD timestamp=\"%u\" year=\"%04d\" month=\"%02d\" day=\"%02d\""
                  " hour=\"%02d\" minute=\"%02d\" seconds=\"%02d\" station_id=\"%u\""
                  " download_address=\"0\" download_size=\"0\" next_download_address=\"0\"/>\r\n"
                  "<DATA>\r\n",
                  now, date.year, date.month, date.day, date.hour, date.minute, date.second,
                  station);
    text = header;
    std::int64_t count = 0;
    bool failed = false;
    // Elements of the same time in the order of their identity, whatever the order of import.
    db->run("SELECT t, crc, content FROM element WHERE station = ? AND t >= ? AND t <= ?"
            " ORDER BY t, hash",
            {std::int64_t{station}, lower(range), upper(range)}, [&](const Tsql_row& row) {
                append_time_element(text, row.integer(0), row.integer(1) != 0,
                                    unpacked_content(row.blob(2)));
                ++count;
                if (text.size() >= (1u << 16)) {
                    failed = failed || std::fwrite(text.data(), 1, text.size(), out) != text.size();
                    text.clear();
                }
            });
    text += "</DATA>\r\n</FLASH_CONTENT>\r\n";
    failed = failed || std::fwrite(text.data(), 1, text.size(), out) != text.size();
    if (failed || std::fflush(out) != 0) throw Tarchive_error("the export could not be written");
    return count;
}

void Tstation_archive::values(
    std::uint32_t station, const std::vector<std::string>& columns, const Ttime_range& range,
    const std::function<void(std::int64_t, const std::vector<std::optional<double>>&)>& each) {
    std::vector<int> indexes;
    const auto all = all_columns();
    for (const std::string& name : columns) {
        const Tcolumn_def* c = find_column(name);
        if (!c) throw Tarchive_error("no column named \"" + name + "\"");
        indexes.push_back(static_cast<int>(c - all.data()));
    }
    std::vector<std::optional<double>> row_values(indexes.size());
    db->run("SELECT t, cells FROM cell_row WHERE station = ? AND t >= ? AND t <= ?"
            " ORDER BY t, hash",
            {std::int64_t{station}, lower(range), upper(range)}, [&](const Tsql_row& row) {
                const std::string cells = row.blob(1);
                for (std::size_t i = 0; i < indexes.size(); ++i)
                    row_values[i] = cell_value(cells, indexes[i]);
                each(row.integer(0), row_values);
            });
}

Tarchive_check Tstation_archive::check(double gap_factor) {
    Tarchive_check report;
    std::map<std::uint32_t, Tarchive_check::Tstation_counts> counts;
    auto count_of = [&](std::int64_t id) -> Tarchive_check::Tstation_counts& {
        auto& c = counts[static_cast<std::uint32_t>(id)];
        c.station = static_cast<std::uint32_t>(id);
        return c;
    };
    db->run("SELECT station, COUNT(*) FROM element GROUP BY station", {},
            [&](const Tsql_row& row) { count_of(row.integer(0)).elements = row.integer(1); });
    db->run("SELECT station, COUNT(*) FROM download GROUP BY station", {},
            [&](const Tsql_row& row) { count_of(row.integer(0)).downloads = row.integer(1); });
    db->run("SELECT station, COUNT(*) FROM piece GROUP BY station", {},
            [&](const Tsql_row& row) { count_of(row.integer(0)).pieces = row.integer(1); });
    db->run("SELECT station, COUNT(*) FROM status GROUP BY station", {},
            [&](const Tsql_row& row) { count_of(row.integer(0)).statuses = row.integer(1); });
    for (const auto& [id, c] : counts)
        report.counts.push_back(c);

    db->run("SELECT station, t, COUNT(*) FROM element GROUP BY station, t HAVING COUNT(*) > 1"
            " ORDER BY station, t",
            {}, [&](const Tsql_row& row) {
                report.conflicts.push_back(
                    {static_cast<std::uint32_t>(row.integer(0)), row.integer(1), row.integer(2)});
            });

    // A station's usual interval is its most frequent step between two times.
    std::map<std::uint32_t, std::vector<std::int64_t>> times;
    db->run("SELECT DISTINCT station, t FROM element ORDER BY station, t", {},
            [&](const Tsql_row& row) {
                times[static_cast<std::uint32_t>(row.integer(0))].push_back(row.integer(1));
            });
    for (const auto& [station, list] : times) {
        std::map<std::int64_t, std::int64_t> steps;
        for (std::size_t i = 1; i < list.size(); ++i)
            ++steps[list[i] - list[i - 1]];
        if (steps.empty()) continue;
        const auto usual = std::max_element(steps.begin(), steps.end(), [](auto& a, auto& b) {
                               return a.second < b.second;
                           })->first;
        for (std::size_t i = 1; i < list.size(); ++i)
            if (usual > 0 && static_cast<double>(list[i] - list[i - 1]) > gap_factor * usual)
                report.gaps.push_back({station, list[i - 1], list[i], usual});
    }

    struct Tlast {
        std::int64_t address = 0, end = -1;
        std::string file;
    };
    std::map<std::uint32_t, Tlast> last;
    db->run("SELECT p.station, p.address, p.size, d.file FROM piece p"
            " JOIN download d ON d.id = p.download ORDER BY p.station, p.address, p.id",
            {}, [&](const Tsql_row& row) {
                const auto station = static_cast<std::uint32_t>(row.integer(0));
                const std::int64_t address = row.integer(1), end = address + row.integer(2);
                Tlast& l = last[station];
                if (address < l.end)
                    report.overlaps.push_back(
                        {station, l.address, l.end, address, end, l.file, row.text(3)});
                if (end > l.end) l = {address, end, row.text(3)};
            });
    return report;
}
