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

// The tables of the catalogue, the same in every version; docs/file-format.md describes them.
// Element indices of items are NULL where the item has no such element.
const char* const kCatalogueSql = R"sql(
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
    // A new file closed without a commit of data is left in the mode every survey file has.
    if (m_db && !m_inTransaction)
        TurnOnLog();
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
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            ::unlink((path + suffix).c_str());
        return nullptr;
    };
    if (!store->m_lock.Acquire(path, error))
        return fail(error);
    int rc = sqlite3_open_v2(path.c_str(), &store->m_db, kOpenFlags, nullptr);
    if (rc != SQLITE_OK)
        return fail(Describe(store->m_db, rc));
    // Pages of 8 KiB: a chunk's row of 512 blocks of one value (9 KiB) lies in its leaf page and
    // one overflow page, where pages of 4 KiB take three overflow pages and leave a third of the
    // last one empty; a commit writes fewer, fuller pages. The page size and the journal mode
    // must be set outside a transaction; the schema and its version numbers then come in one,
    // so that a file is either complete or not a survey data file.
    const std::string stamp = "PRAGMA application_id = " + std::to_string(APPLICATION_ID) +
                              "; PRAGMA user_version = " + std::to_string(SCHEMA_VERSION);
    // A new file is written with a rollback journal until its first commit of data (an
    // import's): SQLite journals only the pages a file had when the transaction began, so the
    // blocks go straight into the file, once, where the write-ahead log would hold them and then
    // copy them in. The commit that ends that first transaction turns the log on (Commit).
    if (!store->Exec("PRAGMA page_size = 8192") || !store->Exec("PRAGMA journal_mode = DELETE") ||
        !store->Exec("BEGIN IMMEDIATE") || !store->Exec(kCatalogueSql) ||
        !store->MakeChunkTable() || !store->MakeLogTables(0) || !store->Exec(stamp.c_str()) ||
        !store->Exec("COMMIT"))
        return fail(store->m_error);
    store->m_walPending = true;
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
    // A rollback journal left by a program that stopped in the first transaction of a new file
    // holds what puts the file back; only an editor can play it back.
    if (!edited && FileSize(path + "-journal") > 0) {
        error = "it was left half written by a program that stopped while writing it (opening it "
                "for editing puts it back as it was)";
        return nullptr;
    }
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
    return store;
}

bool SqliteStore::Configure(std::string& error) {
    // WAL lets other programs read while the file is open here; FULL syncs the log at every
    // commit, so that a committed edit survives a power cut. The page cache is SQLite's small
    // one outside a transaction (see CacheForWriting).
    sqlite3_busy_timeout(m_db, 2000);
    if ((!m_walPending && !Exec("PRAGMA journal_mode = WAL")) ||
        !Exec("PRAGMA synchronous = FULL")) {
        error = m_error;
        return false;
    }
    return true;
}

bool SqliteStore::Upgrade() {
    if (m_version >= SCHEMA_VERSION || m_upgrading)
        return true;
    // In the transaction of the first change, so that a transaction rolled back (a dry run)
    // leaves the older file as it was: version 1 to 2 adds the tables of the edit log, 2 to 3
    // moves the blocks into chunks (and the edit log's tables to their form of version 3).
    const std::string stamp = "PRAGMA user_version = " + std::to_string(SCHEMA_VERSION);
    if (!MakeLogTables(m_version) || !ConvertBlocks() || !Exec(stamp.c_str())) {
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
    };
    for (const Entry& e : entries) {
        if (!e.statement.Prepare(m_db, e.sql)) {
            error = "it is damaged or not a survey data file (" +
                    std::string(sqlite3_errmsg(m_db)) + ")";
            return false;
        }
    }
    // The blocks: the chunks of version 3, or table blocks of an older file, read as it is
    // until its first change converts it.
    bool prepared = m_version >= 3
                        ? PrepareChunkStatements(false)
                        : m_selectBlocks.Prepare(m_db, "SELECT time, status, data FROM blocks "
                                                       "WHERE item = ?1 ORDER BY time") &&
                              m_selectSourceBlocks.Prepare(
                                  m_db, "SELECT time, status, data, origin_kind, origin_number "
                                        "FROM blocks WHERE item = ?1 ORDER BY time");
    if (!prepared) {
        error =
            "it is damaged or not a survey data file (" + std::string(sqlite3_errmsg(m_db)) + ")";
        return false;
    }
    return true;
}

bool SqliteStore::PrepareWrites() {
    // At the first transaction: a file only read needs none of them. The reads prepared at the
    // open found the tables and columns they write.
    if (m_writesPrepared)
        return true;
    struct Entry {
        SqliteStatement& statement;
        const char* sql;
    };
    const Entry entries[] = {
        {m_insertItem, "INSERT INTO items (kind, number, name, x_element, y_element, z_element, "
                       "value_element) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"},
        {m_insertElement,
         "INSERT INTO elements (item, idx, name, array_length) VALUES (?1, ?2, ?3, ?4)"},
        {m_putComputation,
         "INSERT OR REPLACE INTO computations (computation, device) VALUES (?1, ?2)"},
        {m_putParameter, "INSERT OR REPLACE INTO parameters (idx, text) VALUES (?1, ?2)"},
    };
    for (const Entry& e : entries) {
        if (!e.statement.Prepare(m_db, e.sql)) {
            m_error = "it is damaged or not a survey data file (" +
                      std::string(sqlite3_errmsg(m_db)) + ")";
            return false;
        }
    }
    // An older file gets table chunks from its conversion, which prepares the writes of it.
    if (m_version >= 3 && !PrepareChunkStatements(true)) {
        m_error =
            "it is damaged or not a survey data file (" + std::string(sqlite3_errmsg(m_db)) + ")";
        return false;
    }
    m_writesPrepared = true;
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
        DropHeld();
        m_kept.clear();
    }
    return false;
}

bool SqliteStore::DropTransaction() {
    // The held chunks were taken as written, so the transaction is incomplete without them: it
    // goes whole, and the caller reads the file afresh. m_error keeps the reason.
    DropHeld();
    m_kept.clear();
    m_upgrading = false;
    if (m_inTransaction) {
        m_rollback.Run();
        m_inTransaction = !sqlite3_get_autocommit(m_db);
        m_lostTransaction = true;
    }
    if (!m_inTransaction)
        CacheForWriting(false);
    return false;
}

bool SqliteStore::Begin() {
    if (m_inTransaction)
        return true;
    if (m_readOnly) {
        m_error = "it is open for reading only";
        return false;
    }
    if (!PrepareWrites())
        return false;
    int rc = m_begin.Run();
    if (rc != SQLITE_DONE)
        return Fail(rc);
    m_inTransaction = true;
    CacheForWriting(true);
    if (!Upgrade()) {
        DropTransaction();
        m_lostTransaction = false;
        return false;
    }
    return true;
}

void SqliteStore::CacheForWriting(bool writing) {
    // A page cache of up to 64 MiB keeps the pages of a large transaction (an import) in memory
    // until its commit instead of spilling them to the log half-way. Reads go through SQLite's
    // small cache, whose pages are used again and again: a large one would take fresh memory
    // for every page of an item read.
    Exec(writing ? "PRAGMA cache_size = -65536" : "PRAGMA cache_size = -2000");
}

bool SqliteStore::BeginWrite() {
    // The held chunks wait: the other tables' rows do not depend on them.
    return Begin();
}

bool SqliteStore::Commit() {
    if (!m_inTransaction)
        return true;
    if (!RunHeldUpdates())
        return false;
    EndChunkCursor();
    int rc = m_commit.Run();
    if (rc != SQLITE_DONE)
        return Fail(rc);
    // The next transaction reads the chunks afresh, and takes none from the series in memory:
    // another program may change the file between two edits.
    DropHeld();
    m_kept.clear();
    m_inTransaction = false;
    const bool converted = m_upgrading && m_version < 3;
    if (m_upgrading)
        m_version = SCHEMA_VERSION;
    m_upgrading = false;
    if (converted)
        GiveBackFreePages();
    CacheForWriting(false);
    // A new file's first data is in: from now on the write-ahead log lets others read while
    // this program edits. Where the switch fails the file stays sound with its rollback
    // journal, and the close tries again.
    TurnOnLog();
    return true;
}

void SqliteStore::GiveBackFreePages() {
    // The conversion to chunks, committed, left the pages of table blocks free: about as many
    // as the chunks take. VACUUM writes the file anew without them, as a transaction of its
    // own: a crash or a failure (a full disk, no room for its temporary copy) leaves the file
    // as committed, free pages and all, which is no fault. This program holds the editing
    // lock, so no other program changes the file meanwhile; readers keep reading the commit
    // they began with. The log, which then holds the whole file, is cut back at once.
    const std::string error = m_error;
    if (Exec("VACUUM"))
        Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    m_error = error;
}

void SqliteStore::TurnOnLog() {
    if (m_walPending && Exec("PRAGMA journal_mode = WAL"))
        m_walPending = false;
}

bool SqliteStore::Rollback() {
    // The caller's series may hold changes the file no longer has.
    DropHeld();
    m_kept.clear();
    m_upgrading = false;
    if (!m_inTransaction)
        return true;
    int rc = m_rollback.Run();
    m_inTransaction = !sqlite3_get_autocommit(m_db);
    if (!m_inTransaction)
        CacheForWriting(false);
    return rc == SQLITE_DONE || Fail(rc);
}

bool SqliteStore::TakeLostTransaction() {
    bool lost = m_lostTransaction;
    m_lostTransaction = false;
    return lost;
}

bool SqliteStore::ReadCatalogue(Catalogue& catalogue) {
    catalogue = Catalogue();
    m_kept.clear();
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

bool SqliteStore::PutComputation(std::int64_t computation, std::int64_t device) {
    if (!BeginWrite())
        return false;
    m_putComputation.BindInt(1, computation);
    m_putComputation.BindInt(2, device);
    int rc = m_putComputation.Run();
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
