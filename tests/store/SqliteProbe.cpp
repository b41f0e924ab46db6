/*
 * Opens a new SQLite connection for each query, block read or block write and lets it go when the
 * call returns, so that no call leans on an earlier one. Failures of these calls come back as
 * values: no rows, false, or text that begins with "error: ". Both kinds of query end in
 * FirstValue. ReadBytes and WriteBytes go round SQLite and take the file's raw bytes.
 */
#include "store/SqliteProbe.h"

#include <sqlite3.h>

#include <fstream>
#include <sstream>

namespace tavtest::store {

namespace {

// One connection for one look at a file, closed when it goes.
class Connection {
public:
    explicit Connection(const std::string& path, bool create = false) {
        // Without `create` a missing file is an error, not a new empty database.
        int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        // SQLite normally gives a handle even when the open fails: the message is read from it,
        // and the destructor still has to close it.
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK)
            m_error = sqlite3_errmsg(m_db);
    }
    ~Connection() { sqlite3_close_v2(m_db); }
    sqlite3* Get() const { return m_db; }
    const std::string& Error() const { return m_error; }

private:
    sqlite3* m_db = nullptr;
    std::string m_error;
};

} // namespace

std::vector<SqliteProbe::BlockRow> SqliteProbe::ReadBlocks(const std::string& path) {
    std::vector<BlockRow> rows;
    Connection c(path);
    std::string error;
    // Rows gathered before a failure are dropped, so a file read in part shows as no rows.
    if (!c.Error().empty() || !ReadBlockRows(c.Get(), rows, error))
        rows.clear();
    return rows;
}

bool SqliteProbe::WriteBlocks(const std::string& path, const std::vector<BlockRow>& rows,
                              std::size_t chunk) {
    Connection c(path);
    std::string error;
    return c.Error().empty() && WriteBlockRows(c.Get(), rows, chunk, error);
}

std::string SqliteProbe::IntegrityCheck(const std::string& path) {
    return Query(path, "PRAGMA integrity_check");
}

namespace {

// The first column of the first row of `sql`, as text.
std::string FirstValue(const Connection& c, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(c.Get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        return "error: " + std::string(sqlite3_errmsg(c.Get()));
    std::string result;
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(s, 0);
        // The text belongs to the statement, so it is copied before sqlite3_finalize.
        result = text ? reinterpret_cast<const char*>(text) : "";
    } else if (rc != SQLITE_DONE) {
        result = "error: " + std::string(sqlite3_errmsg(c.Get()));
    }
    sqlite3_finalize(s);
    return result;
}
} // namespace

std::string SqliteProbe::Query(const std::string& path, const std::string& sql, bool create) {
    Connection c(path, create);
    if (!c.Error().empty())
        return "error: " + c.Error();
    return FirstValue(c, sql);
}

std::string SqliteProbe::QueryBlocks(const std::string& path, const std::string& sql) {
    Connection c(path);
    std::string error;
    if (!c.Error().empty())
        return "error: " + c.Error();
    if (!ShowBlocksAsRows(c.Get(), error))
        return "error: " + error;
    return FirstValue(c, sql);
}

std::string SqliteProbe::ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void SqliteProbe::WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace tavtest::store
