// The station archive: every time element a station ever sent, stored once, with the downloads
// it came from, the raw flash pieces of those downloads and the status reports. One interface
// over two databases: a SQLite file (a path) or a PostgreSQL server (postgresql://...).
#pragma once

#include "archive/collection_record.h"
#include "archive/sql_connection.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What one import did.
struct Timport_result {
    std::string kind; // "measures", "download", "status"
    std::uint32_t station = 0;
    std::int64_t elements_read = 0;  // time elements the file (or the stitched flash) gave
    std::int64_t elements_added = 0; // of those, new to the archive
    std::int64_t pieces_added = 0;   // raw flash pieces new to the archive
    // Why the elements of a file were not read (its download's raw bytes are archived).
    std::string note;
};

struct Tstation_summary {
    std::uint32_t station = 0;
    std::int64_t first_time = 0, last_time = 0, elements = 0;
    std::int64_t last_download = 0; // download time, 0 when none
    std::int64_t last_status = 0;   // status report time, 0 when none
    std::int64_t last_contact = 0;  // the latest of those and of the recorded events
};

struct Ttime_range {
    std::optional<std::int64_t> from, to; // inclusive, seconds since 1970
};

struct Tarchive_check {
    struct Tstation_counts {
        std::uint32_t station = 0;
        std::int64_t elements = 0, downloads = 0, pieces = 0, statuses = 0;
    };
    struct Tgap {
        std::uint32_t station = 0;
        std::int64_t after = 0, before = 0, interval = 0;
    };
    struct Tconflict {
        std::uint32_t station = 0;
        std::int64_t time = 0, versions = 0;
    };
    struct Toverlap {
        std::uint32_t station = 0;
        std::int64_t first_address = 0, first_end = 0, second_address = 0, second_end = 0;
        std::string first_file, second_file;
    };
    std::vector<Tstation_counts> counts;
    std::vector<Tgap> gaps;
    std::vector<Tconflict> conflicts;
    std::vector<Toverlap> overlaps;
};

class Tstation_archive {
public:
    // Opens the archive at location, creating it when new. Throws Tarchive_error: unreachable,
    // not an archive (a file is never overwritten), or written by a newer lumeno.
    explicit Tstation_archive(const std::string& location);
    ~Tstation_archive();
    Tstation_archive(const Tstation_archive&) = delete;
    Tstation_archive& operator=(const Tstation_archive&) = delete;

    static constexpr int SCHEMA_VERSION = 1;

    // Imports a measures_*.xml, download_*.bin or getstatus_*.xml file, told apart by their
    // content, in one transaction. Throws Tarchive_error; the archive is then as before.
    Timport_result import_file(const std::string& path);

    std::vector<Tstation_summary> stations();
    // A measurement file (root FLASH_CONTENT) of the station's time elements in the range, in
    // time order; returns how many.
    std::int64_t export_measures(std::uint32_t station, const Ttime_range& range, std::FILE* out);
    // The values of the standard-table columns named (headers, any case) a time element at a
    // time, in time order; a column without a value is empty. Throws for an unknown name.
    void values(std::uint32_t station, const std::vector<std::string>& columns,
                const Ttime_range& range,
                const std::function<void(std::int64_t time,
                                         const std::vector<std::optional<double>>& values)>& each);
    // Gaps are intervals longer than gap_factor times the station's usual interval.
    Tarchive_check check(double gap_factor);

    // What happened while collecting a station (connect, failure, ...), kept with its time.
    void record_event(std::uint32_t station, std::int64_t time, const std::string& kind,
                      const std::string& detail);
    // The scheduled collector's records (collection_record.h) in the same table.
    void record_collection(const Tcollection_record& record);
    void record_alert(const Talert_record& alert);
    std::optional<Tcollection_record> last_collection(std::uint32_t station);
    // The alerts raised since the station's last successful collection began.
    std::vector<Talert_record> open_alerts(std::uint32_t station);

    // Called inside an import's transaction after each batch of time elements is written,
    // with the number read so far.
    void on_progress(std::function<void(std::int64_t elements)> report) {
        progress = std::move(report);
    }

    Tsql_connection& connection() { return *db; }
    std::string where() const { return db->where(); }

private:
    void open_schema();
    Timport_result import_measures(const std::string& path);
    Timport_result import_download(const std::string& path);
    Timport_result import_status(const std::string& path);

    std::unique_ptr<Tsql_connection> db;
    std::function<void(std::int64_t)> progress;
};

// The archive a setup gives when none is named: archive.db beside its data folder.
std::string default_archive_location(const std::string& xml_data_folder);
