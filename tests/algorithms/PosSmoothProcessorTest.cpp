#include "TavProcessors.h"
#include "support/NotificationSpy.h"
#include "support/StepEdits.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <vector>

using tavtest::PositionRow;
using tavtest::WantedSelection;

namespace {

constexpr int SMOOTH = 11;

// Every row: a position item, a selection on it, and the item as the run leaves it.
struct Case {
    const char* name;
    std::vector<PositionRow> rows;
    WantedSelection selection;
    std::vector<PositionRow> done;
    std::size_t steps;
};

TEST(PosSmoothProcessorTest, WorkedExamplesRunUndoAndRedo) {
    // Two neighbours before (0, 0) and (1, 0), three selected points, two neighbours after.
    const std::vector<PositionRow> track = {{0, 0, 0}, {1, 1, 0}, {2, 2, 5}, {3, 3, 0},
                                            {4, 4, 0}, {5, 5, 0}, {6, 6, 0}};
    const std::vector<PositionRow> smoothed = {{0, 0, 0}, {1, 1, 0}, {2, 2, 1}, {3, 3, 1},
                                               {4, 4, 1}, {5, 5, 0}, {6, 6, 0}};
    // The same track with a deleted block, far off, inside the selection.
    const std::vector<PositionRow> gapped = {{0, 0, 0}, {1, 1, 0}, {2, 2, 5}, {2.5, 30, 30, true},
                                             {3, 3, 0}, {4, 4, 0}, {5, 5, 0}, {6, 6, 0}};
    const std::vector<PositionRow> gappedDone = {{0, 0, 0},           {1, 1, 0}, {2, 2, 1},
                                                 {2.5, 30, 30, true}, {3, 3, 1}, {4, 4, 1},
                                                 {5, 5, 0},           {6, 6, 0}};
    // A deleted block just outside the selection is not a neighbour.
    const std::vector<PositionRow> deletedNeighbour = {{0, 0, 0}, {1, 1, 0}, {1.5, 9, 9, true},
                                                       {2, 2, 5}, {3, 3, 0}, {4, 4, 0},
                                                       {5, 5, 0}, {6, 6, 0}};
    const std::vector<PositionRow> deletedNeighbourDone = {{0, 0, 0}, {1, 1, 0}, {1.5, 9, 9, true},
                                                           {2, 2, 1}, {3, 3, 1}, {4, 4, 1},
                                                           {5, 5, 0}, {6, 6, 0}};
    const Case cases[] = {
        {"five-point mean from the positions as read", track, tavtest::RunOf(2, 4), smoothed, 3},
        {"a deleted point inside is skipped", gapped, tavtest::RunOf(2, 4), gappedDone, 3},
        {"a deleted point next to the run is no neighbour", deletedNeighbour, tavtest::RunOf(2, 4),
         deletedNeighbourDone, 3},
        {"one neighbour after: the last point keeps its place",
         {track.begin(), track.end() - 1},
         tavtest::RunOf(2, 4),
         {smoothed[0], smoothed[1], smoothed[2], smoothed[3], track[4], track[5]},
         2},
        {"no neighbour after: the last two keep their place",
         {track.begin(), track.end() - 2},
         tavtest::RunOf(2, 4),
         {smoothed[0], smoothed[1], smoothed[2], track[3], track[4]},
         1},
        {"one neighbour before: the first point keeps its place",
         {track.begin() + 1, track.end()},
         tavtest::RunOf(2, 4),
         {track[1], track[2], smoothed[3], smoothed[4], smoothed[5], smoothed[6]},
         2},
        {"one point with two neighbours on each side",
         track,
         tavtest::PointAt(3),
         {track[0], track[1], track[2], {3, 3, 1}, track[4], track[5], track[6]},
         1},
        {"no neighbour queries: the two points at each end keep their place",
         track,
         tavtest::AreaOf(1, -1, 5, 10),
         {track[0], track[1], track[2], {3, 3, 1}, track[4], track[5], track[6]},
         1},
        {"fewer than five points: nothing",
         {track.begin(), track.begin() + 4},
         tavtest::RunOf(1, 2),
         {track.begin(), track.begin() + 4},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavtest::SurveyFile file;
        tavtest::NotificationSpy spy;
        CDataId item = file.AddPositions(1, c.rows);
        auto selection = tavtest::MakeSelection(c.selection, file, item);
        auto processor = tavtest::MakeProcessor(SMOOTH, *selection);
        tavtest::ExpectRunUndoRedo(*processor, file, item, c.rows, c.done, c.steps, spy);
    }
}

} // namespace
