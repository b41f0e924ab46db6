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
        int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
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
    sqlite3_stmt* s = nullptr;
    if (!c.Error().empty() ||
        sqlite3_prepare_v2(c.Get(),
                           "SELECT item, time, status, origin_kind, origin_number, data "
                           "FROM blocks ORDER BY item, time",
                           -1, &s, nullptr) != SQLITE_OK)
        return rows;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const char* data = static_cast<const char*>(sqlite3_column_blob(s, 5));
        rows.push_back(BlockRow{
            sqlite3_column_int64(s, 0), sqlite3_column_double(s, 1), sqlite3_column_int64(s, 2),
            sqlite3_column_int64(s, 3), sqlite3_column_int64(s, 4),
            std::string(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 5)))});
    }
    sqlite3_finalize(s);
    return rows;
}

std::string SqliteProbe::IntegrityCheck(const std::string& path) {
    return Query(path, "PRAGMA integrity_check");
}

std::string SqliteProbe::Query(const std::string& path, const std::string& sql, bool create) {
    Connection c(path, create);
    if (!c.Error().empty())
        return "error: " + c.Error();
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(c.Get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        return "error: " + std::string(sqlite3_errmsg(c.Get()));
    std::string result;
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(s, 0);
        result = text ? reinterpret_cast<const char*>(text) : "";
    } else if (rc != SQLITE_DONE) {
        result = "error: " + std::string(sqlite3_errmsg(c.Get()));
    }
    sqlite3_finalize(s);
    return result;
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
