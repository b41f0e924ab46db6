#pragma once

#include "TavProcExport.h"
#include "processor/TavDataProcessor.h"

namespace TavProc {

// Makes the processor kinds by type code:
//   1 delete, 2 undelete, 3 position move, 4 value move, 5 position interpolation (curve),
//   6 position interpolation (linear only), 7 value interpolation (curve), 8 value
//   interpolation (linear only), 9 filter, 10 multi, 11 position smoothing, 12 value smoothing,
//   13 gap filling.
class TAVPROC_API TavDataProcessorCreator {
public:
    TavDataProcessorCreator() = default;
    TavDataProcessorCreator(const TavDataProcessorCreator&) = default;
    TavDataProcessorCreator& operator=(const TavDataProcessorCreator&) = default;
    virtual ~TavDataProcessorCreator();

    // A new processor of the kind `type`, owned by the caller and not initialised (Init comes
    // before any run); null for an unknown code.
    TavDataProcessor* MakeProcessor(int type) const;
};

} // namespace TavProc
