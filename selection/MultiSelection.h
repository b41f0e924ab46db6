#pragma once

#include "TavProcExport.h"
#include "selection/TavDataSelection.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace TavProc {

// A list of selections walked and edited as one (type code 6). It owns its children. The walk
// visits the children in the order they were added, each with its own iteration; Update updates
// every child. Questions about the data (file name, data id, element indices, file access,
// type, neighbours) are answered by the current child, the one the walk stands on, and by the
// multi selection's own (empty) values when there is none.
//
// The current child is none after construction, copying, assignment and every AddSelection; a
// first step makes it the first child; a next step moves it on when a child is exhausted, and
// past the last child to none. GetBefore and GetAfter without a current child make it the
// first child.
class TAVPROC_API MultiSelection : public TavDataSelection {
public:
    MultiSelection();
    // A deep copy: the description of `source` (of its current child where it has one) and a
    // MakeCopy of each child, with no file access and no current child.
    MultiSelection(const MultiSelection& source);
    MultiSelection& operator=(const MultiSelection& source);
    ~MultiSelection() override;

    using TavDataSelection::GetNext;

    // The block form on the own current block with the flag false.
    bool GetFirst(unsigned short& status) override;
    // Makes the first child current and returns its first step; false without children. A
    // first child with nothing to visit ends the walk there, whatever the later children hold.
    bool GetFirst(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetFirst(Point& point, unsigned short& status, bool flag) override;
    bool GetNext(unsigned short& status) override;
    // The current child's next step; once that child is exhausted, the first step of the next
    // child, whose failure ends the walk. False, touching no child, without a current child.
    bool GetNext(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetNext(Point& point, unsigned short& status, bool flag) override;
    // The current child's neighbours (the first child's when there is no current child, which
    // it then becomes). False without children.
    bool GetBefore(int count, std::vector<Point>& points) override;
    bool GetAfter(int count, std::vector<Point>& points) override;
    // Updates every child, each reporting its own change record; false when any child failed.
    bool Update(const CAttributeMap& map) override;
    // Appends `selection` and takes ownership of it; false for null.
    bool AddSelection(TavDataSelection* selection) override;
    TavDataSelection* MakeCopy() const override;
    // Gives every child the processor; the multi selection's own link stays unset.
    void SetProcessor(TavDataProcessor* processor) override;
    CString GetFileName() const override;
    CDataId GetDataId() const override;
    DAX::FileAccess* GetFileAccess() override;
    unsigned short GetDataX() const override;
    unsigned short GetDataY() const override;
    // The current child's type, else MULTI.
    TYPE GetType() override;
    // True when any child selects the point.
    bool IsSelected(const Point& point) override;

private:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    // The current child, or null when there is none.
    TavDataSelection* Current() const;
    // Makes the first child current and returns it; null (no current child) without children.
    TavDataSelection* StartWalk();
    // Makes the next child current and returns it; null (no current child) after the last one.
    TavDataSelection* MoveOn();
    // The current child for a neighbour query: the first child when there is none.
    TavDataSelection* NeighbourSource();
    // Deletes this selection's children and adds a copy of each of the source's.
    void CopySelections(const MultiSelection& source);
    // Deletes the children from the last to the first.
    void DeleteSelections();

    std::vector<std::unique_ptr<TavDataSelection>> m_selections;
    std::size_t m_currentChild = NONE;
};

} // namespace TavProc
