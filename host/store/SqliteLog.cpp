// The edit log of a survey data file: tables edit_log and edit_images (docs/file-format.md).
#include "host/store/ByteOrder.h"
#include "host/store/SqliteStore.h"

#include <sqlite3.h>

#include <cstring>

namespace DAX {

namespace {

constexpr const char* kLogColumns =
    "id, time, program, user, action, item_kind, item_number, item_name, selection, resolved, "
    "edit, changed_from, changed_to, blocks, target, state, rules";

// The tables version 2 adds: the edit log and the block images its undo and redo put back.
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
CREATE TABLE edit_images (
    entry  INTEGER NOT NULL REFERENCES edit_log (id),
    item   INTEGER NOT NULL REFERENCES items (id),
    time   REAL NOT NULL,
    status INTEGER,
    data   BLOB,
    added  INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (entry, item, time)
) WITHOUT ROWID;
)sql";

} // namespace

bool SqliteStore::MakeLogTables(int fromVersion) {
    // A new file (0) and a file of version 1 get the tables; a file of version 2 has them.
    if (fromVersion >= 2)
        return true;
    return Exec(kLogSchemaSql);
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
        {m_insertImage,
         "INSERT OR REPLACE INTO edit_images (entry, item, time, status, data, added) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"},
        {m_selectLog, all.c_str()},
        {m_selectHistory, history.c_str()},
        {m_selectImages, "SELECT item, time, status, data, added FROM edit_images WHERE entry = ?1 "
                         "ORDER BY item, time"},
        {m_deleteImages, "DELETE FROM edit_images WHERE entry = ?1"},
        {m_setLogState, "UPDATE edit_log SET state = ?2 WHERE id = ?1"},
    };
    std::string rows = "INSERT OR REPLACE INTO edit_images (entry, item, time, status, data, "
                       "added) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
    for (std::size_t i = 1; i < LOG_IMAGE_ROWS; ++i) {
        const std::size_t at = 5 * i + 2;
        rows += ", (?1";
        for (std::size_t c = 0; c < 5; ++c)
            rows += ", ?" + std::to_string(at + c);
        rows += ")";
    }
    if (!m_insertImageRows.Prepare(m_db, rows.c_str())) {
        m_error = "its edit log cannot be read (" + std::string(sqlite3_errmsg(m_db)) + ")";
        return false;
    }
    for (const Entry& e : entries) {
        if (!e.statement.Prepare(m_db, e.sql)) {
            m_error = "its edit log cannot be read (" + std::string(sqlite3_errmsg(m_db)) + ")";
            return false;
        }
    }
    m_logPrepared = true;
    return true;
}

bool SqliteStore::InsertLogEntry(EditLogRecord& entry) {
    if (!PrepareLog() || !BeginWrite())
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

bool SqliteStore::InsertLogImage(std::int64_t entry, std::int64_t key, double time, bool present,
                                 bool added, std::uint16_t status, const double* values,
                                 std::size_t count) {
    if (!PrepareLog() || !BeginWrite())
        return false;
    SqliteStatement& s = m_insertImage;
    s.BindInt(1, entry);
    s.BindInt(2, key);
    s.BindDouble(3, time);
    if (present) {
        m_scratch.resize(count);
        CopyDoubles(values, m_scratch.data(), count);
        s.BindInt(4, status);
        s.BindBlob(5, m_scratch.data(), count * sizeof(double));
    } else {
        s.BindNull(4);
        s.BindNull(5);
    }
    s.BindInt(6, added ? 1 : 0);
    int rc = s.Run();
    return rc == SQLITE_DONE || Fail(rc);
}

bool SqliteStore::InsertLogImages(std::int64_t entry, const std::vector<BlockImage>& images,
                                  const std::vector<std::int64_t>& keys) {
    if (!PrepareLog() || !BeginWrite())
        return false;
    std::size_t i = 0;
    if (!IsLittleEndian()) {
        for (; i < images.size(); ++i) {
            const BlockImage& b = images[i];
            if (!InsertLogImage(entry, keys[i], b.time, b.present, b.added, b.status,
                                b.values.data(), b.values.size()))
                return false;
        }
        return true;
    }
    // The values are bound where they lie: this machine's doubles are the file's.
    SqliteStatement& s = m_insertImageRows;
    for (; i + LOG_IMAGE_ROWS <= images.size(); i += LOG_IMAGE_ROWS) {
        s.BindInt(1, entry);
        for (std::size_t r = 0; r < LOG_IMAGE_ROWS; ++r) {
            const BlockImage& b = images[i + r];
            const int at = static_cast<int>(5 * r + 2);
            s.BindInt(at, keys[i + r]);
            s.BindDouble(at + 1, b.time);
            if (b.present) {
                s.BindInt(at + 2, b.status);
                s.BindBlob(at + 3, b.values.data(), b.values.size() * sizeof(double));
            } else {
                s.BindNull(at + 2);
                s.BindNull(at + 3);
            }
            s.BindInt(at + 4, b.added ? 1 : 0);
        }
        int rc = s.Run();
        if (rc != SQLITE_DONE)
            return Fail(rc);
    }
    for (; i < images.size(); ++i) {
        const BlockImage& b = images[i];
        if (!InsertLogImage(entry, keys[i], b.time, b.present, b.added, b.status, b.values.data(),
                            b.values.size()))
            return false;
    }
    return true;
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
    SqliteStatement& s = m_selectImages;
    s.BindInt(1, entry);
    int rc = SQLITE_ROW;
    std::vector<double> values;
    while ((rc = s.Step()) == SQLITE_ROW) {
        const bool present = !s.IsNull(3);
        std::size_t size = 0;
        const void* data = present ? s.ColumnBlob(3, size) : nullptr;
        if (size % sizeof(double) != 0) {
            s.Reset();
            m_error = "its edit log is damaged (an image of a block holds " + std::to_string(size) +
                      " bytes of values)";
            m_damaged = true;
            return false;
        }
        values.resize(size / sizeof(double));
        if (size > 0)
            CopyDoubles(static_cast<const double*>(data), values.data(), values.size());
        if (!visit(s.ColumnInt(0), s.ColumnDouble(1), present, s.ColumnInt(4) != 0,
                   static_cast<std::uint16_t>(s.ColumnInt(2)), values.data(), values.size())) {
            s.Reset();
            return false;
        }
    }
    s.Reset();
    return rc == SQLITE_DONE || Fail(rc);
}

bool SqliteStore::DeleteLogImages(std::int64_t entry) {
    if (!PrepareLog() || !BeginWrite())
        return false;
    m_deleteImages.BindInt(1, entry);
    int rc = m_deleteImages.Run();
    return rc == SQLITE_DONE || Fail(rc);
}

bool SqliteStore::SetLogState(std::int64_t entry, int state) {
    if (!PrepareLog() || !BeginWrite())
        return false;
    m_setLogState.BindInt(1, entry);
    m_setLogState.BindInt(2, state);
    int rc = m_setLogState.Run();
    return rc == SQLITE_DONE || Fail(rc);
}

} // namespace DAX
