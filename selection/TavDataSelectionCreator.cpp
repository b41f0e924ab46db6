#include "selection/TavDataSelectionCreator.h"

#include "selection/AreaSelection.h"
#include "selection/FillGapTimeSelection.h"
#include "selection/MultiSelection.h"
#include "selection/PointRangeSelection.h"
#include "selection/PointSelection.h"
#include "selection/TideTimeRangeSelection.h"
#include "selection/TimeRangeSelection.h"
#include "selection/TimeSelection.h"

namespace TavProc {

TavDataSelectionCreator::~TavDataSelectionCreator() = default;

TavDataSelection*
TavDataSelectionCreator::MakeSelection(int type, const CString& fileName, const CDataId& dataId,
                                       [[maybe_unused]] unsigned short dataX, unsigned short dataY,
                                       [[maybe_unused]] unsigned short arrayIndex) const {
    // One line per kind; each takes only the indices it needs. An unknown code answers null.
    switch (type) {
    case TavDataSelection::TIME:
        return new TimeSelection(fileName, dataId, dataY);
    case TavDataSelection::TIMERANGE:
        return new TimeRangeSelection(fileName, dataId, dataY, arrayIndex);
    case TavDataSelection::POINT:
        return new PointSelection(fileName, dataId, dataX, dataY);
    case TavDataSelection::POINTRANGE:
        return new PointRangeSelection(fileName, dataId, dataX, dataY);
    case TavDataSelection::AREA:
        return new AreaSelection(fileName, dataId, dataX, dataY);
    case TavDataSelection::MULTI: // takes none of the arguments
        return new MultiSelection();
    case TavDataSelection::TIDETIMERANGE:
        return new TideTimeRangeSelection(fileName, dataId, dataY);
    case TavDataSelection::FILLGAPTIME:
        return new FillGapTimeSelection(fileName, dataId, dataY);
    default:
        return nullptr;
    }
}

} // namespace TavProc
