// The gap filling processor, made through the factory: which gaps a walk finds, the blocks it
// adds to the computation and to its linked device, what it refuses, its notifications and its
// undo.
#include "TavProcessors.h"
#include "host/FileStatus.h"
#include "support/NotificationSpy.h"
#include "support/SegmentSelection.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using TavProc::TavDataProcessor;
using TavProc::TavDataSelection;

namespace {

constexpr int kFillGap = 13;
constexpr unsigned short kDeleted = CDataBlock::STATUS_DELETED;
constexpr unsigned short kSourceChanged = CDataBlock::STATUS_SOURCE_CHANGED;

// The computation's positions lie off any straight line, so a new block on the line between two
// of its blocks shows which two it was placed between.
Point CompAt(double t) {
    return Point(t * t + 10, 100 - t, t);
}
// The linked device's positions.
Point DeviceAt(double t) {
    return Point(1000 + t, 2000 + 2 * t, t);
}

// A block time and the status of the computation's block there.
struct Row {
    double t;
    unsigned short status = 0;
};
using Rows = std::vector<Row>;

// Blocks every second from `from` to `to`.
Rows Span(double from, double to) {
    Rows rows;
    for (double t = from; t <= to; t += 1)
        rows.push_back({t});
    return rows;
}
Rows Join(std::initializer_list<Rows> parts) {
    Rows rows;
    for (const Rows& p : parts)
        rows.insert(rows.end(), p.begin(), p.end());
    return rows;
}
Rows Times(std::initializer_list<double> times) {
    Rows rows;
    for (double t : times)
        rows.push_back({t});
    return rows;
}
Rows With(Rows rows, double t, unsigned short status) {
    for (Row& r : rows)
        if (r.t == t)
            r.status = status;
    return rows;
}

// One filled gap: new blocks at `times`, the computation's on the straight line from its block at
// `start` to that at `end`, the device's copies of its block at `start`.
struct Fill {
    double start;
    double end;
    std::vector<double> times;
};

// What a test selects: a time range (or a single time) of an item.
struct Select {
    bool range;
    double from;
    double to = 0;
};
Select Range(double from, double to) {
    return {true, from, to};
}
Select At(double t) {
    return {false, t};
}

// A survey file with a computation (a position item) whose linked device is a second position
// item; both have blocks at the same times.
struct Survey {
    tavtest::SurveyFile file;
    CDataId comp = CDataId::Computation(1);
    CDataId device = CDataId::Device(2);
    Rows rows;

    void Build(const Rows& r, bool declared = true) {
        rows = r;
        DAX::FileAccess& fa = file.Access();
        EXPECT_TRUE(fa.DefineItem(comp, "computed track", ItemSchema::Position()));
        EXPECT_TRUE(fa.DefineItem(device, "GNSS", ItemSchema::Position()));
        for (const Row& row : rows) {
            Add(comp, CompAt(row.t), row.status);
            Add(device, DeviceAt(row.t), 0);
        }
        if (declared) {
            EXPECT_TRUE(fa.DefineComputation(comp, device));
        }
    }

    // Adds a block to `item`; a data-source item's blocks name the computation.
    void Add(const CDataId& item, const Point& p, unsigned short status) {
        DAX::FileAccess& fa = file.Access();
        CDataBlock block(item.IsDataSource() ? comp : item, *fa.GetItemSchema(item), p.z);
        block.SetDataAsDouble(0, p.x);
        block.SetDataAsDouble(1, p.y);
        block.SetStatus(status);
        EXPECT_TRUE(item.IsDataSource() ? fa.AddSourceBlock(item, block) : fa.AddDataBlock(block));
    }

    // A time range (type 2) or a time selection (type 1) of `item`, Y element 1.
    std::unique_ptr<TavDataSelection> Selection(const Select& s, const CDataId& item) const {
        std::unique_ptr<TavDataSelection> selection(
            TavProc::TavDataSelectionCreator().MakeSelection(
                s.range ? TavDataSelection::TIMERANGE : TavDataSelection::TIME, file.Name(), item,
                0, 1, TavDataSelection::NO_ARRAY_INDEX));
        selection->SetTimeMin(s.from);
        selection->SetTimeMax(s.to);
        return selection;
    }

    // A gap filling processor initialised with `selection` of `item`.
    std::unique_ptr<TavDataProcessor> Processor(const Select& s, const CDataId& item) const {
        std::unique_ptr<TavDataProcessor> p(
            TavProc::TavDataProcessorCreator().MakeProcessor(kFillGap));
        p->Init(*Selection(s, item), CAttributeMap());
        return p;
    }
    std::unique_ptr<TavDataProcessor> Processor(const Select& s) const {
        return Processor(s, comp);
    }

    // The items hold the rows' blocks and the fills' new blocks, each once; the new blocks lie
    // where the fills put them, the others are unchanged.
    void ExpectFills(const std::vector<Fill>& fills) const {
        std::set<double> expected;
        for (const Row& r : rows)
            expected.insert(r.t);
        std::set<double> added;
        for (const Fill& f : fills)
            added.insert(f.times.begin(), f.times.end());
        expected.insert(added.begin(), added.end());
        const std::vector<double> times(expected.begin(), expected.end());
        EXPECT_EQ(file.Times(comp), times);
        EXPECT_EQ(file.Times(device), times);

        for (const Fill& f : fills) {
            for (double t : f.times) {
                SCOPED_TRACE("new block at " + std::to_string(t));
                Point line = CompAt(f.start) + (CompAt(f.end) - CompAt(f.start)) *
                                                   ((t - f.start) / (f.end - f.start));
                Point p = file.PositionAt(comp, t);
                EXPECT_NEAR(p.x, line.x, 1e-9);
                EXPECT_NEAR(p.y, line.y, 1e-9);
                EXPECT_EQ(file.StatusAt(comp, t), 0);
                Point copy = DeviceAt(f.start);
                EXPECT_EQ(file.PositionAt(device, t), Point(copy.x, copy.y, t));
                EXPECT_EQ(file.StatusAt(device, t), 0);
            }
        }
        for (const Row& r : rows) {
            if (added.count(r.t))
                continue;
            EXPECT_EQ(file.PositionAt(comp, r.t), CompAt(r.t)) << r.t;
            EXPECT_EQ(file.StatusAt(comp, r.t), r.status) << r.t;
            EXPECT_EQ(file.PositionAt(device, r.t), DeviceAt(r.t)) << r.t;
        }
    }
};

struct WalkCase {
    const char* name;
    Rows rows;
    Select select;
    bool result;
    std::vector<Fill> fills;
    // Sent by the run: one per run of the step composite, then the processor's own; none when
    // the run is refused.
    std::size_t notifications;
};

const WalkCase kWalkCases[] = {
    // Blocks every second: the interval 10 to 15 is a gap of 5 steps, filled with 4 blocks.
    {"worked example",
     Join({Span(1, 10), Span(15, 25)}),
     Range(5, 20),
     true,
     {{10, 15, {11, 12, 13, 14}}},
     2},
    {"1.5 steps are no gap", Join({Span(1, 10), Span(11.5, 20.5)}), Range(5, 15), true, {}, 1},
    {"1.6 steps give one block",
     Join({Span(1, 10), Span(11.6, 20.6)}),
     Range(5, 15),
     true,
     {{10, 11.6, {11}}},
     2},
    {"2.4 steps give one block",
     Join({Span(1, 10), Span(12.4, 20.4)}),
     Range(5, 15),
     true,
     {{10, 12.4, {11}}},
     2},
    {"2.5 steps give two blocks",
     Join({Span(1, 10), Span(12.5, 20.5)}),
     Range(5, 15),
     true,
     {{10, 12.5, {11, 12}}},
     2},
    // Measured between the usable blocks around them, the skipped blocks lie inside the gap.
    {"deleted and marked blocks are passed over",
     Join({Span(1, 10), With(Times({12}), 12, kDeleted), With(Times({13}), 13, kSourceChanged),
           Span(15, 25)}),
     Range(5, 20),
     true,
     {{10, 15, {11, 12, 13, 14}}},
     2},
    // The walk measures from the first usable block, not from the skipped one before it (which
    // would make 5 to 7 a gap and put a copy of the deleted block over the block at 6).
    {"a skipped first block",
     With(Join({Span(1, 10), Span(15, 25)}), 5, kDeleted),
     Range(5, 20),
     true,
     {{10, 15, {11, 12, 13, 14}}},
     2},
    {"a first block marked as changed",
     With(Join({Span(1, 10), Span(15, 25)}), 5, kSourceChanged),
     Range(5, 20),
     true,
     {{10, 15, {11, 12, 13, 14}}},
     2},
    // The walk runs the steps after each gap, so the earlier gaps' steps run again: their blocks
    // are replaced, not doubled, and stay on their lines.
    {"two gaps",
     Join({Span(1, 10), Span(15, 20), Span(24, 30)}),
     Range(5, 28),
     true,
     {{10, 15, {11, 12, 13, 14}}, {20, 24, {21, 22, 23}}},
     3},
    {"three gaps",
     Join({Span(1, 10), Span(13, 20), Span(22.5, 24.5), Span(28.5, 35.5)}),
     Range(5, 30),
     true,
     {{10, 13, {11, 12}}, {20, 22.5, {21, 22}}, {24.5, 28.5, {25.5, 26.5, 27.5}}},
     4},
    // A single selected block: the longer interval around it is the gap, the shorter the step.
    {"a single block before a gap", Times({0, 1, 2, 6, 7}), At(2), true, {{2, 6, {3, 4, 5}}}, 2},
    {"a single block after a gap", Times({0, 1, 5, 6, 7}), At(5), true, {{1, 5, {2, 3, 4}}}, 2},
    {"a single block at 1.5 times the shorter interval",
     Times({0, 2, 4, 7, 8}),
     At(4),
     true,
     {{4, 7, {6}}},
     2},
    {"a single block below 1.5 times the shorter interval",
     Times({0, 2, 4, 6.5, 8}),
     At(4),
     true,
     {},
     2},
    {"a single block that is deleted",
     With(Times({0, 1, 2, 6, 7}), 2, kDeleted),
     At(2),
     true,
     {},
     1},
    {"a range with one usable block",
     With(Times({0, 1, 2, 3, 6, 7}), 3, kDeleted),
     Range(2, 3),
     true,
     {{2, 6, {3, 4, 5}}},
     2},
    {"a range with no block", Join({Span(1, 10), Span(15, 25)}), Range(11, 14), true, {}, 1},
    // The sampling step needs two non-deleted blocks before the selection, and one after.
    {"no block before", Join({Span(1, 10), Span(15, 25)}), Range(1, 20), false, {}, 0},
    {"one block before", Join({Span(1, 10), Span(15, 25)}), Range(2, 20), false, {}, 0},
    {"no block after", Join({Span(1, 10), Span(15, 25)}), Range(5, 25), false, {}, 0},
};

void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name;
}

class FillGapWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(FillGapWalk, FillsTheGapsItFinds) {
    const WalkCase& c = GetParam();
    Survey survey;
    survey.Build(c.rows);
    tavtest::NotificationSpy spy;
    auto processor = survey.Processor(c.select);
    EXPECT_EQ(processor->DoProcessing(), c.result);
    survey.ExpectFills(c.fills);
    EXPECT_EQ(spy.Count(), c.notifications);
}

INSTANTIATE_TEST_SUITE_P(Cases, FillGapWalk, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// The records of a fill: the first run of the steps carries the fill's own record (device, the
// item found, the computation and the selected item) and the step's record; the processor's own
// notification carries none.
TEST(FillGapProcessor, NotifiesEachRunOfTheStepsAndThenItsOwn) {
    Survey survey;
    survey.Build(Join({Span(1, 10), Span(15, 25)}));
    tavtest::NotificationSpy spy;
    auto processor = survey.Processor(Range(5, 20));
    ASSERT_TRUE(processor->DoProcessing());
    ASSERT_EQ(spy.Count(), 2u);

    const auto& steps = spy.All()[0];
    EXPECT_EQ(steps.code, 10);
    EXPECT_EQ(steps.key, CString(ProcessingSubKeys::DATARANGE_CHANGED));
    EXPECT_EQ(steps.operation, 2) << "the composite takes its position move steps' code";
    ASSERT_EQ(steps.updates.size(), 2u);
    const NFData::DataUpdate& fill = steps.updates[0];
    EXPECT_EQ(fill.startTime, 11);
    EXPECT_EQ(fill.endTime, 14);
    EXPECT_EQ(fill.fileName, CString(survey.file.Name()));
    EXPECT_EQ(fill.dataIds,
              (std::vector<CDataId>{survey.device, survey.comp, survey.comp, survey.comp}));
    const NFData::DataUpdate& step = steps.updates[1];
    EXPECT_EQ(step.startTime, 9) << "the step's window: the blocks around the gap start";
    EXPECT_EQ(step.endTime, 15);
    EXPECT_EQ(step.dataIds, std::vector<CDataId>{survey.comp});

    EXPECT_EQ(spy.All()[1].operation, 0);
    EXPECT_TRUE(spy.All()[1].updates.empty());
}

// Nothing is filled where the item does not lead to a computation with a form, or where the
// device has no block to copy; the steps (none) still run.
TEST(FillGapProcessor, FillsNothingWithoutAComputationAndItsDevice) {
    struct Case {
        const char* name;
        bool declared;
        bool selectDevice;
        double deviceUntil; // the device's blocks end here
    };
    const Case cases[] = {
        {"an item that is no computation", true, true, 100},
        {"a computation the application does not know", false, false, 100},
        {"a device without a block at or after the gap start", true, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Survey survey;
        Rows rows = Join({Span(1, 10), Span(15, 25)});
        survey.Build(rows, c.declared);
        // Deleted device blocks are not found by the device's searches.
        for (const Row& r : rows) {
            if (r.t > c.deviceUntil) {
                CDataBlock b;
                unsigned short s = 0;
                double t = r.t;
                DAX::FileAccess& fa = survey.file.Access();
                ASSERT_TRUE(
                    fa.GetDataBlock(survey.device, DAX::SEARCH_AT_OR_AFTER, t, b, s, false));
                fa.UpdateDataStatus(survey.device, kDeleted);
            }
        }
        const std::vector<double> compTimes = survey.file.Times(survey.comp);
        const std::vector<double> deviceTimes = survey.file.Times(survey.device);
        tavtest::NotificationSpy spy;
        auto processor =
            survey.Processor(Range(5, 20), c.selectDevice ? survey.device : survey.comp);
        EXPECT_TRUE(processor->DoProcessing());
        EXPECT_EQ(survey.file.Times(survey.comp), compTimes);
        EXPECT_EQ(survey.file.Times(survey.device), deviceTimes);
        ASSERT_EQ(spy.Count(), 2u);
        EXPECT_TRUE(spy.All()[0].updates.empty());
        // No fill record: the run changed nothing and is undone as nothing, with one
        // notification without records; that drops the composite, so a second undo fails.
        EXPECT_TRUE(processor->UndoProcessing());
        ASSERT_EQ(spy.Count(), 3u);
        EXPECT_TRUE(spy.Last().updates.empty());
        EXPECT_FALSE(processor->UndoProcessing());
        EXPECT_EQ(spy.Count(), 3u);
        EXPECT_EQ(survey.file.Times(survey.comp), compTimes);
        EXPECT_EQ(survey.file.Times(survey.device), deviceTimes);
    }
}

// A data source's blocks name the computation they come from: the computation is filled.
TEST(FillGapProcessor, FillsTheComputationADataSourceComesFrom) {
    Survey survey;
    Rows rows = Join({Span(1, 10), Span(15, 25)});
    survey.Build(rows);
    CDataId source = CDataId::DataSource(3);
    ASSERT_TRUE(survey.file.Access().DefineItem(source, "source", ItemSchema::Position()));
    for (const Row& r : rows)
        survey.Add(source, CompAt(r.t), 0);
    tavtest::NotificationSpy spy;
    auto processor = survey.Processor(Range(5, 20), source);
    ASSERT_TRUE(processor->DoProcessing());
    survey.ExpectFills({{10, 15, {11, 12, 13, 14}}});
    EXPECT_EQ(survey.file.Access().GetBlockCount(source), rows.size());
    ASSERT_FALSE(spy.All().empty());
    ASSERT_FALSE(spy.All()[0].updates.empty());
    EXPECT_EQ(spy.All()[0].updates[0].dataIds,
              (std::vector<CDataId>{survey.device, survey.comp, survey.comp, source}));
}

// A walk that moves on to another file takes a new reference there: the interval between the
// files is no gap, and the gaps inside the second file are filled in it.
TEST(FillGapProcessor, FillsNoGapAcrossFiles) {
    Survey first;
    first.Build(Span(1, 10));
    Survey second;
    second.Build(Join({Span(15, 20), Span(24, 30)}));
    tavtest::SegmentSelection walk(
        {{first.file.Name(), first.comp, 5, 10}, {second.file.Name(), second.comp, 15, 28}});
    std::unique_ptr<TavDataProcessor> processor(
        TavProc::TavDataProcessorCreator().MakeProcessor(kFillGap));
    processor->Init(walk, CAttributeMap());
    EXPECT_TRUE(processor->DoProcessing());
    first.ExpectFills({});
    second.ExpectFills({{20, 24, {21, 22, 23}}});
}

// A walk over many gaps runs every earlier step again after each: each run of the steps carries
// the new gap's fill record and one record per step so far, each step's window reaching from the
// block before its gap start to the block after it (the gap's end on the step's first run, its
// first new block on the later ones); every new block lies on its line, once.
TEST(FillGapProcessor, RunsEveryEarlierStepAgainAfterEachGap) {
    // Spans of blocks every second with gaps of 2 to 7 seconds between them.
    const double gapLengths[] = {2, 5, 3, 7, 4, 6, 2, 5};
    Rows rows = Span(1, 10);
    std::vector<Fill> fills;
    double t = 10;
    for (double length : gapLengths) {
        Fill f{t, t + length, {}};
        for (double k = t + 1; k < t + length; k += 1)
            f.times.push_back(k);
        fills.push_back(f);
        t += length;
        Rows span = Span(t, t + 3);
        rows.insert(rows.end(), span.begin(), span.end());
        t += 3;
    }
    rows.push_back({t + 1});
    Survey survey;
    survey.Build(rows);
    tavtest::NotificationSpy spy;
    auto processor = survey.Processor(Range(5, t));
    ASSERT_TRUE(processor->DoProcessing());
    survey.ExpectFills(fills);

    ASSERT_EQ(spy.Count(), fills.size() + 1);
    for (std::size_t run = 0; run < fills.size(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto& sent = spy.All()[run];
        EXPECT_EQ(sent.operation, 2);
        ASSERT_EQ(sent.updates.size(), run + 2);
        const Fill& gap = fills[run];
        const NFData::DataUpdate& fill = sent.updates[0];
        EXPECT_EQ(fill.startTime, gap.start + 1);
        EXPECT_EQ(fill.endTime, gap.times.back());
        EXPECT_EQ(fill.dataIds,
                  (std::vector<CDataId>{survey.device, survey.comp, survey.comp, survey.comp}));
        for (std::size_t step = 0; step <= run; ++step) {
            const NFData::DataUpdate& u = sent.updates[step + 1];
            EXPECT_EQ(u.startTime, fills[step].start - 1) << step;
            // On its first run the step's gap is still open; after it, its first new block.
            EXPECT_EQ(u.endTime, step == run ? fills[step].end : fills[step].start + 1) << step;
            EXPECT_EQ(u.fileName, CString(survey.file.Name()));
            EXPECT_EQ(u.dataIds, std::vector<CDataId>{survey.comp}) << step;
        }
    }
    EXPECT_TRUE(spy.Last().updates.empty());
}

// The steps of a walk over two files run in the order made, each in its own file: the second
// gap's run carries its fill record, then the first file's step record, then the second's.
TEST(FillGapProcessor, RunsTheStepsOfTwoFilesInTheirOrder) {
    Survey first;
    first.Build(Join({Span(1, 10), Span(15, 20)}));
    Survey second;
    second.Build(Join({Span(30, 35), Span(40, 45)}));
    tavtest::SegmentSelection walk(
        {{first.file.Name(), first.comp, 5, 20}, {second.file.Name(), second.comp, 32, 43}});
    std::unique_ptr<TavDataProcessor> processor(
        TavProc::TavDataProcessorCreator().MakeProcessor(kFillGap));
    processor->Init(walk, CAttributeMap());
    tavtest::NotificationSpy spy;
    EXPECT_TRUE(processor->DoProcessing());
    first.ExpectFills({{10, 15, {11, 12, 13, 14}}});
    second.ExpectFills({{35, 40, {36, 37, 38, 39}}});

    ASSERT_EQ(spy.Count(), 3u);
    const auto& runs = spy.All();
    ASSERT_EQ(runs[0].updates.size(), 2u);
    ASSERT_EQ(runs[1].updates.size(), 3u);
    struct Expected {
        const NFData::DataUpdate& update;
        const Survey& survey;
        double start, end;
    };
    const Expected expected[] = {
        {runs[0].updates[0], first, 11, 14},  {runs[0].updates[1], first, 9, 15},
        {runs[1].updates[0], second, 36, 39}, {runs[1].updates[1], first, 9, 11},
        {runs[1].updates[2], second, 34, 40},
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(e.update.fileName, CString(e.survey.file.Name()));
        EXPECT_EQ(e.update.startTime, e.start);
        EXPECT_EQ(e.update.endTime, e.end);
    }
}

// A gap whose X difference is not a finite number: the copies of the block at the gap start are
// added, but their move is refused, so they stay plain copies; the run fails, and the later gap
// gets its device copies and its step but no run of the steps.
TEST(FillGapProcessor, AMoveThatWouldNotStayFiniteFailsTheRun) {
    Survey survey;
    survey.Build(Join({Span(1, 10), Span(15, 20), Span(24, 30)}));
    survey.Add(survey.comp, Point(-1.7e308, 90, 10), 0);
    survey.Add(survey.comp, Point(1.7e308, 85, 15), 0);
    tavtest::NotificationSpy spy;
    auto processor = survey.Processor(Range(5, 28));
    EXPECT_FALSE(processor->DoProcessing());

    for (double t : {11, 12, 13, 14}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(survey.file.PositionAt(survey.comp, t), Point(-1.7e308, 90, t));
        EXPECT_EQ(survey.file.StatusAt(survey.comp, t), 0);
        Point copy = DeviceAt(10);
        EXPECT_EQ(survey.file.PositionAt(survey.device, t), Point(copy.x, copy.y, t));
    }
    std::vector<double> compTimes = survey.file.Times(survey.comp);
    for (double t : {21, 22, 23}) {
        EXPECT_EQ(std::count(compTimes.begin(), compTimes.end(), t), 0) << t;
        Point copy = DeviceAt(20);
        EXPECT_EQ(survey.file.PositionAt(survey.device, t), Point(copy.x, copy.y, t));
    }
    ASSERT_EQ(spy.Count(), 2u);
    EXPECT_EQ(spy.All()[0].updates.size(), 2u);
    EXPECT_TRUE(spy.Last().updates.empty());
}

class FillGapUndo : public ::testing::Test {
protected:
    void SetUp() override {
        survey.Build(Join({Span(1, 10), Span(15, 20), Span(24, 30)}));
        processor = survey.Processor(Range(5, 28));
    }

    Survey survey;
    std::unique_ptr<TavDataProcessor> processor;
    tavtest::NotificationSpy spy;
};

TEST_F(FillGapUndo, MarksTheDeviceCopiesAndNotifiesOncePerGapLatestFirst) {
    ASSERT_TRUE(processor->DoProcessing());
    spy.Reset();
    ASSERT_TRUE(processor->UndoProcessing());

    for (double t : {11, 12, 13, 14, 21, 22, 23}) {
        EXPECT_EQ(survey.file.StatusAt(survey.device, t), kSourceChanged) << t;
        // The computation's new blocks are left as they are.
        EXPECT_EQ(survey.file.StatusAt(survey.comp, t), 0) << t;
    }
    for (double t : {10, 15, 20, 24})
        EXPECT_EQ(survey.file.StatusAt(survey.device, t), 0) << t;

    ASSERT_EQ(spy.Count(), 2u);
    const double windows[2][2] = {{21, 23}, {11, 14}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(spy.All()[i].updates.size(), 1u);
        const NFData::DataUpdate& u = spy.All()[i].updates[0];
        EXPECT_EQ(u.startTime, windows[i][0]);
        EXPECT_EQ(u.endTime, windows[i][1]);
        EXPECT_EQ(u.fileName, CString(survey.file.Name()));
        EXPECT_NE(std::find(u.dataIds.begin(), u.dataIds.end(), survey.device), u.dataIds.end());
    }

    CString text;
    ASSERT_TRUE(survey.file.Access().GetParameterBlock(1, text));
    DAX::FileStatus status;
    ASSERT_TRUE(status.SetBuffer(text)) << text.str();
    EXPECT_EQ(status.GetText(), CString("Data Source changed"));
    EXPECT_GT(status.GetTimeStamp().GetSeconds(), 0);

    // The composite is gone: a second undo has nothing to do.
    spy.Reset();
    EXPECT_FALSE(processor->UndoProcessing());
    EXPECT_EQ(spy.Count(), 0u);
}

TEST_F(FillGapUndo, RedoLooksAtTheDataAsItThenIs) {
    ASSERT_TRUE(processor->DoProcessing());
    ASSERT_TRUE(processor->UndoProcessing());
    // The computation's new blocks stayed: there is no gap left to fill.
    spy.Reset();
    EXPECT_TRUE(processor->DoProcessing());
    EXPECT_EQ(spy.Count(), 1u);
    // Nothing was filled: the undo of the redo is an undo of nothing.
    EXPECT_TRUE(processor->UndoProcessing());
}

TEST_F(FillGapUndo, ASecondRunAddsToTheFirst) {
    ASSERT_TRUE(processor->DoProcessing());
    // A new gap: the blocks at 17 and 18 deleted.
    for (double t : {17.0, 18.0}) {
        CDataBlock b;
        unsigned short s = 0;
        DAX::FileAccess& fa = survey.file.Access();
        fa.SetIncludeDeleted(survey.comp, true);
        ASSERT_TRUE(fa.GetDataBlock(survey.comp, DAX::SEARCH_AT_OR_AFTER, t, b, s, false));
        fa.UpdateDataStatus(survey.comp, kDeleted);
    }
    spy.Reset();
    ASSERT_TRUE(processor->DoProcessing());
    // The new gap's run of the steps runs the first run's two steps too: the new fill's record
    // and three steps' records.
    ASSERT_EQ(spy.Count(), 2u);
    EXPECT_EQ(spy.All()[0].updates.size(), 4u);
    EXPECT_EQ(survey.file.StatusAt(survey.comp, 17), 0);
    EXPECT_EQ(survey.file.StatusAt(survey.device, 18), 0);

    spy.Reset();
    ASSERT_TRUE(processor->UndoProcessing());
    EXPECT_EQ(spy.Count(), 3u) << "the gaps of both runs";
    EXPECT_EQ(spy.All()[0].updates[0].startTime, 17);
    EXPECT_EQ(survey.file.StatusAt(survey.device, 17), kSourceChanged);
}

TEST(FillGapProcessor, RefusesToRunOrUndoBeforeInit) {
    std::unique_ptr<TavDataProcessor> processor(
        TavProc::TavDataProcessorCreator().MakeProcessor(kFillGap));
    tavtest::NotificationSpy spy;
    EXPECT_FALSE(processor->DoProcessing());
    EXPECT_FALSE(processor->UndoProcessing());
    EXPECT_EQ(spy.Count(), 0u);
}

} // namespace
