#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace DAX {

// One prepared statement of an SQLite connection, kept for the life of the connection and used
// again and again. Values reach it only through the Bind operations, never as SQL text.
class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    // Compiles `sql` (fixed text of this program) for `db`. False with the connection's message
    // available from sqlite3_errmsg.
    bool Prepare(sqlite3* db, const char* sql);
    void Finalize();

    // Parameters are numbered from 1, as in the SQL text (?1, ?2, ...).
    void BindInt(int index, std::int64_t value);
    void BindDouble(int index, double value);
    void BindText(int index, const std::string& text);
    void BindBlob(int index, const void* data, std::size_t size);
    void BindNull(int index);

    // Runs one step: SQLITE_ROW while rows come, SQLITE_DONE at the end, else an error code.
    int Step();
    // Steps to the end and resets: SQLITE_DONE on success, else the error code.
    int Run();
    // Makes the statement ready for the next use and clears its bindings.
    void Reset();

    // Columns of the current row, numbered from 0.
    bool IsNull(int column) const;
    std::int64_t ColumnInt(int column) const;
    double ColumnDouble(int column) const;
    std::string ColumnText(int column) const;
    // The blob's bytes (valid until the next step) and their count.
    const void* ColumnBlob(int column, std::size_t& size) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace DAX
