#pragma once

#include "processor/TavDataProcessor.h"
#include "selection/TavDataSelection.h"
#include "support/SurveyFile.h"

#include <memory>
#include <vector>

namespace tavtest {

class NotificationSpy;

// What a test selects on a position item (X element 0, Y element 1): a point at `from`, a run
// from `from` to `to`, or the blocks inside a rectangle.
struct WantedSelection {
    int type;
    double from = 0.0;
    double to = 0.0;
    double xmin = 0.0;
    double ymin = 0.0;
    double xmax = 0.0;
    double ymax = 0.0;
};
WantedSelection PointAt(double t);
WantedSelection RunOf(double from, double to);
WantedSelection AreaOf(double xmin, double ymin, double xmax, double ymax);

std::unique_ptr<TavProc::TavDataSelection> MakeSelection(const WantedSelection& wanted,
                                                         const SurveyFile& file, const CDataId& id);

// A processor of `type` made by the factory and initialised with `selection` and an empty map.
std::unique_ptr<TavProc::TavDataProcessor>
MakeProcessor(int type, const TavProc::TavDataSelection& selection);

// Every block of the item holds the X and Y of its row (to within `tolerance`) and its deleted
// mark; the item has exactly the rows' times.
void ExpectPositions(const SurveyFile& file, const CDataId& id,
                     const std::vector<PositionRow>& rows, double tolerance = 1e-9);

// Runs an interpolation or smoothing processor through its life as the undo history does: run,
// undo, a second undo (refused), redo, undo. After each run the item holds `done` and `steps`
// blocks were moved; after each undo it holds `original` again. Each run and each undo sends
// two notifications: the step composite's, with one record per step and the position move's
// operation code, then the processor's own, with none.
void ExpectRunUndoRedo(TavProc::TavDataProcessor& processor, const SurveyFile& file,
                       const CDataId& id, const std::vector<PositionRow>& original,
                       const std::vector<PositionRow>& done, std::size_t steps,
                       NotificationSpy& spy);

} // namespace tavtest
