// The two databases the archive runs on, behind one small interface: statements with "?"
// placeholders, rows read by column, and inserts of many rows at once. The archive's logic is
// written once over it; only the connection knows which database it talks to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Why an archive operation failed; the text is for the operator.
struct Tarchive_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bytes that go into a binary column.
struct Tsql_blob {
    std::string bytes;
};
using Tsql_value = std::variant<std::monostate, std::int64_t, std::string, Tsql_blob>;

class Tsql_row {
public:
    virtual ~Tsql_row() = default;
    virtual bool is_null(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual std::string text(int column) const = 0;
    virtual std::string blob(int column) const = 0;
};

using Trow_callback = std::function<void(const Tsql_row&)>;

class Tsql_connection {
public:
    virtual ~Tsql_connection() = default;
    // Statements without parameters, several separated by ';'.
    virtual void execute(std::string_view sql) = 0;
    // One statement; each row of its result to each. Returns the number of rows it changed.
    virtual std::int64_t run(const std::string& sql, const std::vector<Tsql_value>& params,
                             const Trow_callback& each = {}) = 0;
    // "INSERT INTO t (a, b) " + the rows (values holds columns values a row) + tail; returns
    // how many rows went in.
    virtual std::int64_t insert_rows(const std::string& head, int columns,
                                     const std::vector<Tsql_value>& values,
                                     const std::string& tail) = 0;
    // A write transaction.
    virtual void begin() = 0;
    void commit() { execute("COMMIT"); }
    void rollback() noexcept;

    // The column type of an identity key and of bytes in this database.
    virtual const char* key_type() const = 0;
    virtual const char* bytes_type() const = 0;
    // What follows a table whose rows are to be stored in the order of its primary key.
    virtual const char* clustered() const = 0;
    // The location as it may be shown (no password).
    virtual std::string where() const = 0;
    // Serialises the creation of the schema between processes that open a new archive at once.
    virtual void lock_schema() = 0;
};

// An archive location that names a PostgreSQL server (postgresql:// or postgres://).
bool is_server_location(std::string_view location);
// The location with a password in it replaced by "***".
std::string shown_location(std::string_view location);

std::unique_ptr<Tsql_connection> open_sqlite(const std::string& path);
std::unique_ptr<Tsql_connection> open_postgres(const std::string& location);
