#include "selection/MultiSelection.h"

namespace TavProc {

MultiSelection::MultiSelection() = default;

MultiSelection::MultiSelection(const MultiSelection& source) : TavDataSelection() {
    CopyMembers(source);
    CopySelections(source);
}

MultiSelection& MultiSelection::operator=(const MultiSelection& source) {
    // Copying from itself would delete the children it is about to copy.
    if (this == &source)
        return *this;
    CopyMembers(source);
    CopySelections(source);
    return *this;
}

MultiSelection::~MultiSelection() {
    DeleteSelections();
}

TavDataSelection* MultiSelection::Current() const {
    return m_currentChild < m_selections.size() ? m_selections[m_currentChild].get() : nullptr;
}

TavDataSelection* MultiSelection::StartWalk() {
    m_currentChild = m_selections.empty() ? NONE : 0;
    return Current();
}

TavDataSelection* MultiSelection::MoveOn() {
    if (++m_currentChild >= m_selections.size())
        m_currentChild = NONE;
    return Current();
}

bool MultiSelection::GetFirst(unsigned short& status) {
    return GetFirst(CurrentBlock(), status, false);
}

bool MultiSelection::GetFirst(CDataBlock& block, unsigned short& status, bool flag) {
    TavDataSelection* child = StartWalk();
    return child && child->GetFirst(block, status, flag);
}

bool MultiSelection::GetFirst(Point& point, unsigned short& status, bool flag) {
    TavDataSelection* child = StartWalk();
    return child && child->GetFirst(point, status, flag);
}

bool MultiSelection::GetNext(unsigned short& status) {
    return GetNext(CurrentBlock(), status, false);
}

// Without a current child no child is asked, so nothing past the end of the list is read.
bool MultiSelection::GetNext(CDataBlock& block, unsigned short& status, bool flag) {
    TavDataSelection* child = Current();
    if (!child)
        return false;
    if (child->GetNext(block, status, flag))
        return true;
    child = MoveOn();
    return child && child->GetFirst(block, status, flag);
}

bool MultiSelection::GetNext(Point& point, unsigned short& status, bool flag) {
    TavDataSelection* child = Current();
    if (!child)
        return false;
    if (child->GetNext(point, status, flag))
        return true;
    child = MoveOn();
    return child && child->GetFirst(point, status, flag);
}

TavDataSelection* MultiSelection::NeighbourSource() {
    if (!Current() && !m_selections.empty())
        m_currentChild = 0;
    return Current();
}

bool MultiSelection::GetBefore(int count, std::vector<Point>& points) {
    TavDataSelection* source = NeighbourSource();
    return source && source->GetBefore(count, points);
}

bool MultiSelection::GetAfter(int count, std::vector<Point>& points) {
    TavDataSelection* source = NeighbourSource();
    return source && source->GetAfter(count, points);
}

bool MultiSelection::Update(const CAttributeMap& map) {
    bool result = true;
    for (const auto& child : m_selections) {
        // The children write for the same processor run.
        child->SetBlockImages(m_images);
        if (!child->Update(map))
            result = false;
        child->SetBlockImages(nullptr);
    }
    return result;
}

bool MultiSelection::AddSelection(TavDataSelection* selection) {
    if (!selection)
        return false;
    m_selections.emplace_back(selection);
    m_currentChild = NONE;
    return true;
}

TavDataSelection* MultiSelection::MakeCopy() const {
    return new MultiSelection(*this);
}

void MultiSelection::SetProcessor(TavDataProcessor* processor) {
    for (const auto& child : m_selections)
        child->SetProcessor(processor);
}

CString MultiSelection::GetFileName() const {
    const TavDataSelection* current = Current();
    return current ? current->GetFileName() : m_fileName;
}

CDataId MultiSelection::GetDataId() const {
    const TavDataSelection* current = Current();
    return current ? current->GetDataId() : m_dataId;
}

DAX::FileAccess* MultiSelection::GetFileAccess() {
    TavDataSelection* current = Current();
    return current ? current->GetFileAccess() : m_fileAccess;
}

unsigned short MultiSelection::GetDataX() const {
    const TavDataSelection* current = Current();
    return current ? current->GetDataX() : m_dataX;
}

unsigned short MultiSelection::GetDataY() const {
    const TavDataSelection* current = Current();
    return current ? current->GetDataY() : m_dataY;
}

TavDataSelection::TYPE MultiSelection::GetType() {
    TavDataSelection* current = Current();
    return current ? current->GetType() : MULTI;
}

bool MultiSelection::IsSelected(const Point& point) {
    for (const auto& child : m_selections) {
        if (child->IsSelected(point))
            return true;
    }
    return false;
}

void MultiSelection::CopySelections(const MultiSelection& source) {
    DeleteSelections();
    for (const auto& child : source.m_selections)
        AddSelection(child->MakeCopy());
}

void MultiSelection::DeleteSelections() {
    while (!m_selections.empty())
        m_selections.pop_back();
    m_currentChild = NONE;
}

} // namespace TavProc
