#include "host/ProcessingSubKeys.h"

namespace ProcessingSubKeys {
const char* const DATARANGE_CHANGED = "DataRangeChanged";
} // namespace ProcessingSubKeys
