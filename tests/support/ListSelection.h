#pragma once

#include "selection/TavDataSelection.h"

#include <vector>

namespace tavtest {

// A test-only selection kind: selects the blocks at a fixed list of times (deleted or not), in
// list order. A time without a block is still visited, so that the base Update's write at it
// fails. Its notification window is the first and last time of the list.
class ListSelection : public TavProc::TavDataSelection {
public:
    ListSelection(const CString& file, const CDataId& item, std::vector<double> times);
    ListSelection(const ListSelection& other);
    ~ListSelection() override;

    bool GetFirst(unsigned short& status) override;
    bool GetFirst(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetFirst(Point& point, unsigned short& status, bool flag) override;
    bool GetNext(unsigned short& status) override;
    bool GetNext(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetNext(Point& point, unsigned short& status, bool flag) override;
    using TavDataSelection::GetNext;
    TavDataSelection* MakeCopy() const override;
    TYPE GetType() override { return TIME; }

    // Exposes the protected helpers to tests.
    using TavDataSelection::CopyMembers;

    // Counts destructions of every ListSelection.
    static int s_destroyed;

private:
    bool Visit(std::size_t index, CDataBlock& block, unsigned short& status);
    // The current block as a point (X value, Y value, 0).
    Point CurrentPoint(bool flag) const;

    std::vector<double> m_times;
    std::size_t m_index = 0;
};

} // namespace tavtest
