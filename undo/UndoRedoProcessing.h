#pragma once

#include "TavProcExport.h"
#include "processor/TavDataProcessor.h"

#include <deque>
#include <memory>

namespace TavProc {

// The host's edit history: processors that have run, which can be undone one by one and redone.
//
// Two stacks: the undo stack (oldest at the front, newest at the back) and the redo stack (the
// most recently undone at the back). AddToUndoStack puts a processor on the undo stack, drops the
// oldest while more than MAX_DEPTH remain and deletes everything on the redo stack. Undo moves
// the newest processor to the redo stack when its UndoProcessing succeeds; Redo moves it back
// when its DoProcessing succeeds. A processor that fails, or throws, stays where it was. Undo and
// Redo show the host's wait cursor (WaitCursor) while the processor runs.
//
// The history owns every processor on either stack and deletes each when it falls off the
// undo stack, when its stack is cleared, or when the history goes.
class TAVPROC_API UndoRedoProcessing {
public:
    static constexpr std::size_t MAX_DEPTH = 100;

    UndoRedoProcessing();
    // Two histories must never own the same processor: no copies.
    UndoRedoProcessing(const UndoRedoProcessing&) = delete;
    UndoRedoProcessing& operator=(const UndoRedoProcessing&) = delete;
    // Clears the undo stack, then the redo stack.
    virtual ~UndoRedoProcessing();

    // Takes ownership of a processor that has run. Null is ignored: nothing is stored and the
    // redo stack stays.
    void AddToUndoStack(TavDataProcessor* processor);
    // Undoes the newest processor; nothing when the undo stack is empty.
    void Undo();
    // Redoes the most recently undone processor; nothing when the redo stack is empty. The depth
    // limit is not applied here (the two stacks together never exceed it).
    void Redo();
    // Delete every processor of their stack, the newest first.
    void ClearUndoStack();
    void ClearRedoStack();
    bool IsUndoStackEmpty() const;
    bool IsRedoStackEmpty() const;
    std::size_t GetUndoCount() const;
    std::size_t GetRedoCount() const;

    // For a host that keeps an edit's changes only when it can commit them: the bookkeeping of
    // an Undo or a Redo whose changes the host then could not keep is taken back, without
    // running anything. ReturnToUndoStack moves the newest processor of the redo stack back to
    // the undo stack (after an Undo), ReturnToRedoStack the newest of the undo stack back to the
    // redo stack (after a Redo). False, changing nothing, when that stack is empty.
    bool ReturnToUndoStack();
    bool ReturnToRedoStack();

private:
    using Stack = std::deque<std::unique_ptr<TavDataProcessor>>;

    // Runs `step` on the top of `from` under the wait cursor and moves the processor to the top
    // of `to` when it succeeds.
    static void MoveTop(Stack& from, Stack& to, bool (TavDataProcessor::*step)());
    static void Clear(Stack& stack);
    // Moves the top of `from` to the top of `to` without running it.
    static bool Return(Stack& from, Stack& to);

    Stack m_undo;
    Stack m_redo;
};

} // namespace TavProc
