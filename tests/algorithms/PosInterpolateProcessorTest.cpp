#include "TavProcessors.h"
#include "support/NotificationSpy.h"
#include "support/Selections.h"
#include "support/StepEdits.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using tavtest::PositionRow;
using tavtest::WantedSelection;

namespace {

enum { CURVE = 5, LINEAR = 6, SMOOTH = 11 };

// Every row: a position item, a selection on it, a processor kind, and the item as the run
// leaves it (the moved blocks at their new place, all others as they were).
struct Case {
    const char* name;
    std::vector<PositionRow> rows;
    WantedSelection selection;
    int type;
    std::vector<PositionRow> done;
    std::size_t steps;
};

// The same rows with the blocks at the times of `moved` moved to their x and y.
std::vector<PositionRow> With(std::vector<PositionRow> rows,
                              std::initializer_list<PositionRow> moved) {
    for (const PositionRow& m : moved)
        for (PositionRow& r : rows)
            if (r.t == m.t) {
                r.x = m.x;
                r.y = m.y;
            }
    return rows;
}

TEST(PosInterpolateProcessorTest, WorkedExamplesRunUndoAndRedo) {
    const std::vector<PositionRow> linearTrack = {{0, 0, 0}, {4, 7, -3}, {10, 10, 20}};
    const std::vector<PositionRow> line = {{0, 0, 0}, {1, 1, 0}, {2, 2, 5}, {3, 3, 0}, {4, 4, 0}};
    const std::vector<PositionRow> oneBefore = {{1, 1, 0}, {2, 2, 5}, {3, 3, 0}, {4, 4, 3}};
    const std::vector<PositionRow> sameEnds = {
        {0, 0, 0}, {1, 5, 5}, {2, 7, 7}, {3, 5, 5}, {4, 9, 9}};
    // A run with a deleted block inside it, and a deleted block off the line just after it.
    const std::vector<PositionRow> gapped = {{0, 0, 0},       {1, 1, 0},  {2, 2, 3},
                                             {3, 3, 4, true}, {4, 4, -1}, {5, 5, 9, true},
                                             {6, 6, 0},       {7, 7, 0}};
    const Case cases[] = {
        {"linear in time", linearTrack, tavtest::PointAt(4), LINEAR, With(linearTrack, {{4, 4, 8}}),
         1},
        {"one neighbour on each side: the curve falls back to linear", linearTrack,
         tavtest::PointAt(4), CURVE, With(linearTrack, {{4, 4, 8}}), 1},
        {"straight line: the cubic is zero", line, tavtest::PointAt(2), CURVE,
         With(line, {{2, 2, 0}}), 1},
        {"one neighbour before only: linear", oneBefore, tavtest::PointAt(2), CURVE,
         With(oneBefore, {{2, 2, 0}}), 1},
        {"nearest neighbours at one place: the curve does not move", sameEnds, tavtest::PointAt(2),
         CURVE, sameEnds, 1},
        {"nearest neighbours at one place: linear moves onto it", sameEnds, tavtest::PointAt(2),
         LINEAR, With(sameEnds, {{2, 5, 5}}), 1},
        {"a run with deleted blocks inside and next to it", gapped, tavtest::RunOf(2, 4), CURVE,
         With(gapped, {{2, 2, 0}, {3, 3, 0}, {4, 4, 0}}), 3},
        {"a run, linear", gapped, tavtest::RunOf(2, 4), LINEAR,
         With(gapped, {{2, 2, 0}, {3, 3, 0}, {4, 4, 0}}), 3},
        {"no neighbour after: no step", line, tavtest::RunOf(3, 4), CURVE, line, 0},
        {"no neighbour queries: no step", line, tavtest::AreaOf(0, 0, 10, 10), CURVE, line, 0},
        {"nothing selected", line, tavtest::PointAt(9), CURVE, line, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavtest::SurveyFile file;
        tavtest::NotificationSpy spy;
        CDataId item = file.AddPositions(1, c.rows);
        auto selection = tavtest::MakeSelection(c.selection, file, item);
        auto processor = tavtest::MakeProcessor(c.type, *selection);
        tavtest::ExpectRunUndoRedo(*processor, file, item, c.rows, c.done, c.steps, spy);
    }
}

// Through a multi selection the elements are those of the child the walk stands on (found by the
// model test: the run read both coordinates from the multi selection's own element 0).
TEST(PosInterpolateProcessorTest, MultiSelectionReadsTheElementsOfItsChild) {
    const std::vector<PositionRow> track = {{0, 0, 0}, {4, 7, -3}, {10, 10, 20}};
    for (int type : {LINEAR, SMOOTH}) {
        SCOPED_TRACE(type);
        tavtest::SurveyFile file;
        tavtest::NotificationSpy spy;
        CDataId item = file.AddPositions(1, track);
        std::unique_ptr<TavProc::TavDataSelection> multi(
            TavProc::TavDataSelectionCreator().MakeSelection(
                TavProc::TavDataSelection::MULTI, "", CDataId(), 0, 0,
                TavProc::TavDataSelection::NO_ARRAY_INDEX));
        multi->AddSelection(tavtest::MakeSelection(tavtest::PointAt(4), file, item).release());
        auto processor = tavtest::MakeProcessor(type, *multi);
        // Smoothing has too few points for a window: nothing moves.
        std::vector<PositionRow> done = type == LINEAR ? With(track, {{4, 4, 8}}) : track;
        tavtest::ExpectRunUndoRedo(*processor, file, item, track, done, type == LINEAR ? 1 : 0,
                                   spy);
    }
}

// The cubic across the track, cross-checked against a computation in another form: the chord's
// frame by projection and the cubic through the four cross-track samples in Lagrange form.
TEST(PosInterpolateProcessorTest, CurveMatchesAnIndependentCubic) {
    const Point b1(0, 1, 0), b0(2, 0, 2), a0(6, 1, 5);
    // The same processor runs twice, with a1 moved between the runs: the second run follows
    // the cubic of the moved neighbour.
    const Point a1s[2] = {Point(9, 4, 9), Point(10, 8, 9)};
    tavtest::SurveyFile file;
    std::unique_ptr<TavProc::TavDataProcessor> processor;
    CDataId item;
    for (const Point& a1 : a1s) {
        SCOPED_TRACE(a1.y);
        const std::vector<double> runTimes = {2.5, 3, 4, 4.75};

        const double dx = a0.x - b0.x, dy = a0.y - b0.y, len = std::hypot(dx, dy);
        const double ux = dx / len, uy = dy / len; // along the chord
        const double nx = uy, ny = -ux;            // across it
        auto across = [&](const Point& q) { return (q.x - b0.x) * nx + (q.y - b0.y) * ny; };
        const double s[4] = {b1.z - b0.z, 0, a0.z - b0.z, a1.z - b0.z};
        const double d[4] = {across(b1), across(b0), across(a0), across(a1)};
        auto cubic = [&](double x) {
            double sum = 0;
            for (int i = 0; i < 4; ++i) {
                double term = d[i];
                for (int j = 0; j < 4; ++j)
                    if (j != i)
                        term *= (x - s[j]) / (s[i] - s[j]);
                sum += term;
            }
            return sum;
        };
        // The neighbours are not on one line, so the curve leaves the chord.
        ASSERT_GT(std::fabs(cubic(1)), 0.1);

        std::vector<PositionRow> rows = {{b1.z, b1.x, b1.y}, {b0.z, b0.x, b0.y}};
        std::vector<PositionRow> done = rows;
        for (double t : runTimes) {
            rows.push_back({t, 100 + t, -50 * t}); // far off: only the time counts
            const double along = (t - b0.z) / (a0.z - b0.z) * len;
            const double off = cubic(t - b0.z);
            done.push_back({t, b0.x + along * ux + off * nx, b0.y + along * uy + off * ny});
        }
        for (const Point& a : {a0, a1}) {
            rows.push_back({a.z, a.x, a.y});
            done.push_back(rows.back());
        }

        if (!processor) {
            item = file.AddPositions(1, rows);
            auto selection = tavtest::MakeSelection(tavtest::RunOf(2.5, 4.75), file, item);
            processor = tavtest::MakeProcessor(CURVE, *selection);
        } else {
            file.AddBlock(item, a1.z, a1.x, a1.y);
        }
        ASSERT_TRUE(processor->DoProcessing());
        tavtest::ExpectPositions(file, item, done, 1e-9);
        ASSERT_TRUE(processor->UndoProcessing());
        tavtest::ExpectPositions(file, item, rows, 1e-9);
    }
}

// The undo shared by the interpolation and smoothing processors, and the guard before Init.
TEST(PosInterpolateProcessorTest, UndoBeforeAnyRunAndRunBeforeInitAreRefused) {
    tavtest::SurveyFile file;
    tavtest::NotificationSpy spy;
    CDataId item = file.AddPositions(1, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
    auto selection = tavtest::MakeSelection(tavtest::PointAt(1), file, item);
    for (int type : {CURVE, LINEAR, SMOOTH}) {
        SCOPED_TRACE(type);
        auto processor = tavtest::MakeProcessor(type, *selection);
        EXPECT_FALSE(processor->UndoProcessing());
        std::unique_ptr<TavProc::TavDataProcessor> bare(
            TavProc::TavDataProcessorCreator().MakeProcessor(type));
        EXPECT_FALSE(bare->DoProcessing());
        EXPECT_FALSE(bare->UndoProcessing());
    }
    EXPECT_EQ(spy.Count(), 0u);
}

// The undo puts back the one block the run changed; the refused block was never changed, so
// there is nothing to put back there and the undo succeeds.
TEST(PosInterpolateProcessorTest, RefusedStepFailsTheRunAndTheOthersStillRun) {
    tavtest::SurveyFile file;
    const std::vector<PositionRow> rows = {{0, 0, 0}, {1, 1, 0}, {2, 2, 5},
                                           {3, 3, 5}, {4, 4, 0}, {5, 5, 0}};
    CDataId item = file.AddPositions(1, rows);
    file.Access().SetUpdateRefusal([](const CDataId&, double t) { return t == 2; });
    auto selection = tavtest::MakeSelection(tavtest::RunOf(2, 3), file, item);
    auto processor = tavtest::MakeProcessor(CURVE, *selection);
    EXPECT_FALSE(processor->DoProcessing());
    tavtest::ExpectPositions(file, item, With(rows, {{3, 3, 0}}));
    EXPECT_TRUE(processor->UndoProcessing());
    tavtest::ExpectPositions(file, item, rows, 0.0);
}

} // namespace
