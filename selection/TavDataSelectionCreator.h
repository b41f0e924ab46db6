#pragma once

#include "TavProcExport.h"
#include "selection/TavDataSelection.h"

namespace TavProc {

// Makes the selection kinds, which are reached only through here, by type code (the values of
// TavDataSelection::TYPE):
//   1 time, 2 time range, 3 point, 4 point range, 5 area, 6 multi, 7 tide time range,
//   8 fill-gap time.
class TAVPROC_API TavDataSelectionCreator {
public:
    TavDataSelectionCreator() = default;
    TavDataSelectionCreator(const TavDataSelectionCreator&) = default;
    TavDataSelectionCreator& operator=(const TavDataSelectionCreator&) = default;
    virtual ~TavDataSelectionCreator();

    // A new selection of the kind `type` on item `dataId` of file `fileName`, owned by the
    // caller; null for an unknown code. `dataX` is the X element index, `dataY` the Y element
    // index and `arrayIndex` the array entry; each kind takes only those it uses (time: Y;
    // time range: Y and the array entry; point kinds and area: X and Y; multi: none).
    // The selection holds no file and no processor, and its bounds and times are 0.
    TavDataSelection* MakeSelection(int type, const CString& fileName, const CDataId& dataId,
                                    unsigned short dataX, unsigned short dataY,
                                    unsigned short arrayIndex) const;
};

} // namespace TavProc
