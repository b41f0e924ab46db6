#pragma once

#include "host/EditLogRecord.h"
#include "host/FileAccess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavproc {

// The edit log and the undo history of one open survey data file, kept in the file itself
// (docs/file-format.md, tables edit_log and edit_image_chunks), so that an edit made in one session
// can be undone in the next. Each entry of an edit holds the images of the blocks it changed:
// on the history, the blocks as its undo puts them back; once undone, the blocks as its redo
// puts them back. Every undo or redo swaps the images with the blocks, so that one image is
// stored per block whatever the direction. Images are read only when an undo or redo needs
// them.
//
// The history holds at most DEPTH edits; a new edit drops the undone ones. Every write goes
// into the file's open transaction, so that an entry and the changes it records are committed
// together; the history in memory follows only once the caller has committed (Accept).
class EditLog {
public:
    static constexpr std::size_t DEPTH = 100;

    // One edit on the history.
    struct Step {
        DAX::EditLogRecord entry; // its log entry
        std::string what;         // "delete on position at points 12:30:00 12:31:00"
        bool library = false;     // made in this session: the library's history holds its processor
    };

    EditLog(DAX::FileAccess& file, std::string program);

    // Reads the history of the file (the entries, not their images). False with a message.
    bool Load(std::string& error);

    // A new entry of `action` stamped with the time, the program and the user.
    DAX::EditLogRecord NewRecord(const std::string& action) const;
    // The user name from the environment (USER, else LOGNAME), or "unknown".
    static std::string UserName();

    // Writes the entry of an edit just run, with its journal: the images its undo puts back,
    // its count of changed blocks (record.blocks is set). `kept`: the edit goes on the history
    // (dropping the undone edits, and the oldest beyond DEPTH); else it is only logged.
    // `journal` is FileAccess::TakeJournal's; it is made into the images (none where not
    // `kept`). `what` describes the edit on the history (empty: made from the record).
    // `changed`, where given, tells per image of the journal whether its block changed, as
    // ChangeCount::Compare of the journal found it just before: those blocks are not read again
    // (but those added, whose images are the blocks as they stand now).
    bool RecordEdit(DAX::EditLogRecord& record, DAX::BlockImageList& journal, bool kept,
                    bool library, const std::string& what, std::string& error,
                    const std::vector<std::uint8_t>* changed = nullptr);

    bool CanUndo() const { return !m_done.empty(); }
    bool CanRedo() const { return !m_undone.empty(); }
    // The edit the next undo (or redo) takes; only while CanUndo (CanRedo).
    const Step& Next(bool undo) const { return undo ? m_done.back() : m_undone.back(); }

    // The blocks the next undo (or redo) puts back, read from the file.
    bool ReadImages(bool undo, DAX::BlockImageList& images, std::string& error) const;
    // Writes the entry of an undo (or redo) of Next(undo), which put back `images` (as
    // ReadImages gave them) where the blocks stood as `standing` before it, and moves the edit
    // to the other side of the history in the file: its images become the blocks as they stood
    // (`standing`, which takes the `added` marks of `images`). record.blocks counts the blocks
    // changed.
    // `changed`, where given, tells per image of `standing` whether its block changed, as
    // ChangeCount::Count of `standing` found it just before: those blocks are not read again.
    bool RecordStep(bool undo, DAX::EditLogRecord& record, const DAX::BlockImageList& images,
                    DAX::BlockImageList& standing, std::string& error,
                    const std::vector<std::uint8_t>* changed = nullptr);

    // After the commit of the last RecordEdit or RecordStep: the history in memory follows the
    // file. Forget drops what they wrote instead (the transaction was rolled back).
    void Accept();
    void Forget();

    // `tavproc log` as text, one paragraph an entry, and as JSON (an array of objects).
    static std::string Text(const std::vector<DAX::EditLogRecord>& entries);
    static std::string Json(const std::vector<DAX::EditLogRecord>& entries);

private:
    enum class Pending { None, Edit, Undo, Redo };

    DAX::FileAccess& m_file;
    std::string m_program;
    std::vector<Step> m_done;   // oldest first
    std::vector<Step> m_undone; // the next redo last
    Pending m_pending = Pending::None;
    Step m_pendingStep;
    std::size_t m_pendingDropped = 0; // oldest edits the pending edit pushes off the history
};

} // namespace tavproc
