/*
 * Converts blocks between the packed chunk rows of a survey data file and one BlockRow per block,
 * with plain SQLite calls. ReadBlockRows chooses its query by whether main.chunks exists, checks
 * that the columns of a chunk agree in size and slices them into blocks. ShowBlocksAsRows copies
 * that result into a temporary table, and WriteBlockRows packs rows into chunks again. The byte
 * helpers work by shifting, so the little-endian layout comes out the same whatever the byte order
 * of the machine.
 */
#include "support/BlockRows.h"

#include <sqlite3.h>

#include <cstring>

namespace tavtest {

namespace {

// Little-endian integers and doubles of `bytes` at `offset`.
std::uint64_t Unsigned(const unsigned char* bytes, std::size_t offset, std::size_t size) {
    std::uint64_t v = 0;
    // Goes from the last byte down, so the byte at `offset` ends up lowest: the bytes 34 12 give
    // 0x12 and then 0x1234. The test comes before the decrement, which lets the unsigned index
    // stop at 0 without wrapping.
    for (std::size_t i = size; i-- > 0;)
        v = (v << 8) | bytes[offset + i];
    return v;
}

double Double(const unsigned char* bytes, std::size_t offset) {
    const std::uint64_t bits = Unsigned(bytes, offset, 8);
    double d = 0;
    // Copies the bit pattern; a cast from the integer would convert its value instead.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Writes the low byte first and keeps just the low `size` bytes: 0x12345 with size 2 becomes 45
// 23.
void PutUnsigned(std::string& out, std::uint64_t v, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutDouble(std::string& out, double d) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof d);
    PutUnsigned(out, bits, 8);
}

bool HasTable(sqlite3* db, const char* name) {
    sqlite3_stmt* s = nullptr;
    // The main schema is named so that a temporary table of the same name does not count.
    sqlite3_prepare_v2(db,
                       "SELECT count(*) FROM main.sqlite_master WHERE type = 'table' AND name = ?1",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
    const bool has = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) > 0;
    sqlite3_finalize(s);
    return has;
}

std::string Blob(sqlite3_stmt* s, int column) {
    // SQLite returns a null pointer for a NULL or zero-length blob, and a std::string must not be
    // built from null. The bytes are copied because the pointer holds only until the statement
    // steps on or is finalized.
    const char* p = static_cast<const char*>(sqlite3_column_blob(s, column));
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
}

bool Exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    // The message belongs to SQLite, so it is copied before it is freed; freeing null does
    // nothing.
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

} // namespace

// Gives the same layout as PutDouble: 1.0 becomes six zero bytes followed by F0 3F.
std::string DoubleBytes(const std::vector<double>& values) {
    std::string bytes;
    for (double v : values) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof v);
        for (int i = 0; i < 8; ++i)
            bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// On failure `rows` can already hold blocks decoded before the error, so callers must not use it
// unless the result is true.
bool ReadBlockRows(sqlite3* db, std::vector<BlockRow>& rows, std::string& error) {
    rows.clear();
    sqlite3_stmt* s = nullptr;
    const bool chunks = HasTable(db, "chunks");
    const char* sql = chunks ? "SELECT item, first_time, last_time, blocks, times, statuses, data, "
                               "origins FROM main.chunks ORDER BY item, first_time"
                             : "SELECT item, time, status, origin_kind, origin_number, data FROM "
                               "main.blocks ORDER BY item, time";
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        if (!chunks) {
            // A NULL origin column reads as 0 here, which is how BlockRow says that there is no
            // origin.
            rows.push_back(BlockRow{sqlite3_column_int64(s, 0), sqlite3_column_double(s, 1),
                                    sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 3),
                                    sqlite3_column_int64(s, 4), Blob(s, 5)});
            continue;
        }
        const std::int64_t item = sqlite3_column_int64(s, 0);
        const double first = sqlite3_column_double(s, 1), last = sqlite3_column_double(s, 2);
        const std::int64_t count = sqlite3_column_int64(s, 3);
        const std::string times = Blob(s, 4), statuses = Blob(s, 5), data = Blob(s, 6);
        // NULL means that no block of the chunk has an origin; an empty blob is not the same and
        // fails the size check below.
        const bool withOrigins = sqlite3_column_type(s, 7) != SQLITE_NULL;
        const std::string origins = Blob(s, 7);
        const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
        // Each block takes 8 bytes of time, 2 of status, 8 of origin if present, and a whole
        // number of doubles. With 3 blocks that is 24, 6 and 24 bytes, and 48 bytes of data would
        // mean two values each. The test for n == 0 must stay first, as the remainder below
        // divides by 8 * n.
        if (n == 0 || times.size() != 8 * n || statuses.size() != 2 * n ||
            data.size() % (8 * n) != 0 || (withOrigins && origins.size() != 8 * n)) {
            error = "the chunk of item " + std::to_string(item) + " at " + std::to_string(first) +
                    " has columns that disagree";
            // Every early return has to finalize the statement, or sqlite3_close would refuse to
            // close the connection.
            sqlite3_finalize(s);
            return false;
        }
        // The blocks of a chunk share one data size, so block i starts at i * bytes.
        const std::size_t bytes = data.size() / n;
        const auto* t = reinterpret_cast<const unsigned char*>(times.data());
        const auto* st = reinterpret_cast<const unsigned char*>(statuses.data());
        const auto* o = reinterpret_cast<const unsigned char*>(origins.data());
        for (std::size_t i = 0; i < n; ++i) {
            BlockRow row;
            row.item = item;
            row.time = Double(t, 8 * i);
            row.status = static_cast<std::int64_t>(Unsigned(st, 2 * i, 2));
            if (withOrigins) {
                // The step through 32 bits brings the sign back: FF FF FF FF becomes -1, not
                // 4294967295. The status above stays unsigned, from 0 to 65535.
                row.originKind = static_cast<std::int32_t>(Unsigned(o, 8 * i, 4));
                row.originNumber = static_cast<std::int32_t>(Unsigned(o, 8 * i + 4, 4));
            }
            row.data = data.substr(i * bytes, bytes);
            rows.push_back(row);
        }
        if (Double(t, 0) != first || Double(t, 8 * (n - 1)) != last) {
            error = "the chunk of item " + std::to_string(item) + " at " + std::to_string(first) +
                    " has first and last times that are not its blocks'";
            sqlite3_finalize(s);
            return false;
        }
    }
    sqlite3_finalize(s);
    // The loop ends at any code but SQLITE_ROW, and only SQLITE_DONE means that all rows were
    // read.
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

bool ShowBlocksAsRows(sqlite3* db, std::string& error) {
    if (!HasTable(db, "chunks"))
        return true;
    std::vector<BlockRow> rows;
    // The table is a snapshot: later changes to the chunks do not show until another call drops
    // and rebuilds it. SQLite looks up an unqualified `blocks` in the temp schema first. Two
    // blocks with the same item and time break the primary key and make the insert fail.
    if (!ReadBlockRows(db, rows, error) ||
        !Exec(db,
              "DROP TABLE IF EXISTS temp.blocks; CREATE TEMP TABLE blocks (item INTEGER, time "
              "REAL, status INTEGER, origin_kind INTEGER, origin_number INTEGER, data BLOB, "
              "PRIMARY KEY (item, time))",
              error))
        return false;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO temp.blocks VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &s,
                       nullptr);
    for (const BlockRow& r : rows) {
        sqlite3_bind_int64(s, 1, r.item);
        sqlite3_bind_double(s, 2, r.time);
        sqlite3_bind_int64(s, 3, r.status);
        // Turns the 0 that stands for no origin back into NULL, in both columns.
        if (r.originKind != 0) {
            sqlite3_bind_int64(s, 4, r.originKind);
            sqlite3_bind_int64(s, 5, r.originNumber);
        } else {
            sqlite3_bind_null(s, 4);
            sqlite3_bind_null(s, 5);
        }
        sqlite3_bind_blob(s, 6, r.data.data(), static_cast<int>(r.data.size()), SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE) {
            error = sqlite3_errmsg(db);
            sqlite3_finalize(s);
            return false;
        }
        // A statement that has been stepped must be reset before SQLite accepts new bindings.
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    return true;
}

// Rows must come grouped by item and ascending in time, since the first and last row of a run give
// the chunk its times. The blocks of a chunk need equal data sizes, or ReadBlockRows could not
// slice them, and `chunk` must be at least 1.
bool WriteBlockRows(sqlite3* db, const std::vector<BlockRow>& rows, std::size_t chunk,
                    std::string& error) {
    // Takes the write lock before anything is deleted. The delete shares the transaction with the
    // inserts, so a rollback brings the old chunks back.
    if (!Exec(db, "BEGIN IMMEDIATE; DELETE FROM main.chunks", error))
        return false;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO main.chunks (item, first_time, last_time, blocks, times, "
                       "statuses, data, origins) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                       -1, &s, nullptr);
    bool ok = true;
    for (std::size_t from = 0; ok && from < rows.size();) {
        std::size_t to = from;
        std::string times, statuses, data, origins;
        bool withOrigins = false;
        // A run ends at `chunk` blocks or at a change of item: five rows of one item with a chunk
        // of 2 give chunks of 2, 2 and 1.
        while (to < rows.size() && to - from < chunk && rows[to].item == rows[from].item) {
            PutDouble(times, rows[to].time);
            PutUnsigned(statuses, static_cast<std::uint64_t>(rows[to].status), 2);
            data += rows[to].data;
            // Origins are gathered even for blocks without one, so that entry i stays with block
            // i; the whole column is dropped for NULL below if no block has one.
            PutUnsigned(origins, static_cast<std::uint64_t>(rows[to].originKind), 4);
            PutUnsigned(origins, static_cast<std::uint64_t>(rows[to].originNumber), 4);
            withOrigins = withOrigins || rows[to].originKind != 0;
            ++to;
        }
        sqlite3_bind_int64(s, 1, rows[from].item);
        sqlite3_bind_double(s, 2, rows[from].time);
        sqlite3_bind_double(s, 3, rows[to - 1].time);
        sqlite3_bind_int64(s, 4, static_cast<std::int64_t>(to - from));
        // SQLITE_STATIC makes SQLite use these strings in place, so they must live until the step
        // below is done.
        sqlite3_bind_blob(s, 5, times.data(), static_cast<int>(times.size()), SQLITE_STATIC);
        sqlite3_bind_blob(s, 6, statuses.data(), static_cast<int>(statuses.size()), SQLITE_STATIC);
        sqlite3_bind_blob(s, 7, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
        if (withOrigins)
            sqlite3_bind_blob(s, 8, origins.data(), static_cast<int>(origins.size()),
                              SQLITE_STATIC);
        else
            sqlite3_bind_null(s, 8);
        ok = sqlite3_step(s) == SQLITE_DONE;
        if (!ok)
            error = sqlite3_errmsg(db);
        sqlite3_reset(s);
        from = to;
    }
    sqlite3_finalize(s);
    // After a failed insert the rollback itself may succeed, so `ok` keeps the result false. Exec
    // writes `error` only when it fails, which leaves the insert's message in place.
    return Exec(db, ok ? "COMMIT" : "ROLLBACK", error) && ok;
}

} // namespace tavtest
