#include "processor/TavDataProcessorCreator.h"

#include "algorithms/ValueInterpolateProcessor.h"
#include "algorithms/ValueSmoothProcessor.h"
#include "processor/DeleteProcessor.h"
#include "processor/FilterProcessor.h"
#include "processor/MultiProcessor.h"
#include "processor/PositionMoveProcessor.h"
#include "processor/UndeleteProcessor.h"
#include "processor/ValueMoveProcessor.h"

namespace TavProc {

TavDataProcessorCreator::~TavDataProcessorCreator() = default;

TavDataProcessor* TavDataProcessorCreator::MakeProcessor(int type) const {
    // One line per kind. A kind not built yet answers null, like an unknown code.
    switch (type) {
    case 1:
        return new DeleteProcessor();
    case 2:
        return new UndeleteProcessor();
    case 3:
        return new PositionMoveProcessor();
    case 4:
        return new ValueMoveProcessor();
    case 5: // PosInterpolateProcessor(0): linear only off
        return nullptr;
    case 6: // PosInterpolateProcessor(1): linear only on
        return nullptr;
    case 7:
        return new ValueInterpolateProcessor(false);
    case 8:
        return new ValueInterpolateProcessor(true);
    case 9:
        return new FilterProcessor();
    case 10:
        return new MultiProcessor();
    case 11: // PosSmoothProcessor()
        return nullptr;
    case 12:
        return new ValueSmoothProcessor();
    case 13: // FillGapProcessor()
        return nullptr;
    default:
        return nullptr;
    }
}

} // namespace TavProc
