/*
 * Wraps one SQLite prepared statement for repeated use. Parameters are bound first; then Run
 * discards any rows, or Step is called and columns are read while it returns SQLITE_ROW, with
 * Reset before the next use. All of this works on m_stmt, which is null until Prepare succeeds.
 */
#include "host/store/SqliteStatement.h"

#include <sqlite3.h>

namespace DAX {

SqliteStatement::~SqliteStatement() {
    Finalize();
}

bool SqliteStatement::Prepare(sqlite3* db, const char* sql) {
    Finalize();
    // On failure SQLite sets m_stmt to null, so nothing is left to finalise.
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) ==
           SQLITE_OK;
}

void SqliteStatement::Finalize() {
    sqlite3_finalize(m_stmt);
    // Finalising null does nothing, so Prepare and the destructor may call this at any time.
    m_stmt = nullptr;
}

void SqliteStatement::BindInt(int index, std::int64_t value) {
    sqlite3_bind_int64(m_stmt, index, value);
}

void SqliteStatement::BindDouble(int index, double value) {
    sqlite3_bind_double(m_stmt, index, value);
}

void SqliteStatement::BindText(int index, const std::string& text) {
    // SQLite copies the text here, so the caller's string may be a temporary.
    sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::BindBlob(int index, const void* data, std::size_t size) {
    // The caller keeps the bytes until the statement has run.
    sqlite3_bind_blob(m_stmt, index, data, static_cast<int>(size), SQLITE_STATIC);
}

void SqliteStatement::BindNull(int index) {
    sqlite3_bind_null(m_stmt, index);
}

int SqliteStatement::Step() {
    return sqlite3_step(m_stmt);
}

int SqliteStatement::Run() {
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(m_stmt);
    Reset();
    return rc;
}

void SqliteStatement::Reset() {
    sqlite3_reset(m_stmt);
    // A reset alone keeps the bindings, including the pointer given to BindBlob; once cleared,
    // parameters read as NULL.
    sqlite3_clear_bindings(m_stmt);
}

bool SqliteStatement::IsNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::ColumnInt(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::ColumnDouble(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

std::string SqliteStatement::ColumnText(int column) const {
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    // Asked after the text call, so it counts the bytes of the UTF-8 form.
    int size = sqlite3_column_bytes(m_stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                : std::string();
}

const void* SqliteStatement::ColumnBlob(int column, std::size_t& size) const {
    // A blob of no bytes gives a null pointer and size 0, as NULL does.
    const void* data = sqlite3_column_blob(m_stmt, column);
    size = static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column));
    return data;
}

} // namespace DAX
