#pragma once

#include "host/CAttributeMap.h"
#include "host/CDataBlock.h"
#include "host/CDataId.h"
#include "host/CDataIdList.h"
#include "host/CString.h"
#include "host/EditLogRecord.h"
#include "host/HostExport.h"
#include "host/ItemSchema.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DataManager;

namespace DAX {

class SqliteStore;

// Search modes of GetDataBlock and GetDataTime.
enum SearchMode : int {
    SEARCH_FIRST = 2,        // the item's first block
    SEARCH_NEXT = 4,         // the block after the item's position
    SEARCH_PREVIOUS = 5,     // the block before the item's position
    SEARCH_AT_OR_AFTER = 6,  // the block at the time, else the first one after it
    SEARCH_AFTER = 7,        // the first block strictly after the time
    SEARCH_BEFORE = 9,       // the last block strictly before the time
    SEARCH_AT_OR_BEFORE = 12 // the last block at or before the time
};

// One open survey data file. Per data item it keeps the blocks sorted by time with unique time
// stamps, a position (the block last found by any search, GetDataTime included) and an
// include-deleted switch (off at first: searches skip deleted blocks). Every search is
// O(log n), also across long runs of deleted blocks. Changes made through it record their item
// in the edit-id set.
//
// A file on disk is an SQLite database (docs/file-format.md) and these blocks are its working
// set: an item's blocks are read when the item is first touched, every search runs in memory,
// and every change is written through to the database inside one open transaction. Commit
// ends that transaction; the file manager commits when an edit's change notification goes out
// and when the file is closed, so that one edit is one transaction and a crash leaves the file
// as it was before the edit. A file named "mem:..." lives in memory only.
//
// Got from FileManager, which counts the opens of one file; it is never deleted by its users.
class TAVHOST_API FileAccess {
public:
    FileAccess(const FileAccess&) = delete;
    FileAccess& operator=(const FileAccess&) = delete;
    ~FileAccess();

    // --- the operations the library calls ---

    // True while the file can be used; false once its database was found damaged.
    bool GetFileOpenStatus() const;
    void ClearEditIdSet();
    // Fills `ids` with the items changed since the last clearing, in the order first changed.
    bool GetEditIds(std::vector<CDataId>& ids) const;
    // The same into the item list of a change record.
    bool GetEditIds(CDataIdList& ids) const;

    // Applies an attribute map to the item's block at exactly `time` (deleted or not):
    // "SetDeleteFlag" (1 sets the deleted mark, 0 clears it); ATTR_SHIFTX/ATTR_SHIFTY ("Xshift",
    // "Yshift") add to the X/Y elements; ATTR_SHIFTZ adds to the Z element where the item has
    // one; ATTR_VALUESHIFT adds to element ATTR_ELTINDEX (default: the value element), at entry
    // "array_index" unless that is 65535. Other names are ignored. False, with nothing written,
    // when there is no such block, an element or entry does not exist, a shift is not finite or
    // would make a finite value infinite, or the change cannot be written to the file
    // (GetLastError tells why).
    bool UpdateDataBlock(const CDataId& item, double time, const CAttributeMap& map);

    // Whether UpdateDataBlock(item, time, map) would keep finite every value of the block that
    // is finite now: false when a shift of the map is not a finite number or adding it would
    // overflow; true otherwise, also where the update would fail for another reason. Writes
    // nothing but, when false, the reason (GetLastError). The edit processors ask it of every
    // block before a move writes any.
    bool UpdateKeepsFinite(const CDataId& item, double time, const CAttributeMap& map) const;

    // Writes the item's block at `block.m_time` back as `block` holds it: its status and every
    // value, whatever the block holds now (`block`'s own item, or origin, is not read). The way
    // an undo puts a block back exactly as it was, where shifting it back need not return to
    // the same value. Records the item as edited. False, with nothing written, when the item
    // has no block at that time, `block`'s values do not follow the item's schema, the update
    // refusal (SetUpdateRefusal) refuses the block, or the file cannot take the write.
    bool RestoreDataBlock(const CDataId& item, const CDataBlock& block);

    bool SetIncludeDeleted(const CDataId& item, bool include);

    // Searches without a time: modes 2, 4 and 5. On success fills block and status and makes
    // the block the item's position; false when there is none (nothing changes then).
    bool GetDataBlock(const CDataId& item, int mode, CDataBlock& block, unsigned short& status,
                      bool flag);
    // Searches with a time: modes 6, 7, 9 and 12 (and 2, 4, 5, which ignore the time). `time`
    // becomes the found block's time stamp and stays unchanged when nothing is found. A NaN time
    // finds nothing in modes 6, 7, 9 and 12.
    bool GetDataBlock(const CDataId& item, int mode, double& time, CDataBlock& block,
                      unsigned short& status, bool flag);
    // As the timed GetDataBlock, giving back only the time.
    bool GetDataTime(const CDataId& item, int mode, double& time, bool flag);

    // Writes the status of the item's block at its position. False without a position.
    bool UpdateDataStatus(const CDataId& item, unsigned short status);

    // Adds a block to the item it names (GetDataId), replacing a block at the same time. False
    // when the item does not exist or the block's values do not follow the item's schema.
    bool AddDataBlock(CDataBlock& block);

    bool SetParameterBlock(int index, CString text, bool flag);

    // The application's data manager for this file (computations and their linked devices).
    DataManager* GetDataManager();

    // --- host API: making and reading survey data ---

    const CString& GetFileName() const;

    // Declares an item with its name and element schema. False when the id is invalid, already
    // declared, or the schema has no elements.
    bool DefineItem(const CDataId& item, const CString& name, const ItemSchema& schema);
    bool HasItem(const CDataId& item) const;
    std::vector<CDataId> GetItemIds() const;
    CString GetItemName(const CDataId& item) const;
    // Null for an unknown item.
    const ItemSchema* GetItemSchema(const CDataId& item) const;
    std::size_t GetBlockCount(const CDataId& item) const;
    std::size_t GetDeletedCount(const CDataId& item) const;

    // Host API: adds `count` blocks to the item at once, as AddDataBlock one after the other
    // would, and much faster on disk: the way to load a series. `values` holds the item's slot
    // count (ItemSchema::GetSlotCount) of doubles per block, `statuses` one status each. False,
    // with nothing written, for an unknown item or a time that is not finite; false, with the
    // blocks before the failing one written, when the file refuses the write.
    bool AddDataBlocks(const CDataId& item, std::size_t count, const double* times,
                       const std::uint16_t* statuses, const double* values);

    // Host API: removes the item's block at exactly `time` (deleted or not), as a host does that
    // recomputes a computation from its device. False when there is no such block or the file
    // refuses the write.
    bool RemoveDataBlock(const CDataId& item, double time);

    // Removes every block of the item (the item stays declared, with no blocks), so that a
    // command that computes an item can write it anew. False, with nothing removed, for an
    // unknown item or when the file refuses the change.
    bool RemoveBlocks(const CDataId& item);
    // Adds a block to a data-source item; `block.GetDataId()` names the computation it comes
    // from. Replaces a block at the same time.
    bool AddSourceBlock(const CDataId& source, const CDataBlock& block);

    // Calls `visit` with every block of the item in time order, deleted ones included. Does not
    // move the item's position. Stops early when `visit` returns false.
    bool ForEachBlock(const CDataId& item,
                      const std::function<bool(const CDataBlock&)>& visit) const;

    // Appends every block of the item from `start` to `end` (both included, deleted ones too)
    // in time order, flat: its time to `times`, its status to `statuses`, and the item's slot
    // count of values to `values`. Neither moves the item's position nor changes its
    // include-deleted switch. False, with nothing appended, for an unknown item or one that
    // cannot be read. The way to read a long span, without a block made per block.
    bool ReadBlocks(const CDataId& item, double start, double end, std::vector<double>& times,
                    std::vector<std::uint16_t>& statuses, std::vector<double>& values) const;
    // The same without the values.
    bool ReadBlocks(const CDataId& item, double start, double end, std::vector<double>& times,
                    std::vector<std::uint16_t>& statuses) const;

    // Declares `computation` as a computation of the application whose linked device is
    // `device`; both must be declared items.
    bool DefineComputation(const CDataId& computation, const CDataId& device);
    bool GetLinkedDevice(const CDataId& computation, CDataId& device) const;
    std::vector<std::pair<CDataId, CDataId>> GetComputations() const;

    bool GetParameterBlock(int index, CString& text) const;

    // Test seam: while set, UpdateDataBlock and RestoreDataBlock refuse (false, nothing
    // written) every block for which `refuse(item, time)` is true, as a host that cannot write
    // that block would. An empty function removes it.
    void SetUpdateRefusal(std::function<bool(const CDataId&, double)> refuse);
    // Test seam: while set, a Commit of pending changes for which `refuse()` is true fails as
    // on a full disk: the file keeps its state of the last commit, memory keeps the changes
    // until Rollback, and GetLastError says why. An empty function removes it.
    void SetCommitRefusal(std::function<bool()> refuse);

    // --- host API: persistence ---

    // True for a file on disk, false for one held in memory.
    bool IsPersistent() const;
    // True for a file opened for reading only (FileManager::OpenFileForReading): its changes
    // fail, with nothing changed, and GetLastError saying so.
    bool IsReadOnly() const;
    // True while changes written since the last commit are pending.
    bool HasUncommittedChanges() const;
    // Commits the pending changes. True when they are in the file, or there were none (always
    // for a file in memory). On failure the file keeps its state of the last commit, and so
    // does this access where the database dropped the changes (see Rollback).
    bool Commit();
    // Drops the pending changes from the file and from memory: every item is read again from
    // the file when next touched, and the search positions are lost. False for a file in
    // memory, which keeps no earlier state.
    bool Rollback();
    // While held, a change notification does not commit this file: the host commits or rolls
    // back itself, for instance to keep an edit that fails half-way out of the file. Closing the
    // file still commits.
    void HoldCommits(bool hold);
    bool CommitsHeld() const;
    // Why the last change, load or commit failed, naming the file; empty when none has failed.
    const CString& GetLastError() const;

    // --- host API: the change journal and the edit log ---

    // Starts the change journal: from now on the first change of each block (an update, a
    // restore, a status write, an addition, a removal) records the block as it was before it,
    // or, for a block added where there was none, the block as added. Starting again forgets what
    // the journal held.
    void StartJournal();
    // Makes room in the journal for the images of `blocks` blocks of the item, for a host that
    // knows about how many blocks its edit changes: the journal then does not move its storage
    // while it fills. Changes nothing of what it records; nothing for an unknown item.
    void ReserveJournal(const CDataId& item, std::size_t blocks);
    // Ends the journal and gives what it recorded, in the order first changed.
    std::vector<JournalImage> TakeJournal();
    // The same in flat storage, into `journal` (its images' `added` is JournalImage::added): the
    // way for an edit of many blocks.
    void TakeJournal(BlockImageList& journal);

    // The item's block at exactly `time` as it stands (deleted or not), or its absence
    // (image.present false). False for an unknown item or one that cannot be read.
    bool GetBlockImage(const CDataId& item, double time, BlockImage& image) const;
    // Makes the item's block at image.time what `image` holds: its status and values written
    // back as RestoreDataBlock does, or the block added where there is none; an absent image
    // removes the block (RemoveDataBlock). Records the item as edited.
    bool PutBlockImage(const BlockImage& image);
    // As GetBlockImage, adding the image to `images`.
    bool AddBlockImage(const CDataId& item, double time, BlockImageList& images) const;
    // As PutBlockImage with image `i` of `images`.
    bool PutBlockImage(const BlockImageList& images, std::size_t i);

    // The edit log of the file (docs/file-format.md): entries are written in the open
    // transaction, so that an entry and the changes it records are committed together. A file
    // in memory keeps its log in memory. Each fails, with GetLastError set, where the file
    // cannot take or give the log.
    //
    // Adds `entry` (its id is set) with `images`, the blocks an undo or redo of it puts back.
    bool AppendLogEntry(EditLogRecord& entry, const std::vector<BlockImage>& images);
    // Every entry in the order written; with `historyOnly` only the edits on the undo history
    // (states DONE and UNDONE).
    bool ReadLog(std::vector<EditLogRecord>& entries, bool historyOnly) const;
    // The images of the entry, read only now.
    bool ReadLogImages(std::int64_t entry, std::vector<BlockImage>& images) const;
    // Replaces the images of the entry and sets its state; OFF drops its images.
    bool UpdateLogEntry(std::int64_t entry, int state, const std::vector<BlockImage>& images);
    // The same three with the images in flat storage.
    bool AppendLogEntry(EditLogRecord& entry, const BlockImageList& images);
    bool ReadLogImages(std::int64_t entry, BlockImageList& images) const;
    bool UpdateLogEntry(std::int64_t entry, int state, const BlockImageList& images);

private:
    friend class FileManager;
    explicit FileAccess(const CString& name);
    // Makes this access the working set of a file on disk and reads the file's catalogue.
    bool AttachStore(std::unique_ptr<SqliteStore> store, std::string& error);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace DAX
