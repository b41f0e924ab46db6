/*
 * Turns a numeric type code into a new processor object on the heap. Nothing is kept between
 * calls, so the caller must delete the result or hand it to a composite's AddProcessor, which
 * takes ownership. Init has to follow before a run, except for the composite, which needs none of
 * its own.
 */
#include "processor/TavDataProcessorCreator.h"

#include "algorithms/FillGapProcessor.h"
#include "algorithms/PosInterpolateProcessor.h"
#include "algorithms/PosSmoothProcessor.h"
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
    // One line per kind; an unknown code answers null.
    switch (type) {
    case 1:
        return new DeleteProcessor();
    case 2:
        return new UndeleteProcessor();
    case 3:
        // The type code is not the operation code: type 3 gives a processor whose operation code
        // is 2.
        return new PositionMoveProcessor();
    case 4:
        return new ValueMoveProcessor();
    case 5: // linear only off
        return new PosInterpolateProcessor(false);
    case 6: // linear only on
        return new PosInterpolateProcessor(true);
    case 7: // linear only off
        return new ValueInterpolateProcessor(false);
    case 8: // linear only on
        return new ValueInterpolateProcessor(true);
    case 9:
        // Its runs return false, so a composite holding it reports failure too.
        return new FilterProcessor();
    case 10:
        return new MultiProcessor();
    case 11:
        return new PosSmoothProcessor();
    case 12:
        return new ValueSmoothProcessor();
    case 13:
        return new FillGapProcessor();
    default:
        return nullptr;
    }
}

} // namespace TavProc
