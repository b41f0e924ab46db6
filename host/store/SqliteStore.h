#pragma once

#include "host/BlockSeries.h"
#include "host/CDataId.h"
#include "host/CString.h"
#include "host/EditLogRecord.h"
#include "host/ItemSchema.h"
#include "host/store/FileLock.h"
#include "host/store/SqliteStatement.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace DAX {

// A survey data file on disk: an SQLite database in WAL mode with the schema written out in
// docs/file-format.md. The store reads the catalogue (items, computations, parameter blocks) and
// an item's blocks, and writes every change inside one open transaction, which the file access
// commits at the end of an edit. A crash before the commit leaves the file as it was at the
// last commit.
//
// Every statement is prepared once with bound parameters; no name or text of a file reaches SQL
// as text. Messages (GetLastError, and the `error` of Create and Open) give the reason only;
// the callers name the file.
class SqliteStore {
public:
    // The schema version this program writes and reads, kept in PRAGMA user_version.
    // Version 2 added the edit log (tables edit_log and edit_images); a file of version 1 is
    // brought to it in the transaction of its first change, never when it is only read.
    static constexpr int SCHEMA_VERSION = 3;
    // PRAGMA application_id of survey data files: "TAVS".
    static constexpr std::int32_t APPLICATION_ID = 0x54415653;

    // One item of the catalogue: its row key in table items, identifier, name and schema.
    struct StoredItem {
        std::int64_t key = 0;
        CDataId id;
        CString name;
        ItemSchema schema;
    };
    struct Catalogue {
        std::vector<StoredItem> items;
        std::vector<std::pair<std::int64_t, std::int64_t>>
            computations; // keys: computation, device
        std::map<int, CString> parameters;
    };

    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;
    // Closes the connection; changes not committed are lost, so the file is as it was at the
    // last commit.
    ~SqliteStore();

    // Makes a new, empty survey data file at `path`, which must not exist. Null with `error`
    // set when it cannot; a file half made is removed again.
    static std::unique_ptr<SqliteStore> Create(const std::string& path, std::string& error);
    // Opens the survey data file at `path` for editing. Null with `error` set when the file is
    // missing, not a survey data file, truncated or damaged, of a newer schema version,
    // read-only, or open for editing in another program. Nothing is written to a file refused.
    static std::unique_ptr<SqliteStore> Open(const std::string& path, std::string& error);
    // Opens the survey data file at `path` for reading only: no write permission is needed, on
    // the file or its folder, and none is used. While another program edits the file, the store
    // reads the commits in its write-ahead log; otherwise it reads the file alone and makes no
    // files beside it, holding a shared lock that keeps editors out until it is closed. Every
    // read comes from one read transaction: the file as it was committed at the open. Changes
    // fail ("open for reading only"). Null with `error` set as for Open, except read-only files
    // and folders; also when this program has the file open already.
    static std::unique_ptr<SqliteStore> OpenForReading(const std::string& path, std::string& error);

    bool ReadCatalogue(Catalogue& catalogue);
    // Reads every block of the item with key `key` into `series`, in time order, with the
    // blocks' origins when `withOrigins` (a data source).
    bool LoadBlocks(std::int64_t key, std::size_t slots, bool withOrigins, BlockSeries& series);

    // Writes; each opens the transaction when none is open.
    bool InsertItem(const CDataId& id, const CString& name, const ItemSchema& schema,
                    std::int64_t& key);
    // Adds a block, or replaces the one at the same time. `origin`: the computation a data
    // source's block comes from, or an invalid id.
    bool PutBlock(std::int64_t key, double time, std::uint16_t status, const double* values,
                  std::size_t count, const CDataId& origin);
    // Adds `count` blocks without origins, as PutBlock one after the other would, many rows to
    // a statement: the fast path of a bulk load. `values` holds `slots` doubles per block.
    bool PutBlocks(std::int64_t key, std::size_t count, const double* times,
                   const std::uint16_t* statuses, const double* values, std::size_t slots);
    // Changes the status and values, or the status only, of a block in the file. Runs of
    // updates of one item in rising time order are held back and run in one pass over the
    // blocks, at the latest before the next other operation or the commit; where a held-back
    // update fails then, the open transaction is rolled back (TakeLostTransaction tells).
    bool UpdateBlock(std::int64_t key, double time, std::uint16_t status, const double* values,
                     std::size_t count);
    bool UpdateStatus(std::int64_t key, double time, std::uint16_t status);
    // Removes the block at `time`; true also when there is none.
    bool RemoveBlock(std::int64_t key, double time);
    bool PutComputation(std::int64_t computation, std::int64_t device);
    // Removes every block of the item with key `key`.
    bool RemoveBlocks(std::int64_t key);
    bool PutParameter(int index, const CString& text);

    // The edit log (host/store/SqliteLog.cpp). Writes open the transaction as the others do. A
    // file of version 1 read without upgrading has no log: it reads as empty.
    bool InsertLogEntry(EditLogRecord& entry);
    bool InsertLogImage(std::int64_t entry, std::int64_t key, double time, bool present, bool added,
                        std::uint16_t status, const double* values, std::size_t count);
    // The images of an entry at once, `keys` the item key of each, many rows to a statement.
    bool InsertLogImages(std::int64_t entry, const std::vector<BlockImage>& images,
                         const std::vector<std::int64_t>& keys);
    bool ReadLogEntries(bool historyOnly, std::vector<EditLogRecord>& entries);
    // Calls `visit` with each image of the entry: the item's key, the time, whether the block
    // is present, whether its edit added it, its status and its values (`count` doubles).
    using ImageVisitor =
        std::function<bool(std::int64_t key, double time, bool present, bool added,
                           std::uint16_t status, const double* values, std::size_t count)>;
    bool ReadLogImages(std::int64_t entry, const ImageVisitor& visit);
    bool DeleteLogImages(std::int64_t entry);
    bool SetLogState(std::int64_t entry, int state);
    // The schema version of the file as committed.
    int SchemaVersion() const { return m_version; }
    // Whether the file has the edit log's tables (committed, or made by the open transaction).
    bool HasLog() const { return m_version >= 2 || m_upgrading; }

    bool InTransaction() const { return m_inTransaction; }
    // Commits the open transaction (true when none is open).
    bool Commit();
    // Drops the open transaction's changes from the file.
    bool Rollback();
    // True once after a failure made SQLite drop the open transaction by itself; the caller's
    // copy of the data then no longer matches the file.
    bool TakeLostTransaction();

    // The reason the last operation failed.
    const std::string& GetLastError() const { return m_error; }
    // True once SQLite has found the file damaged.
    bool IsDamaged() const { return m_damaged; }
    // True for a store opened with OpenForReading.
    bool IsReadOnly() const { return m_readOnly; }

private:
    // Rows written by one statement of InsertLogImages.
    static constexpr std::size_t LOG_IMAGE_ROWS = 64;
    // Rows written by one statement of PutBlocks.
    static constexpr std::size_t PUT_BLOCK_ROWS = 64;
    // Updates held back at most, and the fewest run in one pass over their time range.
    static constexpr std::size_t HELD_ROWS = 65536;
    static constexpr std::size_t RUN_ROWS = 16;

    // Updates of one item not yet run: times rising, values (when `withValues`) `slots` to a
    // row, already in the file's byte order.
    struct HeldUpdates {
        std::int64_t key = 0;
        bool withValues = false;
        std::size_t slots = 0;
        std::vector<double> times;
        std::vector<std::uint16_t> statuses;
        std::vector<double> values;
    };

    SqliteStore() = default;

    bool Configure(std::string& error);
    // Brings a file of version 1 to the current version in the open transaction.
    bool Upgrade();
    // Brings the edit log's tables of a file of schema version `fromVersion` (0: a new file) to
    // the current version, in the open transaction (host/store/SqliteLog.cpp).
    bool MakeLogTables(int fromVersion);
    // Prepares the statements of the edit log on their first use.
    bool PrepareLog();
    bool PrepareStatements(std::string& error);
    bool Begin();
    // Runs the held-back updates, then opens the transaction when none is open.
    bool BeginWrite();
    bool HoldUpdate(std::int64_t key, double time, std::uint16_t status, const double* values,
                    std::size_t count);
    // Runs the held-back updates; on failure rolls the transaction back.
    bool RunHeldUpdates();
    bool DropTransaction();
    // The SQL functions of m_updateRun over m_held.
    static void HeldTake(sqlite3_context* context, int count, sqlite3_value** args);
    static void HeldStatus(sqlite3_context* context, int count, sqlite3_value** args);
    static void HeldData(sqlite3_context* context, int count, sqlite3_value** args);
    // Records the failure `rc` of the last step, noticing a transaction SQLite dropped.
    bool Fail(int rc);
    bool Exec(const char* sql);
    // Runs an UPDATE of blocks; false unless it changed exactly `rows` rows.
    bool RunUpdate(SqliteStatement& update, std::size_t rows);

    FileLock m_lock;
    sqlite3* m_db = nullptr;
    bool m_inTransaction = false;
    bool m_lostTransaction = false;
    bool m_damaged = false;
    bool m_readOnly = false;
    std::string m_error;
    std::vector<double> m_scratch;
    HeldUpdates m_held;
    std::size_t m_runCursor = 0;  // the held update of the block m_updateRun is at
    std::size_t m_runVisited = 0; // blocks m_updateRun has looked at
    bool m_runTooSparse = false;
    int m_version = SCHEMA_VERSION;
    bool m_upgrading = false; // the open transaction brings the file to SCHEMA_VERSION
    bool m_logPrepared = false;

    SqliteStatement m_begin;
    SqliteStatement m_commit;
    SqliteStatement m_rollback;
    SqliteStatement m_selectItems;
    SqliteStatement m_selectElements;
    SqliteStatement m_selectComputations;
    SqliteStatement m_selectParameters;
    SqliteStatement m_selectBlocks;
    SqliteStatement m_selectSourceBlocks;
    SqliteStatement m_insertItem;
    SqliteStatement m_insertElement;
    SqliteStatement m_putBlock;
    SqliteStatement m_putBlockRows; // PUT_BLOCK_ROWS rows of m_putBlock in one statement
    SqliteStatement m_updateBlock;
    SqliteStatement m_updateStatus;
    SqliteStatement m_updateRun; // the held updates in one pass
    SqliteStatement m_removeBlock;
    SqliteStatement m_putComputation;
    SqliteStatement m_removeBlocks;
    SqliteStatement m_putParameter;
    SqliteStatement m_insertLog;
    SqliteStatement m_insertImage;
    SqliteStatement m_insertImageRows; // LOG_IMAGE_ROWS rows of m_insertImage
    SqliteStatement m_selectLog;
    SqliteStatement m_selectHistory;
    SqliteStatement m_selectImages;
    SqliteStatement m_deleteImages;
    SqliteStatement m_setLogState;
};

} // namespace DAX
