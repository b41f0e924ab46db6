#pragma once

#include "host/CAttributeMap.h"
#include "host/CDataId.h"
#include "processor/TavDataProcessor.h"

#include <initializer_list>
#include <utility>

namespace tavtest {

class SurveyFile;

// A map of double attributes in the order given: Attributes({{"Xshift", 1}, {"Yshift", 0}}).
CAttributeMap Attributes(std::initializer_list<std::pair<const char*, double>> values);

// A processor of `type` made by the factory and initialised with `map` and a time selection at
// `time` on item `id` of `file` (Y element 1). The caller owns it.
TavProc::TavDataProcessor* MakeTimeEdit(const SurveyFile& file, const CDataId& id, int type,
                                        double time, const CAttributeMap& map);

} // namespace tavtest
