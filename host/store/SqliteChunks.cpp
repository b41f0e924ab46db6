// The blocks of a survey data file: table chunks of schema version 3 (docs/file-format.md), the
// chunks the open transaction changes, held in memory until they are written, and table blocks
// of the older versions, read as it is and converted at the first change.
#include "host/store/ByteOrder.h"
#include "host/store/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

namespace DAX {

namespace {

// One row per run of consecutive blocks of an item, the columns of its blocks as arrays:
// times as little-endian doubles, statuses as little-endian 16-bit words, the values block
// after block (each block's as a row of table blocks held them), and for a data source the
// origins as pairs of little-endian 32-bit integers (kind, number; kind 0: none), NULL where no
// block of the chunk has one. A chunk's first and last time and its count lie before the
// arrays, so that finding the chunk of a time reads no array.
const char* const kChunksSql = R"sql(
CREATE TABLE chunks (
    item       INTEGER NOT NULL REFERENCES items (id),
    first_time REAL NOT NULL,
    last_time  REAL NOT NULL,
    blocks     INTEGER NOT NULL,
    times      BLOB NOT NULL,
    statuses   BLOB NOT NULL,
    data       BLOB NOT NULL,
    origins    BLOB,
    PRIMARY KEY (item, first_time)
) WITHOUT ROWID;
)sql";

// The reads of an item's chunks bound the rows from below only and stop at the first row of
// another item themselves: in a table without rowid, each test of an upper bound (item = ?1)
// compares the whole row as its key, reading every page of its arrays once more.
constexpr const char* kChunkColumns =
    "SELECT item, first_time, last_time, blocks, times, statuses, data, origins FROM chunks ";

// The most blocks a chunk may say it holds: far more than any chunk this program writes.
constexpr std::int64_t kMaxChunkBlocks = std::int64_t(1) << 24;

std::size_t g_chunkBlocks = SqliteStore::CHUNK_BLOCKS;
std::size_t g_heldLimit = 0;

std::string TimeText(double time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", time);
    return text;
}

std::string Bytes(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

void ReadStatuses(const void* from, std::uint16_t* to, std::size_t count) {
    if (IsLittleEndian()) {
        std::memcpy(to, from, count * sizeof(std::uint16_t));
        return;
    }
    const unsigned char* p = static_cast<const unsigned char*>(from);
    for (std::size_t i = 0; i < count; ++i)
        to[i] = static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
}

void ReadOrigins(const void* from, std::int32_t* to, std::size_t count) {
    if (IsLittleEndian()) {
        std::memcpy(to, from, count * sizeof(std::int32_t));
        return;
    }
    const unsigned char* p = static_cast<const unsigned char*>(from);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t v = 0;
        for (int b = 3; b >= 0; --b)
            v = (v << 8) | p[4 * i + static_cast<std::size_t>(b)];
        to[i] = static_cast<std::int32_t>(v);
    }
}

// The `count` words of type T (doubles or statuses) in the little-endian bytes at `bytes`, read
// where they lie when this machine is little-endian and they lie at the words' alignment (SQLite
// copies a column kept on overflow pages into memory of its own, aligned for any type), else
// copied into `copy`. Valid while the bytes are.
template <typename T> const T* InPlace(const void* bytes, std::size_t count, std::vector<T>& copy) {
    if (IsLittleEndian() && reinterpret_cast<std::uintptr_t>(bytes) % alignof(T) == 0)
        return static_cast<const T*>(bytes);
    copy.resize(count);
    if constexpr (std::is_same_v<T, double>)
        CopyDoubles(bytes, copy.data(), count);
    else
        ReadStatuses(bytes, copy.data(), count);
    return copy.data();
}

// The little-endian bytes of 16-bit and 32-bit words, in place (a no-op on this machine when
// it is little-endian).
template <typename T> void ToLittleEndian(std::vector<T>& words) {
    if (IsLittleEndian())
        return;
    for (T& w : words) {
        unsigned char* b = reinterpret_cast<unsigned char*>(&w);
        std::reverse(b, b + sizeof(T));
    }
}

// A chunk's row as read, its arrays as bytes in the file.
struct ChunkRow {
    double first = 0.0;
    double last = 0.0;
    std::int64_t count = 0;
    const void* times = nullptr;
    std::size_t timesSize = 0;
    const void* statuses = nullptr;
    std::size_t statusesSize = 0;
    const void* data = nullptr;
    std::size_t dataSize = 0;
    const void* origins = nullptr;
    std::size_t originsSize = 0;
    bool hasOrigins = false;

    void Read(const SqliteStatement& s) {
        first = s.ColumnDouble(1);
        last = s.ColumnDouble(2);
        count = s.ColumnInt(3);
        times = s.ColumnBlob(4, timesSize);
        statuses = s.ColumnBlob(5, statusesSize);
        data = s.ColumnBlob(6, dataSize);
    }
    void ReadOriginColumn(const SqliteStatement& s) {
        hasOrigins = !s.IsNull(7);
        if (hasOrigins)
            origins = s.ColumnBlob(7, originsSize);
    }
    std::string Damage(const std::string& what) const {
        return "it is damaged (its chunk of blocks from time " + TimeText(first) + " " + what + ")";
    }
    // Whether the columns agree with each other and with `slots` values per block (where
    // `slotsKnown`; else `slots` is taken from the row); else `damage` says how not.
    bool Check(std::size_t& slots, bool slotsKnown, std::string& damage) const {
        if (count < 1 || count > kMaxChunkBlocks) {
            damage = Damage("counts " + std::to_string(count) + " blocks");
            return false;
        }
        const std::size_t n = static_cast<std::size_t>(count);
        const std::string need = " where its " + std::to_string(n) + " blocks need ";
        if (timesSize != n * sizeof(double)) {
            damage = Damage("holds " + Bytes(timesSize) + " of times" + need +
                            std::to_string(n * sizeof(double)));
            return false;
        }
        if (statusesSize != n * sizeof(std::uint16_t)) {
            damage = Damage("holds " + Bytes(statusesSize) + " of statuses" + need +
                            std::to_string(n * sizeof(std::uint16_t)));
            return false;
        }
        if (!slotsKnown) {
            if (dataSize % (n * sizeof(double)) != 0) {
                damage = Damage("holds " + Bytes(dataSize) +
                                " of values, not as many values for each of its " +
                                std::to_string(n) + " blocks");
                return false;
            }
            slots = dataSize / (n * sizeof(double));
        } else if (dataSize != n * slots * sizeof(double)) {
            damage =
                Damage("holds " + Bytes(dataSize) + " of values where its " + std::to_string(n) +
                       " blocks of the item need " + std::to_string(n * slots * sizeof(double)));
            return false;
        }
        if (hasOrigins && originsSize != n * 2 * sizeof(std::int32_t)) {
            damage = Damage("holds " + Bytes(originsSize) + " of origins" + need +
                            std::to_string(n * 2 * sizeof(std::int32_t)));
            return false;
        }
        return true;
    }
    // Whether the times, read into `t`, rise from the first time to the last, after `before`.
    bool CheckTimes(const double* t, double before, std::string& damage) const {
        const std::size_t n = static_cast<std::size_t>(count);
        bool rising = t[0] == first && t[n - 1] == last && t[0] > before && std::isfinite(t[0]) &&
                      std::isfinite(t[n - 1]);
        for (std::size_t i = 1; rising && i < n; ++i)
            rising = t[i] > t[i - 1];
        if (!rising)
            damage = Damage("holds times that do not rise from its first time to its last, after "
                            "the chunk before it");
        return rising;
    }
};

// Steps `s`, a read of chunks from a lower bound, to the next row of item `key`: SQLITE_ROW, or
// SQLITE_DONE after the item's last row.
int StepItem(SqliteStatement& s, std::int64_t key) {
    const int rc = s.Step();
    return rc == SQLITE_ROW && s.ColumnInt(0) != key ? SQLITE_DONE : rc;
}

bool HasOrigins(const std::vector<std::int32_t>& origins) {
    for (std::size_t i = 0; i < origins.size(); i += 2)
        if (origins[i] != 0)
            return true;
    return false;
}

} // namespace

void SqliteStore::SetChunkBlocks(std::size_t blocks) {
    g_chunkBlocks = blocks == 0 ? CHUNK_BLOCKS : blocks;
}

void SqliteStore::SetHeldLimit(std::size_t values) {
    g_heldLimit = values;
}

bool SqliteStore::MakeChunkTable() {
    return Exec(kChunksSql);
}

bool SqliteStore::PrepareChunkStatements(bool writes) {
    if (m_chunksPrepared && (!writes || m_chunkWritesPrepared))
        return true;
    const std::string all =
        std::string(kChunkColumns) + "WHERE item >= ?1 ORDER BY item, first_time";
    const std::string from = std::string(kChunkColumns) +
                             "WHERE (item, first_time) >= (?1, ?2) ORDER BY item, first_time";
    struct Entry {
        SqliteStatement& statement;
        const char* sql;
    };
    const Entry reads[] = {
        {m_selectChunks, all.c_str()},
        {m_selectChunk, from.c_str()},
        {m_selectIndex, "SELECT item, first_time, last_time, blocks FROM chunks WHERE item >= ?1 "
                        "ORDER BY item, first_time"},
    };
    const Entry changes[] = {
        {m_putChunk, "INSERT OR REPLACE INTO chunks (item, first_time, last_time, blocks, times, "
                     "statuses, data, origins) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"},
        {m_updateChunk, "UPDATE chunks SET last_time = ?3, blocks = ?4, times = ?5, statuses = ?6, "
                        "data = ?7, origins = ?8 WHERE item = ?1 AND first_time = ?2"},
        {m_deleteChunk, "DELETE FROM chunks WHERE item = ?1 AND first_time = ?2"},
        {m_removeBlocks, "DELETE FROM chunks WHERE item = ?1"},
    };
    if (!m_chunksPrepared) {
        for (const Entry& e : reads)
            if (!e.statement.Prepare(m_db, e.sql))
                return false;
        m_chunksPrepared = true;
    }
    if (writes && !m_chunkWritesPrepared) {
        for (const Entry& e : changes)
            if (!e.statement.Prepare(m_db, e.sql))
                return false;
        m_chunkWritesPrepared = true;
    }
    return true;
}

bool SqliteStore::ConvertBlocks() {
    if (m_version >= 3)
        return true;
    if (!MakeChunkTable())
        return false;
    if (!PrepareChunkStatements(true)) {
        m_error = sqlite3_errmsg(m_db);
        return false;
    }
    // The values per block of each item, from its elements.
    std::map<std::int64_t, std::size_t> slotsOf;
    SqliteStatement s;
    if (!s.Prepare(m_db, "SELECT item, sum(CASE WHEN array_length > 0 THEN array_length ELSE 1 "
                         "END) FROM elements GROUP BY item"))
        return Fail(sqlite3_errcode(m_db));
    int rc = SQLITE_ROW;
    while ((rc = s.Step()) == SQLITE_ROW)
        slotsOf[s.ColumnInt(0)] = static_cast<std::size_t>(s.ColumnInt(1));
    s.Finalize();
    if (rc != SQLITE_DONE)
        return Fail(rc);

    if (!s.Prepare(m_db, "SELECT item, time, status, origin_kind, origin_number, data FROM blocks "
                         "ORDER BY item, time"))
        return Fail(sqlite3_errcode(m_db));
    Chunk c;
    std::int64_t key = 0;
    bool ok = true;
    auto writeChunk = [&]() {
        if (c.times.empty())
            return true;
        c.count = c.times.size();
        c.first = c.times.front();
        c.last = c.times.back();
        if (!HasOrigins(c.origins))
            c.origins.clear();
        const bool written = WriteChunk(key, c);
        c.times.clear();
        c.statuses.clear();
        c.values.clear();
        c.origins.clear();
        return written;
    };
    while (ok && (rc = s.Step()) == SQLITE_ROW) {
        const std::int64_t item = s.ColumnInt(0);
        std::size_t size = 0;
        const void* data = s.ColumnBlob(5, size);
        if (c.times.empty() || item != key) {
            if (!writeChunk()) {
                ok = false;
                break;
            }
            key = item;
            auto known = slotsOf.find(item);
            c.slots = known != slotsOf.end() ? known->second : size / sizeof(double);
        }
        if (size != c.slots * sizeof(double)) {
            m_error = "it is damaged (its block at time " + TimeText(s.ColumnDouble(1)) +
                      " holds " + Bytes(size) + " of values where the item has " +
                      std::to_string(c.slots * sizeof(double)) + ")";
            m_damaged = true;
            ok = false;
            break;
        }
        c.times.push_back(s.ColumnDouble(1));
        c.statuses.push_back(static_cast<std::uint16_t>(s.ColumnInt(2)));
        c.values.resize(c.values.size() + c.slots);
        CopyDoubles(data, c.values.data() + c.values.size() - c.slots, c.slots);
        if (!s.IsNull(3) || !c.origins.empty()) {
            c.origins.resize(2 * c.times.size(), 0);
            if (!s.IsNull(3)) {
                c.origins[2 * c.times.size() - 2] = static_cast<std::int32_t>(s.ColumnInt(3));
                c.origins[2 * c.times.size() - 1] = static_cast<std::int32_t>(s.ColumnInt(4));
            }
        }
        if (c.times.size() >= g_chunkBlocks && !writeChunk())
            ok = false;
    }
    s.Finalize();
    if (!ok)
        return false;
    if (rc != SQLITE_DONE)
        return Fail(rc);
    return writeChunk() && Exec("DROP TABLE blocks");
}

bool SqliteStore::LoadBlocks(std::int64_t key, std::size_t slots, bool withOrigins,
                             BlockSeries& series, bool keep) {
    m_kept.erase(key);
    if (!RunHeldUpdates())
        return false;
    auto damaged = [this](SqliteStatement& s, const std::string& damage) {
        s.Reset();
        m_error = damage;
        m_damaged = true;
        return false;
    };
    int rc = SQLITE_ROW;
    if (m_version < 3 && !m_upgrading) {
        // Table blocks of a file of version 1 or 2, one row per block. Only a data source's
        // blocks name an origin; other items skip reading the two columns.
        SqliteStatement& select = withOrigins ? m_selectSourceBlocks : m_selectBlocks;
        m_scratch.resize(slots);
        select.BindInt(1, key);
        while ((rc = select.Step()) == SQLITE_ROW) {
            std::size_t size = 0;
            const void* data = select.ColumnBlob(2, size);
            if (size != slots * sizeof(double))
                return damaged(select, "it is damaged (its block at time " +
                                           TimeText(select.ColumnDouble(0)) + " holds " +
                                           Bytes(size) + " of values where the item has " +
                                           std::to_string(slots * sizeof(double)) + ")");
            CopyDoubles(data, m_scratch.data(), slots);
            CDataId origin;
            if (withOrigins && !select.IsNull(3))
                origin = CDataId(static_cast<CDataId::Kind>(select.ColumnInt(3)),
                                 static_cast<int>(select.ColumnInt(4)));
            bool inserted = false;
            series.Put(select.ColumnDouble(0), static_cast<std::uint16_t>(select.ColumnInt(1)),
                       m_scratch.data(), origin, inserted);
        }
        select.Reset();
        return rc == SQLITE_DONE || Fail(rc);
    }

    SqliteStatement& select = m_selectChunks;
    select.BindInt(1, key);
    double before = -std::numeric_limits<double>::infinity();
    std::string damage;
    bool anyOrigins = false;
    while ((rc = StepItem(select, key)) == SQLITE_ROW) {
        ChunkRow row;
        row.Read(select);
        if (withOrigins)
            row.ReadOriginColumn(select);
        anyOrigins = anyOrigins || !select.IsNull(7);
        std::size_t s = slots;
        if (!row.Check(s, true, damage))
            return damaged(select, damage);
        const std::size_t n = static_cast<std::size_t>(row.count);
        // The arrays go from SQLite's copy of the row into the series, through a copy of ours
        // only where the bytes are not as this machine keeps the words (see InPlace).
        const double* times = InPlace(row.times, n, m_times);
        if (!row.CheckTimes(times, before, damage))
            return damaged(select, damage);
        before = row.last;
        const std::uint16_t* statuses = InPlace(row.statuses, n, m_statuses);
        const double* values = InPlace(row.data, n * slots, m_scratch);
        const CDataId* origins = nullptr;
        if (row.hasOrigins) {
            m_origins.resize(2 * n);
            ReadOrigins(row.origins, m_origins.data(), 2 * n);
            m_originIds.assign(n, CDataId());
            for (std::size_t i = 0; i < n; ++i)
                if (m_origins[2 * i] != 0)
                    m_originIds[i] =
                        CDataId(static_cast<CDataId::Kind>(m_origins[2 * i]), m_origins[2 * i + 1]);
            origins = m_originIds.data();
        }
        // The times rise, as CheckTimes found.
        series.AppendRising(n, times, statuses, values, origins);
    }
    select.Reset();
    if (rc != SQLITE_DONE)
        return Fail(rc);
    // A series made of chunks without origins gives them back as they are.
    if (keep && !anyOrigins)
        m_kept[key] = &series;
    return true;
}

SqliteStore::HeldItem* SqliteStore::Held(std::int64_t key) {
    if (m_lastHeld && m_lastKey == key)
        return m_lastHeld;
    auto it = m_heldItems.find(key);
    if (it != m_heldItems.end()) {
        m_lastKey = key;
        m_lastHeld = &it->second;
        return m_lastHeld;
    }
    HeldItem item;
    m_selectIndex.BindInt(1, key);
    int rc = SQLITE_ROW;
    while ((rc = StepItem(m_selectIndex, key)) == SQLITE_ROW) {
        Chunk c;
        c.first = m_selectIndex.ColumnDouble(1);
        c.last = m_selectIndex.ColumnDouble(2);
        const std::int64_t count = m_selectIndex.ColumnInt(3);
        c.count = count > 0 ? static_cast<std::size_t>(count) : 0;
        c.inFile = true;
        c.fileFirst = c.first;
        item.chunks.push_back(std::move(c));
    }
    m_selectIndex.Reset();
    if (rc != SQLITE_DONE) {
        Fail(rc);
        return nullptr;
    }
    m_lastKey = key;
    m_lastHeld = &m_heldItems.emplace(key, std::move(item)).first->second;
    return m_lastHeld;
}

std::size_t SqliteStore::ChunkIndex(const HeldItem& item, double time) {
    auto it = std::upper_bound(item.chunks.begin(), item.chunks.end(), time,
                               [](double t, const Chunk& c) { return t < c.first; });
    return it == item.chunks.begin() ? 0 : static_cast<std::size_t>(it - item.chunks.begin()) - 1;
}

bool SqliteStore::IsNextRow(std::int64_t key, const HeldItem& item, std::size_t index) const {
    if (!m_chunkCursor || m_cursorKey != key || index == 0)
        return false;
    const Chunk& before = item.chunks[index - 1];
    if (!before.inFile || before.fileFirst != m_cursorFirst)
        return false;
    // Rows of chunks gone empty stay in the file until the held chunks are written.
    const double next = item.chunks[index].fileFirst;
    for (double stale : item.stale)
        if (stale > m_cursorFirst && stale < next)
            return false;
    return true;
}

void SqliteStore::EndChunkCursor() {
    if (m_chunkCursor)
        m_selectChunk.Reset();
    m_chunkCursor = false;
}

bool SqliteStore::ChunkFromSeries(std::int64_t key, Chunk& c, double time, bool put) {
    if (m_bulkPut || c.count == 0)
        return false;
    auto kept = m_kept.find(key);
    if (kept == m_kept.end())
        return false;
    const BlockSeries& series = *kept->second;
    // A count the series cannot hold (a damaged index) is left to the read of the row.
    if (c.count > series.Size())
        return false;
    const std::size_t slots = series.GetStride();
    // The blocks of the chunk's span, one more allowed where a put of a new block at `time`
    // finds memory holding it already (an add written after memory took it).
    const std::size_t most = c.count + (put ? 1 : 0);
    std::vector<double> times(most);
    std::vector<std::uint16_t> statuses(most);
    std::vector<double> values(most * slots);
    std::size_t n = 0;
    BlockSeries::Ref r;
    for (bool more = series.AtOrAfter(c.first, true, r); more; more = series.Next(r, true, r)) {
        const double t = series.Time(r);
        if (t > c.last)
            break;
        if (n == most || series.Origin(r).IsValid())
            return false;
        times[n] = t;
        statuses[n] = series.Status(r);
        std::copy_n(series.Values(r), slots,
                    values.begin() + static_cast<std::ptrdiff_t>(n * slots));
        ++n;
    }
    times.resize(n);
    statuses.resize(n);
    values.resize(n * slots);
    if (times.size() != c.count) {
        auto at = std::lower_bound(times.begin(), times.end(), time);
        if (times.size() != most || at == times.end() || *at != time)
            return false;
        const std::ptrdiff_t pos = at - times.begin();
        times.erase(at);
        statuses.erase(statuses.begin() + pos);
        values.erase(values.begin() + pos * static_cast<std::ptrdiff_t>(slots),
                     values.begin() + (pos + 1) * static_cast<std::ptrdiff_t>(slots));
    }
    if (times.empty() || times.front() != c.first || times.back() != c.last)
        return false;
    c.times = std::move(times);
    c.statuses = std::move(statuses);
    c.values = std::move(values);
    c.origins.clear();
    c.slots = slots;
    return true;
}

bool SqliteStore::LoadChunk(std::int64_t key, HeldItem& item, std::size_t index, double time,
                            bool put) {
    Chunk& c = item.chunks[index];
    if (c.loaded)
        return true;
    if (ChunkFromSeries(key, c, time, put)) {
        c.loaded = true;
        m_heldValues += c.count * (1 + c.slots);
        return true;
    }
    // The chunk after the one read last is the cursor's next row: a step, where a search for
    // its key would compare whole rows on the way (see kChunkColumns).
    SqliteStatement& s = m_selectChunk;
    auto found = [&]() { return s.ColumnInt(0) == key && s.ColumnDouble(1) == c.fileFirst; };
    int rc = SQLITE_DONE;
    if (IsNextRow(key, item, index)) {
        rc = s.Step();
        if (rc == SQLITE_ROW && !found())
            rc = SQLITE_DONE;
    }
    if (rc != SQLITE_ROW) {
        EndChunkCursor();
        s.BindInt(1, key);
        s.BindDouble(2, c.fileFirst);
        rc = s.Step();
        if (rc == SQLITE_ROW && !found())
            rc = SQLITE_DONE;
    }
    if (rc != SQLITE_ROW) {
        EndChunkCursor();
        s.Reset();
        if (rc != SQLITE_DONE)
            return Fail(rc);
        // Read in this transaction a moment ago.
        m_error = "it is damaged (its chunk of blocks from time " + TimeText(c.fileFirst) +
                  " went missing)";
        m_damaged = true;
        return false;
    }
    m_chunkCursor = true;
    m_cursorKey = key;
    m_cursorFirst = c.fileFirst;
    ChunkRow row;
    row.Read(s);
    row.ReadOriginColumn(s);
    std::string damage;
    std::size_t slots = 0;
    bool sound = row.Check(slots, false, damage);
    const std::size_t n = sound ? static_cast<std::size_t>(row.count) : 0;
    if (sound) {
        c.times.resize(n);
        CopyDoubles(row.times, c.times.data(), n);
        sound = row.CheckTimes(c.times.data(), -std::numeric_limits<double>::infinity(), damage);
    }
    if (!sound) {
        EndChunkCursor();
        c.times.clear();
        m_error = damage;
        m_damaged = true;
        return false;
    }
    c.statuses.resize(n);
    ReadStatuses(row.statuses, c.statuses.data(), n);
    c.values.resize(n * slots);
    CopyDoubles(row.data, c.values.data(), n * slots);
    c.origins.clear();
    if (row.hasOrigins) {
        c.origins.resize(2 * n);
        ReadOrigins(row.origins, c.origins.data(), 2 * n);
    }
    c.slots = slots;
    c.count = n;
    c.first = c.times.front();
    c.last = c.times.back();
    c.loaded = true;
    m_heldValues += n * (1 + slots);
    return true;
}

bool SqliteStore::ChunkAt(std::int64_t key, double time, bool make, std::size_t slots,
                          Chunk*& chunk, std::size_t& index, HeldItem*& item) {
    chunk = nullptr;
    item = Held(key);
    if (!item)
        return false;
    if (item->chunks.empty()) {
        if (!make)
            return true;
        Chunk c;
        c.loaded = true;
        c.slots = slots;
        item->chunks.push_back(std::move(c));
        index = 0;
    } else {
        // The chunk of the last change, where the time lies in it (a run of changes in time
        // order), else a search.
        const std::vector<Chunk>& chunks = item->chunks;
        const std::size_t guess = m_lastIndex;
        const bool hit = guess < chunks.size() && (guess == 0 || chunks[guess].first <= time) &&
                         (guess + 1 == chunks.size() || time < chunks[guess + 1].first);
        index = hit ? guess : ChunkIndex(*item, time);
        m_lastIndex = index;
    }
    if (!LoadChunk(key, *item, index, time, make))
        return false;
    chunk = &item->chunks[index];
    return true;
}

void SqliteStore::SplitChunk(HeldItem& item, std::size_t index, bool appended) {
    const std::size_t size = g_chunkBlocks;
    const std::size_t n = item.chunks[index].times.size();
    if (n <= size)
        return;
    // Where the pieces begin: appended blocks fill chunks from the front, as an import or a
    // recording adds them; a chunk grown in the middle is cut into pieces of even size, so that
    // each has room again.
    std::vector<std::size_t> starts;
    if (appended) {
        for (std::size_t at = 0; at < n; at += size)
            starts.push_back(at);
    } else {
        const std::size_t pieces = (n + size - 1) / size;
        for (std::size_t p = 0; p < pieces; ++p)
            starts.push_back(n * p / pieces);
    }
    starts.push_back(n);
    std::vector<Chunk> pieces;
    {
        const Chunk& c = item.chunks[index];
        const std::size_t slots = c.slots;
        for (std::size_t p = 1; p + 1 < starts.size(); ++p) {
            const std::size_t from = starts[p], to = starts[p + 1];
            Chunk piece;
            piece.loaded = true;
            piece.dirty = true;
            piece.slots = slots;
            piece.times.assign(c.times.begin() + from, c.times.begin() + to);
            piece.statuses.assign(c.statuses.begin() + from, c.statuses.begin() + to);
            piece.values.assign(c.values.begin() + from * slots, c.values.begin() + to * slots);
            if (!c.origins.empty())
                piece.origins.assign(c.origins.begin() + 2 * from, c.origins.begin() + 2 * to);
            piece.count = to - from;
            piece.first = piece.times.front();
            piece.last = piece.times.back();
            pieces.push_back(std::move(piece));
        }
    }
    Chunk& c = item.chunks[index];
    const std::size_t keep = starts[1];
    c.times.resize(keep);
    c.statuses.resize(keep);
    c.values.resize(keep * c.slots);
    if (!c.origins.empty())
        c.origins.resize(2 * keep);
    c.count = keep;
    c.last = c.times.back();
    item.chunks.insert(item.chunks.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                       std::make_move_iterator(pieces.begin()),
                       std::make_move_iterator(pieces.end()));
}

bool SqliteStore::PutHeld(std::int64_t key, double time, std::uint16_t status, const double* values,
                          std::size_t count, const CDataId& origin) {
    if (!std::isfinite(time)) {
        m_error = "a block's time is not a finite number";
        return false;
    }
    if (!Begin())
        return false;
    Chunk* c = nullptr;
    HeldItem* item = nullptr;
    std::size_t index = 0;
    if (!ChunkAt(key, time, true, count, c, index, item))
        return false;
    if (c->slots != count && !c->times.empty()) {
        m_error = "a block of " + std::to_string(count) +
                  " values does not fit the item's blocks of " + std::to_string(c->slots);
        return false;
    }
    c->slots = count;
    const std::size_t at = static_cast<std::size_t>(
        std::lower_bound(c->times.begin(), c->times.end(), time) - c->times.begin());
    const bool present = at < c->times.size() && c->times[at] == time;
    if (present) {
        c->statuses[at] = status;
        std::copy(values, values + count,
                  c->values.begin() + static_cast<std::ptrdiff_t>(at * count));
    } else {
        c->times.insert(c->times.begin() + static_cast<std::ptrdiff_t>(at), time);
        c->statuses.insert(c->statuses.begin() + static_cast<std::ptrdiff_t>(at), status);
        c->values.insert(c->values.begin() + static_cast<std::ptrdiff_t>(at * count), values,
                         values + count);
        if (!c->origins.empty())
            c->origins.insert(c->origins.begin() + static_cast<std::ptrdiff_t>(2 * at), 2, 0);
        m_heldValues += 1 + count;
    }
    if (origin.IsValid() && c->origins.empty())
        c->origins.assign(2 * c->times.size(), 0);
    if (!c->origins.empty()) {
        c->origins[2 * at] = origin.IsValid() ? static_cast<std::int32_t>(origin.GetKind()) : 0;
        c->origins[2 * at + 1] = origin.IsValid() ? origin.GetNumber() : 0;
    }
    c->count = c->times.size();
    c->first = c->times.front();
    c->last = c->times.back();
    c->dirty = true;
    if (c->count > g_chunkBlocks)
        SplitChunk(*item, index, at + 1 == c->count);
    return Trim();
}

bool SqliteStore::UpdateHeld(std::int64_t key, double time, std::uint16_t status,
                             const double* values, std::size_t count) {
    // A run of changes in time order: the block after the one changed last, in the same chunk,
    // taken without a search.
    if (m_inTransaction && m_lastHeld && m_lastKey == key &&
        m_lastIndex < m_lastHeld->chunks.size()) {
        Chunk& last = m_lastHeld->chunks[m_lastIndex];
        const std::size_t next = m_lastAt + 1;
        if (last.loaded && next < last.times.size() && last.times[next] == time &&
            (!values || count == last.slots)) {
            m_lastAt = next;
            last.statuses[next] = status;
            if (values)
                std::copy(values, values + count,
                          last.values.begin() + static_cast<std::ptrdiff_t>(next * count));
            last.dirty = true;
            return Trim();
        }
    }
    if (!Begin())
        return false;
    Chunk* c = nullptr;
    HeldItem* item = nullptr;
    std::size_t index = 0;
    if (!ChunkAt(key, time, false, count, c, index, item))
        return false;
    std::size_t at = 0;
    if (c) {
        // The block after the one changed last, in a run of changes in time order.
        at = m_lastAt + 1;
        if (at >= c->times.size() || c->times[at] != time)
            at = static_cast<std::size_t>(std::lower_bound(c->times.begin(), c->times.end(), time) -
                                          c->times.begin());
        m_lastAt = at;
    }
    if (!c || at == c->times.size() || c->times[at] != time) {
        // A block the copy in memory holds is not in the file: someone else changed it. The
        // update is taken as the others are, and the write of the held chunks fails.
        m_missingBlock = true;
        return true;
    }
    if (values && count != c->slots) {
        m_error = "a block of " + std::to_string(count) +
                  " values does not fit the item's blocks of " + std::to_string(c->slots);
        return false;
    }
    c->statuses[at] = status;
    if (values)
        std::copy(values, values + count,
                  c->values.begin() + static_cast<std::ptrdiff_t>(at * count));
    c->dirty = true;
    return Trim();
}

bool SqliteStore::Trim() {
    const std::size_t limit = g_heldLimit ? g_heldLimit : HELD_VALUES;
    return m_heldValues <= limit || WriteHeldChunks();
}

bool SqliteStore::RunHeldUpdates() {
    return (m_heldItems.empty() && !m_missingBlock) || WriteHeldChunks();
}

bool SqliteStore::WriteChunk(std::int64_t key, const Chunk& c) {
    // A row kept under the same key is updated in place: where its size stays, SQLite writes
    // only the pages whose bytes change (a status change leaves the pages of the times and
    // values alone), where a replacement would free and write every page of the row.
    const bool update = c.inFile && c.fileFirst == c.first;
    return WriteRow(key, update, c.first, c.last, c.times.size(), c.times.data(), c.statuses.data(),
                    c.values.data(), c.values.size(), HasOrigins(c.origins) ? &c.origins : nullptr);
}

bool SqliteStore::WriteRow(std::int64_t key, bool update, double first, double last, std::size_t n,
                           const double* times, const std::uint16_t* statuses, const double* values,
                           std::size_t valueCount, const std::vector<std::int32_t>* origins) {
    if (origins)
        m_kept.erase(key); // the series gives no origins back
    SqliteStatement& s = update ? m_updateChunk : m_putChunk;
    s.BindInt(1, key);
    s.BindDouble(2, first);
    s.BindDouble(3, last);
    s.BindInt(4, static_cast<std::int64_t>(n));
    const std::int32_t* originWords = origins ? origins->data() : nullptr;
    if (!IsLittleEndian()) {
        m_times.resize(n);
        CopyDoubles(times, m_times.data(), n);
        m_scratch.resize(valueCount);
        CopyDoubles(values, m_scratch.data(), valueCount);
        m_statuses.assign(statuses, statuses + n);
        ToLittleEndian(m_statuses);
        times = m_times.data();
        statuses = m_statuses.data();
        values = m_scratch.data();
        if (origins) {
            m_origins = *origins;
            ToLittleEndian(m_origins);
            originWords = m_origins.data();
        }
    }
    s.BindBlob(5, times, n * sizeof(double));
    s.BindBlob(6, statuses, n * sizeof(std::uint16_t));
    s.BindBlob(7, values, valueCount * sizeof(double));
    if (origins)
        s.BindBlob(8, originWords, origins->size() * sizeof(std::int32_t));
    else
        s.BindNull(8);
    int rc = s.Run();
    if (rc != SQLITE_DONE)
        return Fail(rc);
    if (update && sqlite3_changes(m_db) != 1) {
        // Its row was read in this transaction.
        m_error =
            "it is damaged (its chunk of blocks from time " + TimeText(first) + " went missing)";
        m_damaged = true;
        return false;
    }
    return true;
}

bool SqliteStore::WriteHeldChunks() {
    EndChunkCursor();
    if (m_missingBlock) {
        m_error = "a block to change is missing in the file";
        return DropTransaction();
    }
    bool ok = true;
    // Per item, the rows that go first (of chunks gone empty, and those of chunks whose first
    // time changed), then the changed chunks: a chunk split off may begin at the time of a row
    // that goes.
    for (auto& held : m_heldItems) {
        const std::int64_t key = held.first;
        HeldItem& item = held.second;
        auto remove = [&](double first) {
            m_deleteChunk.BindInt(1, key);
            m_deleteChunk.BindDouble(2, first);
            int rc = m_deleteChunk.Run();
            return rc == SQLITE_DONE || Fail(rc);
        };
        for (double first : item.stale)
            ok = ok && remove(first);
        for (const Chunk& c : item.chunks)
            if (c.dirty && c.inFile && c.fileFirst != c.first)
                ok = ok && remove(c.fileFirst);
        for (const Chunk& c : item.chunks)
            if (c.dirty)
                ok = ok && WriteChunk(key, c);
        if (!ok)
            break;
        item.stale.clear();
        for (Chunk& c : item.chunks) {
            if (c.dirty) {
                c.inFile = true;
                c.fileFirst = c.first;
                c.dirty = false;
            }
            // Read again when touched again: the file holds it now.
            c.loaded = false;
            std::vector<double>().swap(c.times);
            std::vector<std::uint16_t>().swap(c.statuses);
            std::vector<double>().swap(c.values);
            std::vector<std::int32_t>().swap(c.origins);
        }
    }
    if (!ok)
        return DropTransaction();
    m_heldValues = 0;
    return true;
}

void SqliteStore::DropHeld() {
    EndChunkCursor();
    m_appended = false;
    m_lastHeld = nullptr;
    m_heldItems.clear();
    m_heldValues = 0;
    m_missingBlock = false;
}

bool SqliteStore::PutBlock(std::int64_t key, double time, std::uint16_t status,
                           const double* values, std::size_t count, const CDataId& origin) {
    return PutHeld(key, time, status, values, count, origin);
}

bool SqliteStore::PutBlocks(std::int64_t key, std::size_t count, const double* times,
                            const std::uint16_t* statuses, const double* values,
                            std::size_t slots) {
    if (!Begin())
        return false;
    // The caller's series takes the blocks after the store: chunks are read from the file.
    struct Bulk {
        bool& on;
        explicit Bulk(bool& flag) : on(flag) { on = true; }
        ~Bulk() { on = false; }
    } bulk(m_bulkPut);
    // Whether a run appended to the item may write its full chunks at once: not while a row of
    // the item is still to go at the next write of the held chunks (that of a chunk gone empty,
    // or one whose first time changed), as a new row could take its key. Found on first need.
    enum { UNKNOWN, DIRECT, HELD } append = UNKNOWN;
    auto direct = [&](const HeldItem& item) {
        if (append == UNKNOWN) {
            append = item.stale.empty() ? DIRECT : HELD;
            for (const Chunk& other : item.chunks)
                if (other.dirty && other.inFile && other.fileFirst != other.first)
                    append = HELD;
        }
        return append == DIRECT;
    };
    // The end of the run of rising finite times from `i` before `limit`.
    auto runEnd = [&](std::size_t i, double limit) {
        std::size_t j = i + 1;
        while (j < count && times[j] > times[j - 1] && times[j] < limit && std::isfinite(times[j]))
            ++j;
        return j;
    };
    // The blocks of an item added after those of another: the chunks the other one holds go
    // first, so that the file gets the rows in the order the held chunks would have been
    // written at the commit.
    if (m_appended && m_appendKey != key) {
        if (!m_missingBlock && !WriteHeldChunks())
            return false;
        m_appended = false;
    }
    std::size_t i = 0;
    while (i < count) {
        // After a full chunk written a moment ago, which the next block does not go in: no
        // need to read it back.
        if (append != HELD && std::isfinite(times[i])) {
            HeldItem* held = Held(key);
            if (held && !held->chunks.empty()) {
                const Chunk& tail = held->chunks.back();
                if (!tail.loaded && tail.slots == slots && tail.count == g_chunkBlocks &&
                    times[i] > tail.last && direct(*held)) {
                    const std::size_t j = runEnd(i, std::numeric_limits<double>::infinity());
                    if (!AppendRun(key, *held, j - i, times + i, statuses + i, values + i * slots,
                                   slots))
                        return false;
                    i = j;
                    continue;
                }
            }
        }
        // A run of rising times after the last block of the chunk they belong in and before the
        // next chunk is appended at once; any other block is put as PutBlock puts it.
        Chunk* c = nullptr;
        HeldItem* item = nullptr;
        std::size_t index = 0;
        if (!std::isfinite(times[i]) || !ChunkAt(key, times[i], true, slots, c, index, item))
            return PutHeld(key, times[i], statuses[i], values + i * slots, slots, CDataId());
        const bool fits = c->times.empty() || (c->slots == slots && times[i] > c->last);
        const bool last = index + 1 == item->chunks.size();
        const double limit =
            last ? std::numeric_limits<double>::infinity() : item->chunks[index + 1].first;
        if (!fits || !(times[i] < limit)) {
            if (!PutHeld(key, times[i], statuses[i], values + i * slots, slots, CDataId()))
                return false;
            // The put may have moved a chunk's first time.
            append = UNKNOWN;
            ++i;
            continue;
        }
        const std::size_t j = runEnd(i, limit);
        if (last && c->times.size() <= g_chunkBlocks && direct(*item)) {
            if (!AppendRun(key, *item, j - i, times + i, statuses + i, values + i * slots, slots))
                return false;
            i = j;
            continue;
        }
        c->slots = slots;
        c->times.insert(c->times.end(), times + i, times + j);
        c->statuses.insert(c->statuses.end(), statuses + i, statuses + j);
        c->values.insert(c->values.end(), values + i * slots, values + j * slots);
        if (!c->origins.empty())
            c->origins.resize(2 * c->times.size(), 0);
        c->count = c->times.size();
        c->first = c->times.front();
        c->last = c->times.back();
        c->dirty = true;
        m_heldValues += (j - i) * (1 + slots);
        SplitChunk(*item, index, true);
        i = j;
        if (!Trim())
            return false;
    }
    return true;
}

bool SqliteStore::AppendRun(std::int64_t key, HeldItem& item, std::size_t count,
                            const double* times, const std::uint16_t* statuses,
                            const double* values, std::size_t slots) {
    // The chunks come out as SplitChunk cuts an appended run: full ones from the front, the
    // rest in the last. A chunk is written as soon as it is full, from the caller's arrays
    // where the whole chunk lies in them, and read again when it is touched again: the
    // transaction holds no copy of an import.
    const std::size_t size = g_chunkBlocks;
    std::size_t i = 0;
    while (i < count) {
        if (item.chunks.back().count >= size) {
            item.chunks.emplace_back();
            item.chunks.back().loaded = true;
        }
        Chunk& c = item.chunks.back();
        c.slots = slots;
        if (c.count == 0 && count - i >= size) {
            EndChunkCursor();
            if (!WriteRow(key, false, times[i], times[i + size - 1], size, times + i, statuses + i,
                          values + i * slots, size * slots, nullptr))
                return DropTransaction();
            c.first = times[i];
            c.last = times[i + size - 1];
            c.count = size;
            c.inFile = true;
            c.fileFirst = c.first;
            c.loaded = false;
            i += size;
            continue;
        }
        const std::size_t n = std::min(size - c.times.size(), count - i);
        c.times.insert(c.times.end(), times + i, times + i + n);
        c.statuses.insert(c.statuses.end(), statuses + i, statuses + i + n);
        c.values.insert(c.values.end(), values + i * slots, values + (i + n) * slots);
        if (!c.origins.empty())
            c.origins.resize(2 * c.times.size(), 0);
        c.count = c.times.size();
        c.first = c.times.front();
        c.last = c.times.back();
        c.dirty = true;
        m_heldValues += n * (1 + slots);
        i += n;
        if (c.count == size) {
            EndChunkCursor();
            if (!WriteChunk(key, c))
                return DropTransaction();
            c.inFile = true;
            c.fileFirst = c.first;
            c.dirty = false;
            c.loaded = false;
            m_heldValues -= std::min(m_heldValues, c.times.size() * (1 + c.slots));
            std::vector<double>().swap(c.times);
            std::vector<std::uint16_t>().swap(c.statuses);
            std::vector<double>().swap(c.values);
            std::vector<std::int32_t>().swap(c.origins);
        }
    }
    m_lastIndex = item.chunks.size() - 1;
    m_appended = true;
    m_appendKey = key;
    return Trim();
}

bool SqliteStore::UpdateBlock(std::int64_t key, double time, std::uint16_t status,
                              const double* values, std::size_t count) {
    return UpdateHeld(key, time, status, values, count);
}

bool SqliteStore::UpdateStatus(std::int64_t key, double time, std::uint16_t status) {
    return UpdateHeld(key, time, status, nullptr, 0);
}

bool SqliteStore::RemoveBlock(std::int64_t key, double time) {
    if (!Begin())
        return false;
    Chunk* c = nullptr;
    HeldItem* item = nullptr;
    std::size_t index = 0;
    if (!ChunkAt(key, time, false, 0, c, index, item))
        return false;
    if (!c)
        return true;
    const std::size_t at = static_cast<std::size_t>(
        std::lower_bound(c->times.begin(), c->times.end(), time) - c->times.begin());
    if (at == c->times.size() || c->times[at] != time)
        return Trim();
    const std::ptrdiff_t pos = static_cast<std::ptrdiff_t>(at);
    c->times.erase(c->times.begin() + pos);
    c->statuses.erase(c->statuses.begin() + pos);
    c->values.erase(c->values.begin() + pos * static_cast<std::ptrdiff_t>(c->slots),
                    c->values.begin() + (pos + 1) * static_cast<std::ptrdiff_t>(c->slots));
    if (!c->origins.empty())
        c->origins.erase(c->origins.begin() + 2 * pos, c->origins.begin() + 2 * pos + 2);
    m_heldValues -= std::min(m_heldValues, 1 + c->slots);
    if (c->times.empty()) {
        // Its row goes at the next write.
        if (c->inFile)
            item->stale.push_back(c->fileFirst);
        item->chunks.erase(item->chunks.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }
    c->count = c->times.size();
    c->first = c->times.front();
    c->last = c->times.back();
    c->dirty = true;
    return true;
}

bool SqliteStore::RemoveBlocks(std::int64_t key) {
    if (!Begin())
        return false;
    auto it = m_heldItems.find(key);
    if (it != m_heldItems.end()) {
        for (const Chunk& c : it->second.chunks)
            if (c.loaded)
                m_heldValues -= std::min(m_heldValues, c.times.size() * (1 + c.slots));
        m_heldItems.erase(it);
    }
    m_lastHeld = nullptr;
    EndChunkCursor();
    m_removeBlocks.BindInt(1, key);
    int rc = m_removeBlocks.Run();
    if (rc != SQLITE_DONE)
        return Fail(rc);
    // The item has no chunks now.
    m_heldItems.emplace(key, HeldItem());
    return true;
}

} // namespace DAX
