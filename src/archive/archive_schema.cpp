// Opening an archive: the connection chosen by the location's form, and the schema, created on
// first use and checked against the version this program knows. Later versions add their
// migrations here, one step per version.
#include "archive/station_archive.h"

#include <filesystem>

namespace {

// {key} and {bytes} stand for the database's own types.
constexpr const char* SCHEMA_V1[] = {
    // One row a station: imports of a station's flash pieces take its row in turn, so that each
    // stitches with every piece committed before it.
    "CREATE TABLE station (id BIGINT PRIMARY KEY)",
    "CREATE TABLE download (id {key}, station BIGINT NOT NULL, kind TEXT NOT NULL,"
    " file TEXT NOT NULL, downloaded BIGINT NOT NULL, address BIGINT NOT NULL,"
    " size BIGINT NOT NULL, held BIGINT NOT NULL, imported BIGINT NOT NULL,"
    " UNIQUE (station, kind, downloaded, address, size))",
    "CREATE TABLE element (id {key}, station BIGINT NOT NULL, t BIGINT NOT NULL,"
    " hash BIGINT NOT NULL, crc SMALLINT NOT NULL, provisional SMALLINT NOT NULL,"
    " download BIGINT NOT NULL REFERENCES download (id), address BIGINT,"
    " content {bytes} NOT NULL, UNIQUE (station, t, hash))",
    // The column values of each element, apart and in time order: a chart's series is read
    // without touching the elements' content.
    "CREATE TABLE cell_row (station BIGINT NOT NULL, t BIGINT NOT NULL, hash BIGINT NOT NULL,"
    " cells {bytes} NOT NULL, PRIMARY KEY (station, t, hash)){clustered}",
    "CREATE TABLE piece (id {key}, station BIGINT NOT NULL, address BIGINT NOT NULL,"
    " size BIGINT NOT NULL, hash BIGINT NOT NULL, download BIGINT NOT NULL REFERENCES download "
    "(id),"
    " bytes {bytes} NOT NULL, UNIQUE (station, address, size, hash))",
    "CREATE TABLE status (id {key}, station BIGINT NOT NULL, taken BIGINT NOT NULL,"
    " file TEXT NOT NULL, imported BIGINT NOT NULL, UNIQUE (station, taken))",
    "CREATE TABLE status_variable (status BIGINT NOT NULL REFERENCES status (id),"
    " name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (status, name))",
    "CREATE TABLE event (id {key}, station BIGINT NOT NULL, happened BIGINT NOT NULL,"
    " kind TEXT NOT NULL, detail TEXT NOT NULL, UNIQUE (station, happened, kind, detail))",
};

std::string with_types(std::string sql, const Tsql_connection& db) {
    for (const auto& [name, type] : {std::pair<std::string, std::string>{"{key}", db.key_type()},
                                     {"{bytes}", db.bytes_type()},
                                     {"{clustered}", db.clustered()}}) {
        for (auto at = sql.find(name); at != std::string::npos; at = sql.find(name))
            sql.replace(at, name.size(), type);
    }
    return sql;
}

} // namespace

Tstation_archive::Tstation_archive(const std::string& location) {
    if (location.empty()) throw Tarchive_error("no archive location given");
    if (is_server_location(location)) {
        db = open_postgres(location);
    } else {
        std::error_code error;
        if (std::filesystem::is_directory(location, error))
            throw Tarchive_error(location + ": is a folder, not an archive file");
        db = open_sqlite(location);
    }
    open_schema();
}

Tstation_archive::~Tstation_archive() = default;

namespace {

// The schema version of the archive, 0 when it has none yet. A plain read: it never waits for
// an import that holds the write lock.
std::int64_t schema_version(Tsql_connection& db) {
    std::int64_t version = 0;
    try {
        db.run("SELECT MAX(version) FROM archive_version", {},
               [&](const Tsql_row& row) { version = row.is_null(0) ? 0 : row.integer(0); });
    } catch (const Tarchive_error&) {
        return 0; // no version table: a new archive
    }
    return version;
}

void refuse_newer(const Tsql_connection& db, std::int64_t version) {
    if (version > Tstation_archive::SCHEMA_VERSION)
        throw Tarchive_error(db.where() + ": the archive has schema version " +
                             std::to_string(version) + "; this lumeno reads versions up to " +
                             std::to_string(Tstation_archive::SCHEMA_VERSION) +
                             ": use a newer lumeno");
}

} // namespace

void Tstation_archive::open_schema() {
    const std::int64_t found = schema_version(*db);
    refuse_newer(*db, found);
    if (found == SCHEMA_VERSION) return;
    db->begin();
    try {
        db->lock_schema();
        if (!is_server_location(db->where())) {
            // A SQLite file of another program is left alone.
            std::int64_t ours = 0, tables = 0;
            db->run("SELECT COUNT(*), SUM(name = 'archive_version') FROM sqlite_master"
                    " WHERE type = 'table'",
                    {}, [&](const Tsql_row& row) {
                        tables = row.integer(0);
                        ours = row.is_null(1) ? 0 : row.integer(1);
                    });
            if (tables > 0 && ours == 0)
                throw Tarchive_error(db->where() + ": a database, but not a station archive");
        }
        db->execute("CREATE TABLE IF NOT EXISTS archive_version (version INTEGER NOT NULL)");
        // Again inside the transaction: another process may have created it meanwhile.
        const std::int64_t version = schema_version(*db);
        refuse_newer(*db, version);
        if (version == 0) {
            for (const char* sql : SCHEMA_V1)
                db->execute(with_types(sql, *db));
            db->run("INSERT INTO archive_version (version) VALUES (?)", {std::int64_t{1}});
        }
        // Migrations from older versions go here, one step per version.
        db->commit();
    } catch (...) {
        db->rollback();
        throw;
    }
}

std::string default_archive_location(const std::string& xml_data_folder) {
    if (xml_data_folder.empty()) return {};
    std::filesystem::path folder(xml_data_folder);
    while (folder.has_relative_path() && !folder.has_filename())
        folder = folder.parent_path();
    return (folder.parent_path() / "archive.db").string();
}
