#include "undo/UndoRedoProcessing.h"

#include "host/WaitCursor.h"

namespace TavProc {

UndoRedoProcessing::UndoRedoProcessing() = default;

UndoRedoProcessing::~UndoRedoProcessing() {
    ClearUndoStack();
    ClearRedoStack();
}

void UndoRedoProcessing::AddToUndoStack(TavDataProcessor* processor) {
    if (!processor)
        return;
    m_undo.emplace_back(processor);
    while (m_undo.size() > MAX_DEPTH)
        m_undo.pop_front();
    ClearRedoStack();
}

void UndoRedoProcessing::MoveTop(Stack& from, Stack& to, bool (TavDataProcessor::*step)()) {
    if (from.empty())
        return;
    // The cursor ends when this scope is left, also by an exception from the processor; the
    // stacks change only after the step has succeeded.
    WaitCursor cursor;
    if (!(from.back().get()->*step)())
        return;
    to.push_back(std::move(from.back()));
    from.pop_back();
}

void UndoRedoProcessing::Undo() {
    MoveTop(m_undo, m_redo, &TavDataProcessor::UndoProcessing);
}

void UndoRedoProcessing::Redo() {
    MoveTop(m_redo, m_undo, &TavDataProcessor::DoProcessing);
}

void UndoRedoProcessing::Clear(Stack& stack) {
    while (!stack.empty())
        stack.pop_back();
}

void UndoRedoProcessing::ClearUndoStack() {
    Clear(m_undo);
}

void UndoRedoProcessing::ClearRedoStack() {
    Clear(m_redo);
}

bool UndoRedoProcessing::IsUndoStackEmpty() const {
    return m_undo.empty();
}

bool UndoRedoProcessing::IsRedoStackEmpty() const {
    return m_redo.empty();
}

std::size_t UndoRedoProcessing::GetUndoCount() const {
    return m_undo.size();
}

std::size_t UndoRedoProcessing::GetRedoCount() const {
    return m_redo.size();
}

bool UndoRedoProcessing::Return(Stack& from, Stack& to) {
    if (from.empty())
        return false;
    to.push_back(std::move(from.back()));
    from.pop_back();
    return true;
}

bool UndoRedoProcessing::ReturnToUndoStack() {
    return Return(m_redo, m_undo);
}

bool UndoRedoProcessing::ReturnToRedoStack() {
    return Return(m_undo, m_redo);
}

} // namespace TavProc
