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
    // Version 2 added the edit log (tables edit_log and edit_images); version 3 keeps an item's
    // blocks in chunks of consecutive blocks (table chunks) instead of one row per block (table
    // blocks), and the edit log's images in chunks too (table edit_image_chunks). A file of version
    // 1 or 2 is read as it is, and brought to this version in the transaction of its first change,
    // never when it is only read.
    static constexpr int SCHEMA_VERSION = 3;
    // Blocks per chunk written: a chunk that grows beyond it is split (see SetChunkBlocks).
    static constexpr std::size_t CHUNK_BLOCKS = 512;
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
    //
    // With `keep`, the caller keeps `series` as the item's blocks in the file: every change of
    // the item goes to the series as it goes to the store (the store first, or at most the one
    // block being written ahead of it), and the series lives until the next ReadCatalogue. A
    // chunk the transaction changes is then taken from the series instead of read again. Not
    // where the file's rows carry origins, nor for a file read as version 1 or 2; forgotten at
    // a rollback, a transaction lost, the first chunk with origins written, and ReadCatalogue.
    bool LoadBlocks(std::int64_t key, std::size_t slots, bool withOrigins, BlockSeries& series,
                    bool keep = false);

    // Writes; each opens the transaction when none is open.
    bool InsertItem(const CDataId& id, const CString& name, const ItemSchema& schema,
                    std::int64_t& key);
    // Adds a block, or replaces the one at the same time. `origin`: the computation a data
    // source's block comes from, or an invalid id.
    bool PutBlock(std::int64_t key, double time, std::uint16_t status, const double* values,
                  std::size_t count, const CDataId& origin);
    // Adds `count` blocks without origins, as PutBlock one after the other would; a run at rising
    // times after the last block of its chunk goes in at once: the fast path of a bulk load.
    // `values` holds `slots` doubles per block.
    bool PutBlocks(std::int64_t key, std::size_t count, const double* times,
                   const std::uint16_t* statuses, const double* values, std::size_t slots);
    // Changes the status and values, or the status only, of a block in the file. Where the file
    // has no block at that time (another program removed it), the update is taken as the others
    // are and the next write of the held chunks fails ("a block to change is missing in the
    // file"), rolling the open transaction back (TakeLostTransaction tells).
    //
    // The block writes (PutBlock, PutBlocks, UpdateBlock, UpdateStatus, RemoveBlock) change the
    // chunks they fall in held in memory; each changed chunk is written as one row before the
    // next read of the file (ReadCatalogue, LoadBlocks, the edit log's reads) and at the commit,
    // or earlier when the chunks held grow large. Where that write fails, the open transaction
    // is rolled back (TakeLostTransaction tells).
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
    // The images of an entry at once, `keys` the item key of each, written in chunks.
    bool InsertLogImages(std::int64_t entry, const BlockImageList& images,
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

    // For tests: the blocks per chunk this process writes (0: CHUNK_BLOCKS again), and the
    // values (times and element values, as doubles) held in memory after which the held chunks
    // are written before the commit (0: the default). Files read whatever their chunks hold.
    static void SetChunkBlocks(std::size_t blocks);
    static void SetHeldLimit(std::size_t values);

    // The reason the last operation failed.
    const std::string& GetLastError() const { return m_error; }
    // True once SQLite has found the file damaged.
    bool IsDamaged() const { return m_damaged; }
    // True for a store opened with OpenForReading.
    bool IsReadOnly() const { return m_readOnly; }

private:
    // The held chunks' values at most (doubles) before they are written ahead of the commit.
    static constexpr std::size_t HELD_VALUES = std::size_t(1) << 23;

    // One chunk of an item's blocks in the open transaction: its first and last time and its
    // count as in the file or as changed, and, once read, its blocks (values `slots` to a block,
    // origins as kind and number per block, empty where no block of the chunk has one).
    struct Chunk {
        double first = 0.0;
        double last = 0.0;
        std::size_t count = 0;
        bool loaded = false;
        bool dirty = false;     // changed since it was read or written
        bool inFile = false;    // it has a row in the file, at key `fileFirst`
        double fileFirst = 0.0; // the time its row is kept under
        std::size_t slots = 0;
        std::vector<double> times;
        std::vector<std::uint16_t> statuses;
        std::vector<double> values;
        std::vector<std::int32_t> origins;
    };
    // The chunks of one item touched in the open transaction, in time order, and the keys of
    // rows of chunks that went empty.
    struct HeldItem {
        std::vector<Chunk> chunks;
        std::vector<double> stale;
    };

    SqliteStore() = default;

    bool Configure(std::string& error);
    // Puts a new file in WAL mode once its first data is committed.
    void TurnOnLog();
    // Brings a file of version 1 to the current version in the open transaction.
    bool Upgrade();
    // Brings the edit log's tables of a file of schema version `fromVersion` (0: a new file) to
    // the current version, in the open transaction (host/store/SqliteLog.cpp).
    bool MakeLogTables(int fromVersion);
    // Prepares the statements of the edit log on their first use.
    bool PrepareLog();
    bool PrepareStatements(std::string& error);
    // Prepares the writes of the catalogue and the chunks on the first transaction.
    bool PrepareWrites();
    bool Begin();
    // Opens the transaction when none is open.
    bool BeginWrite();
    // Writes the held chunks that changed, one row each; on failure rolls the transaction back.
    bool RunHeldUpdates();
    bool WriteHeldChunks();
    bool WriteChunk(std::int64_t key, const Chunk& c);
    // Writes one chunk row from arrays of `n` blocks (`valueCount` values; origins as kind and
    // number per block, or null for none): an update of the row kept under `first`, else an
    // insertion.
    bool WriteRow(std::int64_t key, bool update, double first, double last, std::size_t n,
                  const double* times, const std::uint16_t* statuses, const double* values,
                  std::size_t valueCount, const std::vector<std::int32_t>* origins);
    // Appends the run of `count` blocks at rising times after the last block of `item` (of key
    // `key`), whose last chunk is loaded: chunks filled up are written at once, the part of the
    // run that does not fill one more is held.
    bool AppendRun(std::int64_t key, HeldItem& item, std::size_t count, const double* times,
                   const std::uint16_t* statuses, const double* values, std::size_t slots);
    bool DropTransaction();
    // Gives the free pages of the file back to the disk, after the commit that converted a
    // file of version 1 or 2; where it cannot, they stay free.
    void GiveBackFreePages();
    // Sets the page cache for a write transaction, or for reading.
    void CacheForWriting(bool writing);
    // Makes table chunks (host/store/SqliteChunks.cpp, as the rest of the blocks' storage).
    bool MakeChunkTable();
    // Converts table blocks of a file of version 1 or 2 into chunks, in the open transaction.
    bool ConvertBlocks();
    // The reads of table chunks, and with `writes` its changes too (at the first transaction).
    bool PrepareChunkStatements(bool writes);
    // The held item of `key`, its chunks' times and counts read from the file on first use.
    HeldItem* Held(std::int64_t key);
    // The index of the chunk a block at `time` belongs in: the last chunk beginning at or
    // before it, else the first. The item must have a chunk.
    static std::size_t ChunkIndex(const HeldItem& item, double time);
    // Reads the blocks of chunk `index` of `item` (of key `key`) from the file, where it is
    // not loaded yet: from the series kept for the item where it holds them. `put`: the write
    // to come puts a block at `time`, which the series may hold already.
    bool LoadChunk(std::int64_t key, HeldItem& item, std::size_t index, double time, bool put);
    // Fills the unloaded chunk `c` from the kept series of `key`; false, with `c` untouched,
    // where the series does not hold exactly the chunk's blocks.
    bool ChunkFromSeries(std::int64_t key, Chunk& c, double time, bool put);
    // Whether the chunk's row follows the row the chunk cursor read last, in the file.
    bool IsNextRow(std::int64_t key, const HeldItem& item, std::size_t index) const;
    // Ends the chunk cursor's read (before the chunks are written, and at the end of the
    // transaction).
    void EndChunkCursor();
    // Gives in `chunk` the loaded chunk of `key` a block at `time` belongs in (its `index` in
    // `item`), a new empty one of `slots` values a block where the item has none and `make`,
    // else null. False on failure.
    bool ChunkAt(std::int64_t key, double time, bool make, std::size_t slots, Chunk*& chunk,
                 std::size_t& index, HeldItem*& item);
    // Splits a chunk grown beyond the chunk size: one block added at its end leaves it full,
    // else it is halved; a run of blocks appended is cut into full chunks.
    void SplitChunk(HeldItem& item, std::size_t index, bool appended);
    bool PutHeld(std::int64_t key, double time, std::uint16_t status, const double* values,
                 std::size_t count, const CDataId& origin);
    bool UpdateHeld(std::int64_t key, double time, std::uint16_t status, const double* values,
                    std::size_t count);
    // Writes the held chunks when they hold more than the limit.
    bool Trim();
    void DropHeld();
    // Records the failure `rc` of the last step, noticing a transaction SQLite dropped.
    bool Fail(int rc);
    bool Exec(const char* sql);
    FileLock m_lock;
    sqlite3* m_db = nullptr;
    bool m_inTransaction = false;
    bool m_lostTransaction = false;
    bool m_damaged = false;
    bool m_readOnly = false;
    std::string m_error;
    std::vector<double> m_scratch;
    std::vector<double> m_times;                  // a chunk's times read or written
    std::vector<std::uint16_t> m_statuses;        // its statuses
    std::vector<std::int32_t> m_origins;          // its origins
    std::vector<CDataId> m_originIds;             // the same as items
    std::map<std::int64_t, HeldItem> m_heldItems; // items whose chunks the transaction holds
    // The caller's series of items, kept as the file holds their blocks (see LoadBlocks).
    std::map<std::int64_t, const BlockSeries*> m_kept;
    bool m_bulkPut = false;       // in PutBlocks, whose caller's series takes each slice after it
    std::size_t m_heldValues = 0; // doubles of the chunks loaded
    bool m_chunksPrepared = false;
    bool m_chunkWritesPrepared = false;
    bool m_writesPrepared = false;
    // Whether m_selectChunk stands at the row it read last, that of item m_cursorKey at time
    // m_cursorFirst, so that the row after it is one step away.
    bool m_chunkCursor = false;
    std::int64_t m_cursorKey = 0;
    double m_cursorFirst = 0.0;
    bool m_missingBlock = false; // an update of the transaction found no block to change
    // The item whose blocks a bulk add wrote last, where `m_appended`: the chunks of the items
    // added one after the other reach the file in the order of their items.
    bool m_appended = false;
    std::int64_t m_appendKey = 0;
    // The item, chunk and block the last change went to: where a run of changes in time order
    // goes next, checked before it is used.
    std::int64_t m_lastKey = 0;
    HeldItem* m_lastHeld = nullptr;
    std::size_t m_lastIndex = 0;
    std::size_t m_lastAt = 0;
    int m_version = SCHEMA_VERSION;
    bool m_upgrading = false;  // the open transaction brings the file to SCHEMA_VERSION
    bool m_walPending = false; // a new file written with a rollback journal until its first commit
    bool m_logPrepared = false;

    SqliteStatement m_begin;
    SqliteStatement m_commit;
    SqliteStatement m_rollback;
    SqliteStatement m_selectItems;
    SqliteStatement m_selectElements;
    SqliteStatement m_selectComputations;
    SqliteStatement m_selectParameters;
    SqliteStatement m_selectBlocks;       // of table blocks (versions 1 and 2)
    SqliteStatement m_selectSourceBlocks; // the same with the origins
    SqliteStatement m_insertItem;
    SqliteStatement m_insertElement;
    SqliteStatement m_selectChunks; // an item's chunks in time order
    SqliteStatement m_selectIndex;  // an item's chunks' first and last times and counts
    SqliteStatement m_selectChunk;  // chunks from one on: the chunk cursor
    SqliteStatement m_putChunk;
    SqliteStatement m_updateChunk; // a chunk's row under the same key
    SqliteStatement m_deleteChunk;
    SqliteStatement m_putComputation;
    SqliteStatement m_removeBlocks;
    SqliteStatement m_putParameter;
    SqliteStatement m_insertLog;
    SqliteStatement m_insertImage;
    SqliteStatement m_selectLog;
    SqliteStatement m_selectHistory;
    SqliteStatement m_selectImages;
    SqliteStatement m_deleteImages;
    SqliteStatement m_setLogState;
};

} // namespace DAX
