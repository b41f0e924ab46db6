#pragma once

#include "host/CDataId.h"
#include "selection/TavDataSelection.h"

#include <memory>
#include <ostream>
#include <vector>

namespace tavtest {

class SurveyFile;

// A selection of `type` made by the factory on item `id` of `file`, with X element 0, Y element
// 1 and no array index.
std::unique_ptr<TavProc::TavDataSelection> MakeSelection(int type, const SurveyFile& file,
                                                         const CDataId& id);

// The time stamps of the blocks a full walk of the block form visits, first step included.
std::vector<double> WalkTimes(TavProc::TavDataSelection& selection);

// The times (z) of a list of neighbour points.
std::vector<double> TimesOf(const std::vector<Point>& points);

} // namespace tavtest

// Lets test failures show points as (x, y, z).
void PrintTo(const Point& p, std::ostream* os);
