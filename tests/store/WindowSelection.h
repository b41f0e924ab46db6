#pragma once

#include "selection/TavDataSelection.h"

namespace tavtest::store {

// A selection of every block of one item, deleted ones included, whose time lies in the time
// window; its notification window is the time window. Made on the exported base class, as a
// host-side stand-in for the time range selection.
class WindowSelection : public TavProc::TavDataSelection {
public:
    WindowSelection(const CString& file, const CDataId& item, double from, double to);
    ~WindowSelection() override;

    bool GetFirst(unsigned short& status) override;
    bool GetFirst(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetFirst(Point& point, unsigned short& status, bool flag) override;
    bool GetNext(unsigned short& status) override;
    bool GetNext(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetNext(Point& point, unsigned short& status, bool flag) override;
    using TavDataSelection::GetNext;
    TavDataSelection* MakeCopy() const override;
    TYPE GetType() override { return TIMERANGE; }
};

} // namespace tavtest::store
