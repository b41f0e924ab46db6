#include "selection/TavDataSelectionCreator.h"

#include "selection/TideTimeRangeSelection.h"
#include "selection/TimeRangeSelection.h"
#include "selection/TimeSelection.h"

namespace TavProc {

TavDataSelectionCreator::~TavDataSelectionCreator() = default;

TavDataSelection*
TavDataSelectionCreator::MakeSelection(int type, const CString& fileName, const CDataId& dataId,
                                       [[maybe_unused]] unsigned short dataX, unsigned short dataY,
                                       [[maybe_unused]] unsigned short arrayIndex) const {
    // One line per kind. A kind not built yet answers null, like an unknown code.
    switch (type) {
    case TavDataSelection::TIME:
        return new TimeSelection(fileName, dataId, dataY);
    case TavDataSelection::TIMERANGE:
        return new TimeRangeSelection(fileName, dataId, dataY, arrayIndex);
    case TavDataSelection::POINT: // PointSelection(fileName, dataId, dataX, dataY)
        return nullptr;
    case TavDataSelection::POINTRANGE: // PointRangeSelection(fileName, dataId, dataX, dataY)
        return nullptr;
    case TavDataSelection::AREA: // AreaSelection(fileName, dataId, dataX, dataY)
        return nullptr;
    case TavDataSelection::MULTI: // MultiSelection(): takes none of the arguments
        return nullptr;
    case TavDataSelection::TIDETIMERANGE:
        return new TideTimeRangeSelection(fileName, dataId, dataY);
    case TavDataSelection::FILLGAPTIME: // FillGapTimeSelection(fileName, dataId, dataY)
        return nullptr;
    default:
        return nullptr;
    }
}

} // namespace TavProc
