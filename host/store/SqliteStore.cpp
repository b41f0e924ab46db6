#include "host/store/SqliteStore.h"
#include "host/store/ByteOrder.h"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DAX {

namespace {

// The schema of version 1 (and of the tables version 2 keeps from it); docs/file-format.md
// describes it. Element indices of items are NULL where the item has no such element. Block values
// are the item's slots as little-endian IEEE 754 doubles, in element order.
const char* const kSchemaSql = R"sql(
CREATE TABLE items (
    id            INTEGER PRIMARY KEY,
    kind          INTEGER NOT NULL CHECK (kind IN (1, 2, 3)),
    number        INTEGER NOT NULL,
    name          TEXT NOT NULL,
    x_element     INTEGER,
    y_element     INTEGER,
    z_element     INTEGER,
    value_element INTEGER,
    UNIQUE (kind, number)
);
CREATE TABLE elements (
    item         INTEGER NOT NULL REFERENCES items (id),
    idx          INTEGER NOT NULL,
    name         TEXT NOT NULL,
    array_length INTEGER NOT NULL,
    PRIMARY KEY (item, idx)
) WITHOUT ROWID;
CREATE TABLE blocks (
    item          INTEGER NOT NULL REFERENCES items (id),
    time          REAL NOT NULL,
    status        INTEGER NOT NULL,
    origin_kind   INTEGER,
    origin_number INTEGER,
    data          BLOB NOT NULL,
    PRIMARY KEY (item, time)
) WITHOUT ROWID;
CREATE TABLE computations (
    computation INTEGER PRIMARY KEY REFERENCES items (id),
    device      INTEGER NOT NULL REFERENCES items (id)
);
CREATE TABLE parameters (
    idx  INTEGER PRIMARY KEY,
    text TEXT NOT NULL
);
)sql";

constexpr const char* kSqliteMagic = "SQLite format 3";
// A connection is used on one thread at a time (the host's), so it needs no mutex of its own:
// in SQLite's default serialized mode every step and column read would lock one.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
constexpr std::size_t kHeaderSize = 100;

std::uint32_t BigEndian(const unsigned char* p, std::size_t bytes) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

off_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Checks what can be told from the file itself before SQLite reads it: that it is an SQLite
// database at all, and not shorter than its header says. SQLite takes an empty file for an
// empty database and reads a truncated one until it meets a missing page, so both are caught
// here. A file whose write-ahead log holds frames may legitimately lag behind its header.
bool CheckHeader(int fd, const std::string& path, std::string& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (st.st_size == 0) {
        error = "it is empty, not a survey data file";
        return false;
    }
    unsigned char header[kHeaderSize];
    if (static_cast<std::size_t>(st.st_size) < kHeaderSize ||
        ::pread(fd, header, kHeaderSize, 0) != static_cast<ssize_t>(kHeaderSize) ||
        std::memcmp(header, kSqliteMagic, std::strlen(kSqliteMagic) + 1) != 0) {
        error = "it is not a survey data file (not an SQLite database)";
        return false;
    }
    std::uint32_t pageSize = BigEndian(header + 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) {
        error = "it is damaged (its header gives no valid page size)";
        return false;
    }
    if (FileSize(path + "-wal") > 0)
        return true;
    std::uint32_t changeCounter = BigEndian(header + 24, 4);
    std::uint32_t pages = BigEndian(header + 28, 4);
    std::uint32_t validFor = BigEndian(header + 92, 4);
    unsigned long long expected = static_cast<unsigned long long>(pages) * pageSize;
    bool sizeKnown = validFor == changeCounter && pages > 0;
    if ((sizeKnown && static_cast<unsigned long long>(st.st_size) < expected) ||
        st.st_size % pageSize != 0) {
        error = "it is truncated (its header gives " +
                (sizeKnown ? std::to_string(expected)
                           : std::string("whole pages of ") + std::to_string(pageSize)) +
                " bytes, the file holds " + std::to_string(st.st_size) + ")";
        return false;
    }
    return true;
}

// Whether the file may be written, also for a user whom the system would let write a file that
// its owner marked read-only (root): a file without any write permission is taken as read-only.
bool IsWritable(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0) {
        error = "it is read-only";
        return false;
    }
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    if (folder.empty())
        folder = ".";
    if (::access(folder.c_str(), W_OK) != 0) {
        error = "its folder is read-only (SQLite keeps its write-ahead log beside the file)";
        return false;
    }
    return true;
}

// The reason of a failed step, in the user's words. `message`, where given, is SQLite's own
// text of the failure, used where no plainer reason is known.
std::string Describe(sqlite3* db, int rc, const char* message = nullptr) {
    int primary = rc & 0xFF;
    if (primary == SQLITE_NOTADB)
        return "it is not a survey data file (not an SQLite database)";
    if (primary == SQLITE_CORRUPT)
        return std::string("it is damaged (") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) +
               ")";
    if (primary == SQLITE_READONLY)
        return "it is read-only";
    if (primary == SQLITE_BUSY)
        return "it is locked by another program";
    if (primary == SQLITE_FULL)
        return "the disk is full";
    if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) {
        // SQLite says "disk I/O error" for every failure of the system; the system's own reason
        // is plainer.
        const int system = db ? sqlite3_system_errno(db) : 0;
        std::string where;
        switch (rc) {
        case SQLITE_IOERR_SHMOPEN:
        case SQLITE_IOERR_SHMSIZE:
        case SQLITE_IOERR_SHMMAP:
            where = " (making the shared-memory file '-shm' beside it)";
            break;
        case SQLITE_IOERR_WRITE:
        case SQLITE_IOERR_FSYNC:
        case SQLITE_IOERR_TRUNCATE:
            where = " (writing)";
            break;
        case SQLITE_IOERR_READ:
        case SQLITE_IOERR_SHORT_READ:
            where = " (reading)";
            break;
        default:
            break;
        }
        if (system == ENOSPC)
            return "the disk is full" + where;
        if (system == EDQUOT)
            return "the disk quota is used up" + where;
        if (system == EROFS)
            return "its file system is read-only" + where;
        if (system != 0)
            return std::string(primary == SQLITE_CANTOPEN ? "cannot open it or its log"
                                                          : "input/output error") +
                   where + ": " + std::strerror(system);
    }
    if (message)
        return message;
    return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

// Checks that `path` names a regular file.
bool CheckRegularFile(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = errno == ENOENT ? "no such file" : std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        return false;
    }
    return true;
}

// Reads the header fields that make a file a survey data file of a version this program reads.
// Only reads.
bool CheckIdentity(sqlite3* db, std::string& error, int* versionOut = nullptr) {
    SqliteStatement pragma;
    auto readInt = [&](const char* sql, std::int64_t& value) {
        if (!pragma.Prepare(db, sql)) {
            error = Describe(db, sqlite3_errcode(db));
            return false;
        }
        int rc = pragma.Step();
        if (rc != SQLITE_ROW) {
            error = Describe(db, rc);
            return false;
        }
        value = pragma.ColumnInt(0);
        pragma.Finalize();
        return true;
    };
    std::int64_t applicationId = 0;
    std::int64_t version = 0;
    if (!readInt("PRAGMA application_id", applicationId) ||
        !readInt("PRAGMA user_version", version))
        return false;
    if (applicationId != SqliteStore::APPLICATION_ID) {
        error = "it is an SQLite database but not a survey data file";
        return false;
    }
    if (version > SqliteStore::SCHEMA_VERSION) {
        error = "it has schema version " + std::to_string(version) +
                ", newer than this program reads (" + std::to_string(SqliteStore::SCHEMA_VERSION) +
                ")";
        return false;
    }
    if (version < 1) {
        error = "it is damaged (it has no schema version)";
        return false;
    }
    if (versionOut)
        *versionOut = static_cast<int>(version);
    return true;
}

// An SQLite URI of the file at `path` with the query `query`.
std::string FileUri(const std::string& path, const char* query) {
    std::string uri = path.compare(0, 1, "/") == 0 ? "file://" : "file:";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            uri += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri + "?" + query;
}

} // namespace

SqliteStore::~SqliteStore() {
    // The statements are finalised after this (as members); close_v2 closes the connection
    // when the last of them goes, and only then does the lock's descriptor close.
    sqlite3_close_v2(m_db);
}

std::unique_ptr<SqliteStore> SqliteStore::Create(const std::string& path, std::string& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        error = "a file of that name exists already";
        return nullptr;
    }
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno == ENOENT ? "its folder does not exist" : std::strerror(errno);
        return nullptr;
    }
    ::close(fd);

    std::unique_ptr<SqliteStore> store(new SqliteStore());
    auto fail = [&](const std::string& reason) {
        error = reason;
        store.reset();
        for (const char* suffix : {"", "-wal", "-shm"})
            ::unlink((path + suffix).c_str());
        return nullptr;
    };
    if (!store->m_lock.Acquire(path, error))
        return fail(error);
    int rc = sqlite3_open_v2(path.c_str(), &store->m_db, kOpenFlags, nullptr);
    if (rc != SQLITE_OK)
        return fail(Describe(store->m_db, rc));
    // The journal mode must be set outside a transaction; the schema and its version numbers
    // then come in one, so that a file is either complete or not a survey data file.
    const std::string stamp = "PRAGMA application_id = " + std::to_string(APPLICATION_ID) +
                              "; PRAGMA user_version = " + std::to_string(SCHEMA_VERSION);
    if (!store->Exec("PRAGMA journal_mode = WAL") || !store->Exec("BEGIN IMMEDIATE") ||
        !store->Exec(kSchemaSql) || !store->MakeLogTables(0) || !store->Exec(stamp.c_str()) ||
        !store->Exec("COMMIT"))
        return fail(store->m_error);
    if (!store->Configure(error) || !store->PrepareStatements(error))
        return fail(error);
    return store;
}

std::unique_ptr<SqliteStore> SqliteStore::Open(const std::string& path, std::string& error) {
    if (!CheckRegularFile(path, error))
        return nullptr;
    std::unique_ptr<SqliteStore> store(new SqliteStore());
    if (!store->m_lock.Acquire(path, error))
        return nullptr;
    if (!CheckHeader(store->m_lock.Descriptor(), path, error) || !IsWritable(path, error))
        return nullptr;

    // SQLite makes the log and shared-memory files beside the file when it opens it. Where the
    // open fails (a full disk), those it made are removed again: this program holds the file's
    // editing lock, so no one else uses them, and a log it made holds nothing.
    const bool hadLog = FileSize(path + "-wal") >= 0;
    const bool hadShm = FileSize(path + "-shm") >= 0;
    auto refuse = [&](const std::string& reason) {
        error = reason;
        sqlite3_close_v2(store->m_db);
        store->m_db = nullptr;
        if (!hadLog && FileSize(path + "-wal") == 0)
            ::unlink((path + "-wal").c_str());
        if (!hadShm)
            ::unlink((path + "-shm").c_str());
        return nullptr;
    };
    int rc = sqlite3_open_v2(path.c_str(), &store->m_db, kOpenFlags, nullptr);
    if (rc != SQLITE_OK)
        return refuse(Describe(store->m_db, rc));
    // Only reads until the file is known to be a survey data file of a version this program
    // reads: a file refused is left exactly as it was.
    if (!CheckIdentity(store->m_db, error, &store->m_version) || !store->PrepareStatements(error) ||
        !store->Configure(error))
        return refuse(error);
    return store;
}

std::unique_ptr<SqliteStore> SqliteStore::OpenForReading(const std::string& path,
                                                         std::string& error) {
    if (!CheckRegularFile(path, error))
        return nullptr;
    std::unique_ptr<SqliteStore> store(new SqliteStore());
    store->m_readOnly = true;
    bool edited = false;
    if (!store->m_lock.AcquireForReading(path, edited, error) ||
        !CheckHeader(store->m_lock.Descriptor(), path, error))
        return nullptr;
    // Where no program edits the file and no log holds commits, the file alone holds the last
    // commit: it is read as immutable, without the log and shared-memory files that SQLite would
    // otherwise make beside it, could not remove again, and cannot make in a read-only folder.
    // The shared lock taken meanwhile keeps an editor from starting. Otherwise the log is read
    // through SQLite's locks, as any reader reads a file being edited.
    const bool withLog = edited || FileSize(path + "-wal") > 0;
    const std::string name = withLog ? path : FileUri(path, "immutable=1");
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (withLog ? 0 : SQLITE_OPEN_URI);
    int rc = sqlite3_open_v2(name.c_str(), &store->m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        error = Describe(store->m_db, rc);
        return nullptr;
    }
    sqlite3_busy_timeout(store->m_db, 2000);
    // Every read of this store comes from one read transaction, begun here and held until the
    // file is closed: the commit that was the last one at the open, whatever an editor commits
    // meanwhile.
    if (!store->Exec("PRAGMA query_only = 1") || !store->Exec("BEGIN")) {
        error = store->m_error;
        return nullptr;
    }
    if (!CheckIdentity(store->m_db, error, &store->m_version) || !store->PrepareStatements(error))
        return nullptr;
    if (!store->Exec("PRAGMA cache_size = -65536")) {
        error = store->m_error;
        return nullptr;
    }
    return store;
}

bool SqliteStore::Configure(std::string& error) {
    // WAL lets other programs read while the file is open here; FULL syncs the log at every
    // commit, so that a committed edit survives a power cut. A page cache of up to 64 MiB keeps
    // the pages of a large transaction (an import) in memory until its commit instead of
    // spilling them to the log half-way.
    sqlite3_busy_timeout(m_db, 2000);
    if (!Exec("PRAGMA journal_mode = WAL") || !Exec("PRAGMA synchronous = FULL") ||
        !Exec("PRAGMA cache_size = -65536")) {
        error = m_error;
        return false;
    }
    return true;
}

bool SqliteStore::Upgrade() {
    if (m_version >= SCHEMA_VERSION || m_upgrading)
        return true;
    // Version 1 to 2: the tables of the edit log, in the transaction of the first change, so
    // that a transaction rolled back (a dry run) leaves the file of version 1 as it was.
    const std::string stamp = "PRAGMA user_version = " + std::to_string(SCHEMA_VERSION);
    if (!MakeLogTables(m_version) || !Exec(stamp.c_str())) {
        m_error =
            "cannot bring it to schema version " + std::to_string(SCHEMA_VERSION) + ": " + m_error;
        return false;
    }
    m_upgrading = true;
    return true;
}

bool SqliteStore::PrepareStatements(std::string& error) {
    struct Entry {
        SqliteStatement& statement;
        const char* sql;
    };
    const Entry entries[] = {
        {m_begin, "BEGIN IMMEDIATE"},
        {m_commit, "COMMIT"},
        {m_rollback, "ROLLBACK"},
        {m_selectItems, "SELECT id, kind, number, name, x_element, y_element, z_element, "
                        "value_element FROM items ORDER BY id"},
        {m_selectElements, "SELECT item, idx, name, array_length FROM elements ORDER BY item, idx"},
        {m_selectComputations, "SELECT computation, device FROM computations"},
        {m_selectParameters, "SELECT idx, text FROM parameters"},
        {m_selectBlocks, "SELECT time, status, data FROM blocks WHERE item = ?1 ORDER BY time"},
        {m_selectSourceBlocks, "SELECT time, status, data, origin_kind, origin_number FROM blocks "
                               "WHERE item = ?1 ORDER BY time"},
        {m_insertItem, "INSERT INTO items (kind, number, name, x_element, y_element, z_element, "
                       "value_element) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"},
        {m_insertElement,
         "INSERT INTO elements (item, idx, name, array_length) VALUES (?1, ?2, ?3, ?4)"},
        {m_putBlock, "INSERT OR REPLACE INTO blocks (item, time, status, origin_kind, "
                     "origin_number, data) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"},
        {m_updateBlock, "UPDATE blocks SET status = ?3, data = ?4 WHERE item = ?1 AND time = ?2"},
        {m_updateStatus, "UPDATE blocks SET status = ?3 WHERE item = ?1 AND time = ?2"},
        {m_removeBlock, "DELETE FROM blocks WHERE item = ?1 AND time = ?2"},
        {m_putComputation,
         "INSERT OR REPLACE INTO computations (computation, device) VALUES (?1, ?2)"},
        {m_putParameter, "INSERT OR REPLACE INTO parameters (idx, text) VALUES (?1, ?2)"},
        {m_removeBlocks, "DELETE FROM blocks WHERE item = ?1"},
    };
    std::string rows = "INSERT OR REPLACE INTO blocks (item, time, status, origin_kind, "
                       "origin_number, data) VALUES (?1, ?2, ?3, NULL, NULL, ?4)";
    for (std::size_t i = 1; i < PUT_BLOCK_ROWS; ++i)
        rows += ", (?1, ?" + std::to_string(3 * i + 2) + ", ?" + std::to_string(3 * i + 3) +
                ", NULL, NULL, ?" + std::to_string(3 * i + 4) + ")";
    // A run of held-back updates: one pass over the blocks from its first time to its last,
    // the functions (of this connection only) giving each held block its status and values.
    const int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
    if (sqlite3_create_function(m_db, "held_take", 1, flags, this, &SqliteStore::HeldTake, nullptr,
                                nullptr) != SQLITE_OK ||
        sqlite3_create_function(m_db, "held_status", 0, flags, this, &SqliteStore::HeldStatus,
                                nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function(m_db, "held_data", 1, flags, this, &SqliteStore::HeldData, nullptr,
                                nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    if (!m_putBlockRows.Prepare(m_db, rows.c_str()) ||
        !m_updateRun.Prepare(m_db, "UPDATE blocks SET status = held_status(), data = "
                                   "held_data(data) WHERE item = ?1 AND time >= ?2 AND "
                                   "time <= ?3 AND held_take(time)")) {
        error =
            "it is damaged or not a survey data file (" + std::string(sqlite3_errmsg(m_db)) + ")";
        return false;
    }
    for (const Entry& e : entries) {
        if (!e.statement.Prepare(m_db, e.sql)) {
            error = "it is damaged or not a survey data file (" +
                    std::string(sqlite3_errmsg(m_db)) + ")";
            return false;
        }
    }
    return true;
}

bool SqliteStore::Exec(const char* sql) {
    // Only for fixed text of this program: sqlite3_exec prepares and runs each statement.
    char* message = nullptr;
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        m_error = Describe(m_db, rc, message);
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool SqliteStore::Fail(int rc) {
    m_error = Describe(m_db, rc);
    int primary = rc & 0xFF;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        m_damaged = true;
    if (m_inTransaction && sqlite3_get_autocommit(m_db)) {
        m_inTransaction = false;
        m_upgrading = false;
        m_lostTransaction = true;
        m_held = HeldUpdates();
    }
    return false;
}

bool SqliteStore::DropTransaction() {
    // The held-back updates were taken as written, so the transaction is incomplete without
    // them: it goes whole, and the caller reads the file afresh. m_error keeps the reason.
    m_held = HeldUpdates();
    m_upgrading = false;
    if (m_inTransaction) {
        m_rollback.Run();
        m_inTransaction = !sqlite3_get_autocommit(m_db);
        m_lostTransaction = true;
    }
    return false;
}

bool SqliteStore::Begin() {
    if (m_inTransaction)
        return true;
    if (m_readOnly) {
        m_error = "it is open for reading only";
        return false;
    }
    int rc = m_begin.Run();
    if (rc != SQLITE_DONE)
        return Fail(rc);
    m_inTransaction = true;
    if (!Upgrade()) {
        DropTransaction();
        m_lostTransaction = false;
        return false;
    }
    return true;
}

bool SqliteStore::BeginWrite() {
    return RunHeldUpdates() && Begin();
}

bool SqliteStore::Commit() {
    if (!m_inTransaction)
        return true;
    if (!RunHeldUpdates())
        return false;
    int rc = m_commit.Run();
    if (rc != SQLITE_DONE)
        return Fail(rc);
    m_inTransaction = false;
    if (m_upgrading)
        m_version = SCHEMA_VERSION;
    m_upgrading = false;
    return true;
}

bool SqliteStore::Rollback() {
    m_held = HeldUpdates();
    m_upgrading = false;
    if (!m_inTransaction)
        return true;
    int rc = m_rollback.Run();
    m_inTransaction = !sqlite3_get_autocommit(m_db);
    return rc == SQLITE_DONE || Fail(rc);
}

bool SqliteStore::TakeLostTransaction() {
    bool lost = m_lostTransaction;
    m_lostTransaction = false;
    return lost;
}

bool SqliteStore::ReadCatalogue(Catalogue& catalogue) {
    catalogue = Catalogue();
    if (!RunHeldUpdates())
        return false;
    std::map<std::int64_t, std::size_t> byKey;
    std::map<std::int64_t, std::vector<std::int64_t>> elementIndices;
    int rc = SQLITE_ROW;
    auto failRead = [&](SqliteStatement& s, int code) {
        s.Reset();
        return Fail(code);
    };
    while ((rc = m_selectItems.Step()) == SQLITE_ROW) {
        StoredItem item;
        item.key = m_selectItems.ColumnInt(0);
        std::int64_t kind = m_selectItems.ColumnInt(1);
        if (kind < 1 || kind > 3)
            return failRead(m_selectItems, SQLITE_CORRUPT);
        item.id = CDataId(static_cast<CDataId::Kind>(m_selectItems.ColumnInt(1)),
                          static_cast<int>(m_selectItems.ColumnInt(2)));
        item.name = CString(m_selectItems.ColumnText(3));
        for (int c = 4; c < 8; ++c)
            elementIndices[item.key].push_back(
                m_selectItems.IsNull(c) ? -1 : m_selectItems.ColumnInt(c));
        byKey[item.key] = catalogue.items.size();
        catalogue.items.push_back(std::move(item));
    }
    m_selectItems.Reset();
    if (rc != SQLITE_DONE)
        return Fail(rc);

    while ((rc = m_selectElements.Step()) == SQLITE_ROW) {
        auto it = byKey.find(m_selectElements.ColumnInt(0));
        std::int64_t length = m_selectElements.ColumnInt(3);
        if (it == byKey.end() || length < 0 || length > 65535 ||
            m_selectElements.ColumnInt(1) != catalogue.items[it->second].schema.GetElementCount())
            return failRead(m_selectElements, SQLITE_CORRUPT);
        catalogue.items[it->second].schema.AddElement(CString(m_selectElements.ColumnText(2)),
                                                      static_cast<unsigned short>(length));
    }
    m_selectElements.Reset();
    if (rc != SQLITE_DONE)
        return Fail(rc);

    for (StoredItem& item : catalogue.items) {
        const std::vector<std::int64_t>& e = elementIndices[item.key];
        std::int64_t count = item.schema.GetElementCount();
        for (std::int64_t index : e)
            if (index < -1 || index >= count)
                return Fail(SQLITE_CORRUPT);
        if (count == 0 || (e[0] < 0) != (e[1] < 0))
            return Fail(SQLITE_CORRUPT);
        auto element = [](std::int64_t index) {
            return index < 0 ? ItemSchema::NO_ELEMENT : static_cast<unsigned short>(index);
        };
        if (e[0] >= 0)
            item.schema.SetPositionElements(element(e[0]), element(e[1]), element(e[2]));
        item.schema.SetValueElement(element(e[3]));
    }

    while ((rc = m_selectComputations.Step()) == SQLITE_ROW)
        catalogue.computations.emplace_back(m_selectComputations.ColumnInt(0),
                                            m_selectComputations.ColumnInt(1));
    m_selectComputations.Reset();
    if (rc != SQLITE_DONE)
        return Fail(rc);

    while ((rc = m_selectParameters.Step()) == SQLITE_ROW)
        catalogue.parameters[static_cast<int>(m_selectParameters.ColumnInt(0))] =
            CString(m_selectParameters.ColumnText(1));
    m_selectParameters.Reset();
    if (rc != SQLITE_DONE)
        return Fail(rc);
    return true;
}

bool SqliteStore::LoadBlocks(std::int64_t key, std::size_t slots, bool withOrigins,
                             BlockSeries& series) {
    if (!RunHeldUpdates())
        return false;
    // Only a data source's blocks name an origin; other items skip reading the two columns.
    SqliteStatement& select = withOrigins ? m_selectSourceBlocks : m_selectBlocks;
    m_scratch.resize(slots);
    select.BindInt(1, key);
    int rc = SQLITE_ROW;
    while ((rc = select.Step()) == SQLITE_ROW) {
        std::size_t size = 0;
        const void* data = select.ColumnBlob(2, size);
        if (size != slots * sizeof(double)) {
            char time[32];
            std::snprintf(time, sizeof time, "%.17g", select.ColumnDouble(0));
            select.Reset();
            m_error = "it is damaged (its block at time " + std::string(time) + " holds " +
                      std::to_string(size) + (size == 1 ? " byte" : " bytes") +
                      " of values where the item has " + std::to_string(slots * sizeof(double)) +
                      ")";
            m_damaged = true;
            return false;
        }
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

bool SqliteStore::InsertItem(const CDataId& id, const CString& name, const ItemSchema& schema,
                             std::int64_t& key) {
    if (!BeginWrite())
        return false;
    auto bindElement = [](SqliteStatement& s, int index, unsigned short element) {
        if (element == ItemSchema::NO_ELEMENT)
            s.BindNull(index);
        else
            s.BindInt(index, element);
    };
    m_insertItem.BindInt(1, static_cast<int>(id.GetKind()));
    m_insertItem.BindInt(2, id.GetNumber());
    m_insertItem.BindText(3, name.str());
    bindElement(m_insertItem, 4, schema.GetX());
    bindElement(m_insertItem, 5, schema.GetY());
    bindElement(m_insertItem, 6, schema.GetZ());
    bindElement(m_insertItem, 7, schema.GetValueElement());
    int rc = m_insertItem.Run();
    if (rc != SQLITE_DONE)
        return Fail(rc);
    key = sqlite3_last_insert_rowid(m_db);
    for (unsigned short i = 0; i < schema.GetElementCount(); ++i) {
        m_insertElement.BindInt(1, key);
        m_insertElement.BindInt(2, i);
        m_insertElement.BindText(3, schema.GetElement(i).name.str());
        m_insertElement.BindInt(4, schema.GetElement(i).arrayLength);
        rc = m_insertElement.Run();
        if (rc != SQLITE_DONE)
            return Fail(rc);
    }
    return true;
}

namespace {
// Binds block values as little-endian doubles; `scratch` holds them while the statement runs.
void BindValues(SqliteStatement& s, int index, const double* values, std::size_t count,
                std::vector<double>& scratch) {
    if (IsLittleEndian()) {
        s.BindBlob(index, values, count * sizeof(double));
        return;
    }
    scratch.resize(count);
    CopyDoubles(values, scratch.data(), count);
    s.BindBlob(index, scratch.data(), count * sizeof(double));
}
} // namespace

bool SqliteStore::PutBlock(std::int64_t key, double time, std::uint16_t status,
                           const double* values, std::size_t count, const CDataId& origin) {
    if (!BeginWrite())
        return false;
    m_putBlock.BindInt(1, key);
    m_putBlock.BindDouble(2, time);
    m_putBlock.BindInt(3, status);
    if (origin.IsValid()) {
        m_putBlock.BindInt(4, static_cast<int>(origin.GetKind()));
        m_putBlock.BindInt(5, origin.GetNumber());
    } else {
        m_putBlock.BindNull(4);
        m_putBlock.BindNull(5);
    }
    BindValues(m_putBlock, 6, values, count, m_scratch);
    int rc = m_putBlock.Run();
    return rc == SQLITE_DONE || Fail(rc);
}

bool SqliteStore::PutBlocks(std::int64_t key, std::size_t count, const double* times,
                            const std::uint16_t* statuses, const double* values,
                            std::size_t slots) {
    if (!BeginWrite())
        return false;
    const std::size_t bytes = slots * sizeof(double);
    std::size_t i = 0;
    for (; i + PUT_BLOCK_ROWS <= count; i += PUT_BLOCK_ROWS) {
        const double* rowValues = values + i * slots;
        if (!IsLittleEndian()) {
            m_scratch.resize(PUT_BLOCK_ROWS * slots);
            CopyDoubles(rowValues, m_scratch.data(), PUT_BLOCK_ROWS * slots);
            rowValues = m_scratch.data();
        }
        m_putBlockRows.BindInt(1, key);
        for (std::size_t r = 0; r < PUT_BLOCK_ROWS; ++r) {
            const int at = static_cast<int>(3 * r + 2);
            m_putBlockRows.BindDouble(at, times[i + r]);
            m_putBlockRows.BindInt(at + 1, statuses[i + r]);
            m_putBlockRows.BindBlob(at + 2, rowValues + r * slots, bytes);
        }
        int rc = m_putBlockRows.Run();
        if (rc != SQLITE_DONE)
            return Fail(rc);
    }
    for (; i < count; ++i)
        if (!PutBlock(key, times[i], statuses[i], values + i * slots, slots, CDataId()))
            return false;
    return true;
}

bool SqliteStore::UpdateBlock(std::int64_t key, double time, std::uint16_t status,
                              const double* values, std::size_t count) {
    return HoldUpdate(key, time, status, values, count);
}

bool SqliteStore::UpdateStatus(std::int64_t key, double time, std::uint16_t status) {
    return HoldUpdate(key, time, status, nullptr, 0);
}

bool SqliteStore::RemoveBlock(std::int64_t key, double time) {
    if (!BeginWrite())
        return false;
    m_removeBlock.BindInt(1, key);
    m_removeBlock.BindDouble(2, time);
    int rc = m_removeBlock.Run();
    return rc == SQLITE_DONE || Fail(rc);
}

bool SqliteStore::HoldUpdate(std::int64_t key, double time, std::uint16_t status,
                             const double* values, std::size_t count) {
    HeldUpdates& h = m_held;
    const bool withValues = values != nullptr;
    // A run holds one item's updates of one kind at rising times, so that no block comes twice
    // in one statement and the number of rows changed tells whether every block was there.
    if (!h.times.empty() &&
        (h.key != key || h.withValues != withValues || h.slots != count ||
         !(time > h.times.back())) &&
        !RunHeldUpdates())
        return false;
    if (h.times.empty()) {
        if (!Begin())
            return false;
        h.key = key;
        h.withValues = withValues;
        h.slots = count;
    }
    h.times.push_back(time);
    h.statuses.push_back(status);
    if (withValues) {
        h.values.resize(h.values.size() + count);
        CopyDoubles(values, h.values.data() + h.values.size() - count, count);
    }
    return h.times.size() < HELD_ROWS || RunHeldUpdates();
}

bool SqliteStore::RunHeldUpdates() {
    HeldUpdates& h = m_held;
    const std::size_t n = h.times.size();
    if (n == 0)
        return true;
    bool done = false;
    if (n >= RUN_ROWS) {
        // One pass over the run's time range. Where other blocks lie between the held ones,
        // the pass stops early (its changes undone) and the blocks are updated one by one.
        m_runCursor = 0;
        m_runVisited = 0;
        m_runTooSparse = false;
        m_updateRun.BindInt(1, h.key);
        m_updateRun.BindDouble(2, h.times.front());
        m_updateRun.BindDouble(3, h.times.back());
        int rc = m_updateRun.Run();
        if (rc == SQLITE_DONE) {
            if (sqlite3_changes(m_db) != static_cast<int>(n)) {
                m_error = "a block to change is missing in the file";
                return DropTransaction();
            }
            done = true;
        } else if (!m_runTooSparse || sqlite3_get_autocommit(m_db)) {
            Fail(rc);
            return DropTransaction();
        }
    }
    const std::size_t bytes = h.slots * sizeof(double);
    SqliteStatement& one = h.withValues ? m_updateBlock : m_updateStatus;
    for (std::size_t r = 0; !done && r < n; ++r) {
        one.BindInt(1, h.key);
        one.BindDouble(2, h.times[r]);
        one.BindInt(3, h.statuses[r]);
        if (h.withValues)
            one.BindBlob(4, h.values.data() + r * h.slots, bytes);
        if (!RunUpdate(one, 1))
            return DropTransaction();
    }
    h.times.clear();
    h.statuses.clear();
    h.values.clear();
    return true;
}

void SqliteStore::HeldTake(sqlite3_context* context, int, sqlite3_value** args) {
    // Called for each block of the run's range in time order: moves the cursor to the held
    // update of the block's time, if there is one.
    SqliteStore& store = *static_cast<SqliteStore*>(sqlite3_user_data(context));
    const HeldUpdates& h = store.m_held;
    if (++store.m_runVisited > 2 * h.times.size()) {
        store.m_runTooSparse = true;
        sqlite3_result_error(context, "the held updates are too sparse for one pass", -1);
        return;
    }
    const double time = sqlite3_value_double(args[0]);
    std::size_t& at = store.m_runCursor;
    while (at < h.times.size() && h.times[at] < time)
        ++at;
    sqlite3_result_int(context, at < h.times.size() && h.times[at] == time);
}

void SqliteStore::HeldStatus(sqlite3_context* context, int, sqlite3_value**) {
    const SqliteStore& store = *static_cast<SqliteStore*>(sqlite3_user_data(context));
    sqlite3_result_int(context, store.m_held.statuses[store.m_runCursor]);
}

void SqliteStore::HeldData(sqlite3_context* context, int, sqlite3_value** args) {
    // The held values, or the block's own for a run of status updates.
    const SqliteStore& store = *static_cast<SqliteStore*>(sqlite3_user_data(context));
    const HeldUpdates& h = store.m_held;
    if (!h.withValues) {
        sqlite3_result_value(context, args[0]);
        return;
    }
    sqlite3_result_blob(context, h.values.data() + store.m_runCursor * h.slots,
                        static_cast<int>(h.slots * sizeof(double)), SQLITE_STATIC);
}

bool SqliteStore::RunUpdate(SqliteStatement& update, std::size_t rows) {
    int rc = update.Run();
    if (rc != SQLITE_DONE)
        return Fail(rc);
    if (sqlite3_changes(m_db) != static_cast<int>(rows)) {
        // A block the copy in memory holds is not in the file: someone else changed it.
        m_error = "a block to change is missing in the file";
        return false;
    }
    return true;
}

bool SqliteStore::PutComputation(std::int64_t computation, std::int64_t device) {
    if (!BeginWrite())
        return false;
    m_putComputation.BindInt(1, computation);
    m_putComputation.BindInt(2, device);
    int rc = m_putComputation.Run();
    return rc == SQLITE_DONE || Fail(rc);
}

bool SqliteStore::RemoveBlocks(std::int64_t key) {
    if (!BeginWrite())
        return false;
    m_removeBlocks.BindInt(1, key);
    int rc = m_removeBlocks.Run();
    return rc == SQLITE_DONE || Fail(rc);
}

bool SqliteStore::PutParameter(int index, const CString& text) {
    if (!BeginWrite())
        return false;
    m_putParameter.BindInt(1, index);
    m_putParameter.BindText(2, text.str());
    int rc = m_putParameter.Run();
    return rc == SQLITE_DONE || Fail(rc);
}

} // namespace DAX
