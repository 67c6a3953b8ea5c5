// The embedded back end: one SQLite file in WAL mode (a reader never waits for the writer),
// prepared statements kept for the life of the connection.
#include "archive/sql_connection.h"

#include <sqlite3.h>

#include <map>

namespace {

// Writers of other processes (a collection run imports from several at once) are waited for.
constexpr int BUSY_WAIT_MS = 60000;

// A view of the statement's current row, read with the sqlite3_column functions; it is only
// meaningful inside step_all's callback, while the statement sits on a row.
class Tsqlite_row final : public Tsql_row {
public:
    explicit Tsqlite_row(sqlite3_stmt* s) : statement(s) {}
    bool is_null(int c) const override { return sqlite3_column_type(statement, c) == SQLITE_NULL; }
    std::int64_t integer(int c) const override { return sqlite3_column_int64(statement, c); }
    // The length comes from sqlite3_column_bytes called after sqlite3_column_text, so bytes after
    // an embedded NUL are kept; a NULL column gives an empty string, the same as empty text, so
    // use is_null to tell them apart.
    std::string text(int c) const override {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(statement, c)))
                 : std::string();
    }
    std::string blob(int c) const override {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(statement, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(statement, c)))
                 : std::string();
    }

private:
    sqlite3_stmt* statement;
};

class Tsqlite_connection final : public Tsql_connection {
public:
    // The catch closes the handle because a constructor that throws never runs the destructor, and
    // sqlite3_open_v2 can hand back a handle even when it fails.
    explicit Tsqlite_connection(const std::string& path) : file(path) {
        // Never created over something that is not a database: the open fails on the first
        // statement, and the file stays as it is.
        const int rc = sqlite3_open_v2(
            path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr);
        try {
            if (rc != SQLITE_OK) fail("cannot open");
            sqlite3_busy_timeout(db, BUSY_WAIT_MS);
            sqlite3_extended_result_codes(db, 1);
            // WAL is switched on before synchronous=NORMAL is set, which keeps commits durable
            // against a process crash while doing fewer syncs.
            execute("PRAGMA journal_mode=WAL");
            // The write-ahead log is cut back after each checkpoint, not left at its largest.
            execute("PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=67108864");
        } catch (const Tarchive_error&) {
            sqlite3_close(db);
            throw;
        }
    }
    ~Tsqlite_connection() override {
        // Every cached statement is finalized before the close, because sqlite3_close refuses to
        // close a connection that still has unfinalized statements.
        for (auto& [sql, statement] : statements)
            sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    // The view is copied so that sqlite3_exec gets a NUL-terminated text. The message from
    // sqlite3_exec is preferred over sqlite3_errmsg and is freed with sqlite3_free before the
    // throw.
    void execute(std::string_view sql) override {
        char* message = nullptr;
        const std::string text(sql);
        if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string why = message ? message : sqlite3_errmsg(db);
            sqlite3_free(message);
            throw Tarchive_error(file + ": " + why);
        }
    }

    std::int64_t run(const std::string& sql, const std::vector<Tsql_value>& params,
                     const Trow_callback& each) override {
        sqlite3_stmt* s = prepared(sql);
        bind(s, params, 0, params.size());
        return step_all(s, each);
    }

    // Builds one statement with a placeholder per column and steps it once per row. With 3 columns
    // it is "head VALUES (?,?,?) tail", and 7 values bind only the 2 whole rows. A row the
    // statement does not change adds 0 to the count.
    std::int64_t insert_rows(const std::string& head, int columns,
                             const std::vector<Tsql_value>& values,
                             const std::string& tail) override {
        std::string sql = head + " VALUES (";
        for (int c = 0; c < columns; ++c)
            sql += c ? ",?" : "?";
        sql += ") " + tail;
        sqlite3_stmt* s = prepared(sql);
        std::int64_t added = 0;
        const auto width = static_cast<std::size_t>(columns);
        for (std::size_t first = 0; first + width <= values.size(); first += width) {
            bind(s, values, first, width);
            added += step_all(s, {});
        }
        return added;
    }

    // IMMEDIATE: the write lock is taken at once, so two writers never deadlock on an upgrade.
    void begin() override { execute("BEGIN IMMEDIATE"); }
    // In SQLite an INTEGER PRIMARY KEY column is the rowid itself, so it is numbered
    // automatically.
    const char* key_type() const override { return "INTEGER PRIMARY KEY"; }
    const char* bytes_type() const override { return "BLOB"; }
    // A WITHOUT ROWID table is stored as a b-tree on its primary key.
    const char* clustered() const override { return " WITHOUT ROWID"; }
    std::string where() const override { return file; }
    // The write transaction already excludes every other writer.
    void lock_schema() override {}

private:
    [[noreturn]] void fail(const char* what) const {
        throw Tarchive_error(file + ": " + what + ": " + sqlite3_errmsg(db));
    }

    // Statements are cached by their exact SQL text and kept until the destructor. A reused one is
    // reset and its bindings cleared, so no value from an earlier call leaks into it.
    sqlite3_stmt* prepared(const std::string& sql) {
        if (const auto found = statements.find(sql); found != statements.end()) {
            sqlite3_reset(found->second);
            sqlite3_clear_bindings(found->second);
            return found->second;
        }
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) !=
            SQLITE_OK)
            fail("cannot prepare a statement");
        statements.emplace(sql, s);
        return s;
    }

    // Parameters are numbered from 1. SQLITE_TRANSIENT makes SQLite copy text and blobs, so values
    // need not outlive the call, and a monostate binds NULL.
    void bind(sqlite3_stmt* s, const std::vector<Tsql_value>& values, std::size_t first,
              std::size_t count) {
        sqlite3_reset(s);
        for (std::size_t i = 0; i < count; ++i) {
            const int at = static_cast<int>(i + 1);
            const Tsql_value& v = values[first + i];
            int rc = SQLITE_OK;
            if (const auto* n = std::get_if<std::int64_t>(&v))
                rc = sqlite3_bind_int64(s, at, *n);
            else if (const auto* t = std::get_if<std::string>(&v))
                rc = sqlite3_bind_text(s, at, t->data(), static_cast<int>(t->size()),
                                       SQLITE_TRANSIENT);
            else if (const auto* b = std::get_if<Tsql_blob>(&v))
                rc = sqlite3_bind_blob(s, at, b->bytes.data(), static_cast<int>(b->bytes.size()),
                                       SQLITE_TRANSIENT);
            else
                rc = sqlite3_bind_null(s, at);
            if (rc != SQLITE_OK) fail("cannot bind a value");
        }
    }

    // The message is read before the reset, and the statement is reset on both paths, so a failed
    // statement can still be taken from the cache. The count returned is sqlite3_changes64 for the
    // connection.
    std::int64_t step_all(sqlite3_stmt* s, const Trow_callback& each) {
        const Tsqlite_row row(s);
        for (;;) {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                if (each) each(row);
                continue;
            }
            if (rc == SQLITE_DONE) break;
            const std::string why = sqlite3_errmsg(db);
            sqlite3_reset(s);
            throw Tarchive_error(file + ": " + why);
        }
        const std::int64_t changed = sqlite3_changes64(db);
        sqlite3_reset(s);
        return changed;
    }

    std::string file;
    sqlite3* db = nullptr;
    std::map<std::string, sqlite3_stmt*> statements;
};

} // namespace

// The exception is swallowed because this is noexcept and is called on paths that are already
// failing.
void Tsql_connection::rollback() noexcept {
    try {
        execute("ROLLBACK");
    } catch (const Tarchive_error&) {
        // Nothing was open, or the connection is gone: nothing was written either way.
    }
}

std::unique_ptr<Tsql_connection> open_sqlite(const std::string& path) {
    return std::make_unique<Tsqlite_connection>(path);
}
