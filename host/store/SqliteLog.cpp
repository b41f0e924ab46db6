// The edit log of a survey data file: tables edit_log and edit_image_chunks
// (docs/file-format.md).
#include "host/store/ByteOrder.h"
#include "host/store/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace DAX {

namespace {

constexpr const char* kLogColumns =
    "id, time, program, user, action, item_kind, item_number, item_name, selection, resolved, "
    "edit, changed_from, changed_to, blocks, target, state, rules";

// The edit log: its entries, and the images of the blocks each entry's undo or redo puts back.
// Version 2 made them; version 3 keeps the images in chunks (edit_image_chunks) instead of a row
// each (edit_images).
const char* const kLogSchemaSql = R"sql(
CREATE TABLE edit_log (
    id           INTEGER PRIMARY KEY,
    time         REAL NOT NULL,
    program      TEXT NOT NULL,
    user         TEXT NOT NULL,
    action       TEXT NOT NULL CHECK (action IN ('edit', 'undo', 'redo')),
    item_kind    INTEGER,
    item_number  INTEGER,
    item_name    TEXT NOT NULL,
    selection    TEXT NOT NULL,
    rules        TEXT NOT NULL,
    resolved     TEXT NOT NULL,
    edit         TEXT NOT NULL,
    changed_from REAL,
    changed_to   REAL,
    blocks       INTEGER NOT NULL,
    target       INTEGER REFERENCES edit_log (id),
    state        INTEGER NOT NULL CHECK (state IN (0, 1, 2))
);
CREATE INDEX edit_log_history ON edit_log (state) WHERE state < 2;
)sql";

// A row holds a run of images of one item of one entry, times rising: per image its time, its
// flags (1: the block is present, 2: its edit added it) and its status (0 where absent), and
// the values of the present images one after the other, `slots` each. Where every image of the
// row has the same flags, or the same status, the column holds them once; where the times step
// evenly (their bit patterns, as 64-bit integers, rise by one step), it holds the first time and
// the step (docs/file-format.md).
const char* const kImageChunksSql = R"sql(
CREATE TABLE edit_image_chunks (
    entry    INTEGER NOT NULL REFERENCES edit_log (id),
    item     INTEGER NOT NULL REFERENCES items (id),
    first    REAL NOT NULL,
    count    INTEGER NOT NULL CHECK (count > 0),
    slots    INTEGER NOT NULL CHECK (slots >= 0),
    times    BLOB NOT NULL,
    flags    BLOB NOT NULL,
    statuses BLOB NOT NULL,
    data     BLOB NOT NULL,
    PRIMARY KEY (entry, item, first)
) WITHOUT ROWID;
)sql";

constexpr const char* kInsertChunkSql =
    "INSERT INTO edit_image_chunks (entry, item, first, count, slots, times, flags, statuses, "
    "data) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// The rows of version 2, one an image.
constexpr const char* kSelectVersion2Images =
    "SELECT item, time, status, data, added FROM edit_images WHERE entry = ?1 ORDER BY item, time";

constexpr unsigned char kPresent = 1;
constexpr unsigned char kAdded = 2;
// The bytes of the times of a row whose times step evenly: the first time and the step.
constexpr std::size_t kSteppedTimeBytes = 16;

std::uint64_t Bits(double time) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &time, sizeof bits);
    return bits;
}

double FromBits(std::uint64_t bits) {
    double time = 0.0;
    std::memcpy(&time, &bits, sizeof time);
    return time;
}

// The little-endian bytes of a 64-bit word, and back.
void PutWord(std::uint64_t word, unsigned char* to) {
    for (int b = 0; b < 8; ++b)
        to[b] = static_cast<unsigned char>(word >> (8 * b));
}

std::uint64_t GetWord(const unsigned char* from) {
    std::uint64_t word = 0;
    for (int b = 7; b >= 0; --b)
        word = (word << 8) | from[b];
    return word;
}

// Whether `count` (at least 3) times step evenly: the bit pattern of time i is that of the first
// plus i steps (modulo 2^64), the step given back.
bool StepsEvenly(const double* times, std::size_t count, std::uint64_t& step) {
    const std::uint64_t first = Bits(times[0]);
    step = Bits(times[1]) - first;
    std::uint64_t bits = first;
    for (std::size_t i = 1; i < count; ++i) {
        bits += step;
        if (Bits(times[i]) != bits)
            return false;
    }
    return true;
}

// Whether every item of `count` items of `size` bytes at `bytes` is the first one.
bool AllSame(const unsigned char* bytes, std::size_t count, std::size_t size) {
    for (std::size_t i = 1; i < count; ++i)
        if (std::memcmp(bytes, bytes + i * size, size) != 0)
            return false;
    return true;
}
// Images in one chunk at most, and values: a chunk stays a few hundred kilobytes.
constexpr std::size_t kChunkImages = 4096;
constexpr std::size_t kChunkValues = 65536;

std::string DamagedImageMessage(std::size_t bytes) {
    return "its edit log is damaged (an image of a block holds " + std::to_string(bytes) +
           " bytes of values)";
}

// The values of a row of a version-2 edit_images in column `column`: `present` false where it
// is NULL (no block). False where the blob is not a whole number of doubles; `size` is its length.
bool Version2Values(SqliteStatement& s, int column, bool& present, std::vector<double>& values,
                    std::size_t& size) {
    present = !s.IsNull(column);
    size = 0;
    const void* data = present ? s.ColumnBlob(column, size) : nullptr;
    if (size % sizeof(double) != 0)
        return false;
    values.resize(size / sizeof(double));
    if (size > 0)
        CopyDoubles(data, values.data(), values.size());
    return true;
}

// The images of one row of edit_image_chunks as they are gathered.
class ImageChunk {
public:
    // Whether the image can join the chunk.
    bool Takes(std::int64_t entry, std::int64_t key, double time, bool present,
               std::size_t count) const {
        if (m_times.empty())
            return true;
        return entry == m_entry && key == m_key && time > m_times.back() &&
               m_times.size() < kChunkImages &&
               (!present || ((m_slots < 0 || count == static_cast<std::size_t>(m_slots)) &&
                             m_values.size() + count <= kChunkValues));
    }
    void Add(std::int64_t entry, std::int64_t key, double time, bool present, bool added,
             std::uint16_t status, const double* values, std::size_t count) {
        if (m_times.empty()) {
            m_entry = entry;
            m_key = key;
            m_slots = -1;
        }
        m_times.push_back(time);
        m_flags.push_back(
            static_cast<unsigned char>((present ? kPresent : 0) | (added ? kAdded : 0)));
        if (!present)
            status = 0;
        m_statuses.push_back(static_cast<unsigned char>(status & 0xFF));
        m_statuses.push_back(static_cast<unsigned char>(status >> 8));
        if (present) {
            m_slots = static_cast<std::int64_t>(count);
            m_values.insert(m_values.end(), values, values + count);
        }
    }
    bool Empty() const { return m_times.empty(); }
    // Writes the chunk with `insert` (kInsertChunkSql) and empties it: SQLITE_DONE, or the
    // failure.
    int Write(SqliteStatement& insert) {
        const std::size_t n = m_times.size();
        // The columns in their short forms where they apply: times of at least three images
        // (two take the bytes of the first time and the step themselves).
        std::uint64_t step = 0;
        const bool stepped = n >= 3 && StepsEvenly(m_times.data(), n, step);
        const std::size_t flagBytes = AllSame(m_flags.data(), n, 1) ? 1 : n;
        const std::size_t statusBytes = AllSame(m_statuses.data(), n, 2) ? 2 : 2 * n;
        unsigned char steppedTimes[kSteppedTimeBytes];
        if (stepped) {
            PutWord(Bits(m_times[0]), steppedTimes);
            PutWord(step, steppedTimes + 8);
        }
        if (!IsLittleEndian()) {
            // The file's doubles are little-endian: turned round here, and the first time back.
            m_swapped.resize(m_times.size());
            CopyDoubles(m_times.data(), m_swapped.data(), m_times.size());
            m_times.swap(m_swapped);
            m_swapped.resize(m_values.size());
            CopyDoubles(m_values.data(), m_swapped.data(), m_values.size());
            m_values.swap(m_swapped);
        }
        insert.BindInt(1, m_entry);
        insert.BindInt(2, m_key);
        double first = 0.0;
        CopyDoubles(m_times.data(), &first, 1);
        insert.BindDouble(3, first);
        insert.BindInt(4, static_cast<std::int64_t>(m_times.size()));
        insert.BindInt(5, m_slots < 0 ? 0 : m_slots);
        // Empty blobs are bound from a byte that is there: a null pointer would bind NULL.
        static const unsigned char kNone = 0;
        if (stepped)
            insert.BindBlob(6, steppedTimes, kSteppedTimeBytes);
        else
            insert.BindBlob(6, m_times.data(), n * sizeof(double));
        insert.BindBlob(7, m_flags.data(), flagBytes);
        insert.BindBlob(8, m_statuses.data(), statusBytes);
        insert.BindBlob(9, m_values.empty() ? static_cast<const void*>(&kNone) : m_values.data(),
                        m_values.size() * sizeof(double));
        const int rc = insert.Run();
        m_times.clear();
        m_flags.clear();
        m_statuses.clear();
        m_values.clear();
        return rc;
    }

private:
    std::int64_t m_entry = 0;
    std::int64_t m_key = 0;
    std::int64_t m_slots = -1; // the values of each present image; -1 before the first
    std::vector<double> m_times;
    std::vector<unsigned char> m_flags;
    std::vector<unsigned char> m_statuses;
    std::vector<double> m_values;
    std::vector<double> m_swapped;
};

} // namespace

bool SqliteStore::MakeLogTables(int fromVersion) {
    if (fromVersion >= 3)
        return true;
    if (fromVersion < 2)
        return Exec(kLogSchemaSql) && Exec(kImageChunksSql);
    // Version 2: its images, a row each, become chunks, and their table goes. All of it in the
    // open transaction, so that a rollback leaves the file of version 2 as it was.
    if (!Exec(kImageChunksSql))
        return false;
    SqliteStatement select, insert;
    if (!select.Prepare(m_db, "SELECT entry, item, time, status, data, added FROM edit_images "
                              "ORDER BY entry, item, time") ||
        !insert.Prepare(m_db, kInsertChunkSql)) {
        m_error = "its edit log cannot be read (" + std::string(sqlite3_errmsg(m_db)) + ")";
        return false;
    }
    ImageChunk chunk;
    std::vector<double> values;
    int rc = SQLITE_ROW;
    while ((rc = select.Step()) == SQLITE_ROW) {
        bool present = false;
        std::size_t size = 0;
        if (!Version2Values(select, 4, present, values, size)) {
            select.Reset();
            m_error = DamagedImageMessage(size);
            m_damaged = true;
            return false;
        }
        const std::int64_t entry = select.ColumnInt(0);
        const std::int64_t key = select.ColumnInt(1);
        const double time = select.ColumnDouble(2);
        if (!chunk.Takes(entry, key, time, present, values.size())) {
            rc = chunk.Write(insert);
            if (rc != SQLITE_DONE)
                break;
        }
        chunk.Add(entry, key, time, present, select.ColumnInt(5) != 0,
                  static_cast<std::uint16_t>(select.ColumnInt(3)), values.data(), values.size());
    }
    select.Reset();
    if (rc == SQLITE_DONE && !chunk.Empty())
        rc = chunk.Write(insert);
    if (rc != SQLITE_DONE)
        return Fail(rc);
    select.Finalize();
    insert.Finalize();
    return Exec("DROP TABLE edit_images");
}

bool SqliteStore::PrepareLog() {
    if (m_logPrepared)
        return true;
    const std::string select = std::string("SELECT ") + kLogColumns + " FROM edit_log";
    const std::string history = select + " WHERE state < 2 ORDER BY id";
    const std::string all = select + " ORDER BY id";
    struct Entry {
        SqliteStatement& statement;
        const char* sql;
    };
    const Entry entries[] = {
        {m_insertLog, "INSERT INTO edit_log (time, program, user, action, item_kind, "
                      "item_number, item_name, selection, resolved, edit, changed_from, "
                      "changed_to, blocks, target, state, rules) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                      "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)"},
        {m_selectLog, all.c_str()},
        {m_selectHistory, history.c_str()},
        {m_setLogState, "UPDATE edit_log SET state = ?2 WHERE id = ?1"},
    };
    // The statements of the images, where the file has their table: a file of version 2 that is
    // only read keeps its images in edit_images, which ReadLogImages reads as they are.
    const Entry images[] = {
        {m_insertImage, kInsertChunkSql},
        {m_selectImages, "SELECT item, count, slots, times, flags, statuses, data FROM "
                         "edit_image_chunks WHERE entry = ?1 ORDER BY item, first"},
        {m_deleteImages, "DELETE FROM edit_image_chunks WHERE entry = ?1"},
    };
    const bool chunks = m_version >= 3 || m_upgrading;
    for (const Entry& e : entries) {
        if (!e.statement.Prepare(m_db, e.sql)) {
            m_error = "its edit log cannot be read (" + std::string(sqlite3_errmsg(m_db)) + ")";
            return false;
        }
    }
    if (!chunks)
        return true;
    for (const Entry& e : images) {
        if (!e.statement.Prepare(m_db, e.sql)) {
            m_error = "its edit log cannot be read (" + std::string(sqlite3_errmsg(m_db)) + ")";
            return false;
        }
    }
    m_logPrepared = true;
    return true;
}

bool SqliteStore::InsertLogEntry(EditLogRecord& entry) {
    if (!BeginWrite() || !PrepareLog())
        return false;
    SqliteStatement& s = m_insertLog;
    s.BindDouble(1, entry.when);
    s.BindText(2, entry.program);
    s.BindText(3, entry.user);
    s.BindText(4, entry.action);
    if (entry.item.IsValid()) {
        s.BindInt(5, static_cast<int>(entry.item.GetKind()));
        s.BindInt(6, entry.item.GetNumber());
    } else {
        s.BindNull(5);
        s.BindNull(6);
    }
    s.BindText(7, entry.itemName);
    s.BindText(8, entry.selection);
    s.BindText(9, entry.resolved);
    s.BindText(10, entry.edit);
    if (entry.changed) {
        s.BindDouble(11, entry.changedFrom);
        s.BindDouble(12, entry.changedTo);
    } else {
        s.BindNull(11);
        s.BindNull(12);
    }
    s.BindInt(13, entry.blocks);
    if (entry.target > 0)
        s.BindInt(14, entry.target);
    else
        s.BindNull(14);
    s.BindInt(15, entry.state);
    s.BindText(16, entry.rules);
    int rc = s.Run();
    if (rc != SQLITE_DONE)
        return Fail(rc);
    entry.id = sqlite3_last_insert_rowid(m_db);
    return true;
}

bool SqliteStore::InsertLogImages(std::int64_t entry, const BlockImageList& images,
                                  const std::vector<std::int64_t>& keys) {
    if (!BeginWrite() || !PrepareLog())
        return false;
    // By item and time, each run of an item cut into chunks; of two images of one block the
    // later one counts. Images come in that order mostly: sorted only where they do not.
    auto before = [&](std::size_t a, std::size_t b) {
        return keys[a] != keys[b] ? keys[a] < keys[b] : images[a].time < images[b].time;
    };
    const std::size_t count = images.size();
    bool sorted = true;
    for (std::size_t i = 1; i < count && sorted; ++i)
        sorted = before(i - 1, i);
    std::vector<std::size_t> order;
    if (!sorted) {
        order.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), before);
    }
    auto at = [&](std::size_t n) { return sorted ? n : order[n]; };
    ImageChunk chunk;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = at(n);
        if (n + 1 < count && !before(i, at(n + 1)))
            continue; // the same block again later
        const BlockImageList::Image& b = images[i];
        if (!chunk.Takes(entry, keys[i], b.time, b.present, b.count)) {
            const int rc = chunk.Write(m_insertImage);
            if (rc != SQLITE_DONE)
                return Fail(rc);
        }
        chunk.Add(entry, keys[i], b.time, b.present, b.added, b.status, images.Values(i), b.count);
    }
    if (chunk.Empty())
        return true;
    const int rc = chunk.Write(m_insertImage);
    return rc == SQLITE_DONE || Fail(rc);
}

bool SqliteStore::ReadLogEntries(bool historyOnly, std::vector<EditLogRecord>& entries) {
    entries.clear();
    if (!HasLog())
        return true;
    if (!RunHeldUpdates() || !PrepareLog())
        return false;
    SqliteStatement& s = historyOnly ? m_selectHistory : m_selectLog;
    int rc = SQLITE_ROW;
    while ((rc = s.Step()) == SQLITE_ROW) {
        EditLogRecord e;
        e.id = s.ColumnInt(0);
        e.when = s.ColumnDouble(1);
        e.program = s.ColumnText(2);
        e.user = s.ColumnText(3);
        e.action = s.ColumnText(4);
        const std::int64_t kind = s.ColumnInt(5);
        if (!s.IsNull(5) && kind >= 1 && kind <= 3)
            e.item = CDataId(static_cast<CDataId::Kind>(kind), static_cast<int>(s.ColumnInt(6)));
        e.itemName = s.ColumnText(7);
        e.selection = s.ColumnText(8);
        e.resolved = s.ColumnText(9);
        e.edit = s.ColumnText(10);
        e.changed = !s.IsNull(11) && !s.IsNull(12);
        e.changedFrom = s.ColumnDouble(11);
        e.changedTo = s.ColumnDouble(12);
        e.blocks = s.ColumnInt(13);
        e.target = s.IsNull(14) ? 0 : s.ColumnInt(14);
        e.state = static_cast<int>(s.ColumnInt(15));
        e.rules = s.ColumnText(16);
        entries.push_back(std::move(e));
    }
    s.Reset();
    return rc == SQLITE_DONE || Fail(rc);
}

bool SqliteStore::ReadLogImages(std::int64_t entry, const ImageVisitor& visit) {
    if (!HasLog())
        return true;
    if (!RunHeldUpdates() || !PrepareLog())
        return false;
    auto damaged = [&](SqliteStatement& s, const std::string& what) {
        s.Reset();
        m_error = "its edit log is damaged (" + what + ")";
        m_damaged = true;
        return false;
    };
    std::vector<double> values;
    int rc = SQLITE_ROW;
    if (!(m_version >= 3 || m_upgrading)) {
        // A file of version 2, read as it is: an image a row.
        SqliteStatement s;
        if (!s.Prepare(m_db, kSelectVersion2Images)) {
            m_error = "its edit log cannot be read (" + std::string(sqlite3_errmsg(m_db)) + ")";
            return false;
        }
        s.BindInt(1, entry);
        while ((rc = s.Step()) == SQLITE_ROW) {
            bool present = false;
            std::size_t size = 0;
            if (!Version2Values(s, 3, present, values, size)) {
                s.Reset();
                m_error = DamagedImageMessage(size);
                m_damaged = true;
                return false;
            }
            if (!visit(s.ColumnInt(0), s.ColumnDouble(1), present, s.ColumnInt(4) != 0,
                       static_cast<std::uint16_t>(s.ColumnInt(2)), values.data(), values.size())) {
                s.Reset();
                return false;
            }
        }
        s.Reset();
        return rc == SQLITE_DONE || Fail(rc);
    }
    SqliteStatement& s = m_selectImages;
    s.BindInt(1, entry);
    std::vector<double> times;
    while ((rc = s.Step()) == SQLITE_ROW) {
        const std::int64_t key = s.ColumnInt(0);
        const std::int64_t count = s.ColumnInt(1);
        const std::int64_t slots = s.ColumnInt(2);
        std::size_t timeBytes = 0, flagBytes = 0, statusBytes = 0, dataBytes = 0;
        const void* timeData = s.ColumnBlob(3, timeBytes);
        const auto* flags = static_cast<const unsigned char*>(s.ColumnBlob(4, flagBytes));
        const auto* statuses = static_cast<const unsigned char*>(s.ColumnBlob(5, statusBytes));
        const void* data = s.ColumnBlob(6, dataBytes);
        if (count <= 0 || slots < 0 || slots > (std::int64_t(1) << 24))
            return damaged(s, "a chunk of images holds " + std::to_string(count) + " images of " +
                                  std::to_string(slots) + " values");
        const std::size_t n = static_cast<std::size_t>(count);
        // Each column in full, one entry an image, or in its short form (see kImageChunksSql).
        const bool stepped = n >= 3 && timeBytes == kSteppedTimeBytes;
        if ((timeBytes != n * sizeof(double) && !stepped) || (flagBytes != n && flagBytes != 1) ||
            (statusBytes != 2 * n && statusBytes != 2))
            return damaged(s, "a chunk of " + std::to_string(n) + " images holds " +
                                  std::to_string(timeBytes) + " bytes of times, " +
                                  std::to_string(flagBytes) + " of flags and " +
                                  std::to_string(statusBytes) + " of statuses");
        const std::size_t flagStride = flagBytes == 1 ? 0 : 1;
        const std::size_t statusStride = statusBytes == 2 ? 0 : 2;
        std::size_t present = 0;
        for (std::size_t i = 0; i < n; ++i)
            present += (flags[i * flagStride] & kPresent) ? 1 : 0;
        const std::size_t width = static_cast<std::size_t>(slots);
        if (dataBytes != present * width * sizeof(double))
            return damaged(s, "a chunk of " + std::to_string(present) + " present images of " +
                                  std::to_string(width) + " values holds " +
                                  std::to_string(dataBytes) + " bytes of values");
        times.resize(n);
        if (stepped) {
            const auto* bytes = static_cast<const unsigned char*>(timeData);
            std::uint64_t bits = GetWord(bytes);
            const std::uint64_t step = GetWord(bytes + 8);
            for (std::size_t i = 0; i < n; ++i, bits += step)
                times[i] = FromBits(bits);
        } else {
            CopyDoubles(timeData, times.data(), n);
        }
        values.resize(present * width);
        if (!values.empty())
            CopyDoubles(data, values.data(), values.size());
        const double* v = values.data();
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char flag = flags[i * flagStride];
            const bool isPresent = (flag & kPresent) != 0;
            const unsigned char* word = statuses + i * statusStride;
            const std::uint16_t status = static_cast<std::uint16_t>(word[0] | (word[1] << 8));
            if (!visit(key, times[i], isPresent, (flag & kAdded) != 0, status,
                       isPresent ? v : nullptr, isPresent ? width : 0)) {
                s.Reset();
                return false;
            }
            if (isPresent)
                v += width;
        }
    }
    s.Reset();
    return rc == SQLITE_DONE || Fail(rc);
}

bool SqliteStore::DeleteLogImages(std::int64_t entry) {
    if (!BeginWrite() || !PrepareLog())
        return false;
    m_deleteImages.BindInt(1, entry);
    int rc = m_deleteImages.Run();
    return rc == SQLITE_DONE || Fail(rc);
}

bool SqliteStore::SetLogState(std::int64_t entry, int state) {
    if (!BeginWrite() || !PrepareLog())
        return false;
    m_setLogState.BindInt(1, entry);
    m_setLogState.BindInt(2, state);
    int rc = m_setLogState.Run();
    return rc == SQLITE_DONE || Fail(rc);
}

} // namespace DAX
