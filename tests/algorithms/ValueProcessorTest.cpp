/*
 * Runs the cubic, linear and smoothing value edits on survey and tide-station files that the tests
 * write, and compares what is then in the file with hand-worked numbers or a separately computed
 * Lagrange cubic. Most tests take the same path: write blocks, build a selection and processor
 * through one helper, run it, read the file back, undo it and read again. Runs and undos are
 * called directly on the processor, without an undo stack. The notification spy must be reset
 * before each counted call. The two tide tests also swap the shared search folders and put them
 * back at the end.
 */
#include "TavProcessors.h"
#include "host/DataSearch.h"
#include "host/TideStationDataSource.h"
#include "support/NotificationSpy.h"
#include "support/SurveyFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using TavProc::TavDataProcessor;
using TavProc::TavDataSelection;
using tavtest::ValueRow;

namespace {

// These numbers go to MakeProcessor as they stand, so they must stay equal to the types it knows.
enum ProcessorType { VALUE_CUBIC = 7, VALUE_LINEAR = 8, VALUE_SMOOTH = 12 };
// Marks a selection of a whole element rather than one entry of an array. EntryAt uses the same
// value to choose how it reads.
constexpr unsigned short kNoIndex = TavDataSelection::NO_ARRAY_INDEX;

// A processor of `type` initialised with a selection of `kind` on `item`: a time selection at
// `from`, or a time range from `from` to `to`.
std::unique_ptr<TavDataProcessor> MakeValueEdit(const std::string& file, const CDataId& item,
                                                int type, int kind, double from, double to,
                                                unsigned short dataY = 0,
                                                unsigned short arrayIndex = kNoIndex) {
    // The selection dies when this function returns, while the caller runs and undoes the
    // processor later. The processor therefore has to live on what Init took from it.
    std::unique_ptr<TavDataSelection> selection(TavProc::TavDataSelectionCreator().MakeSelection(
        kind, file.c_str(), item, 0, dataY, arrayIndex));
    // Both ends are set for either kind of selection. For a time selection the cases pass the same
    // time twice, as in 5 and 5.
    selection->SetTimeMin(from);
    selection->SetTimeMax(to);
    std::unique_ptr<TavDataProcessor> p(TavProc::TavDataProcessorCreator().MakeProcessor(type));
    p->Init(*selection, CAttributeMap());
    return p;
}

// Gives one value per block in the order of Times, with deleted blocks included, so the expected
// lists need an entry for those as well.
std::vector<double> Values(const tavtest::SurveyFile& f, const CDataId& item) {
    std::vector<double> values;
    for (double t : f.Times(item))
        values.push_back(f.ValueAt(item, t));
    return values;
}

// Element `element` of the block at `t`, or its entry `entry` unless that is kNoIndex.
double EntryAt(tavtest::SurveyFile& f, const CDataId& item, double t, unsigned short element,
               unsigned short entry) {
    // Starting from NaN makes a missing block show up: if none lies at `t`, NaN comes back and
    // EXPECT_NEAR fails on it, where a start of 0 could pass by chance.
    double v = std::nan("");
    unsigned short status = 0;
    // The callback's result says whether to go on. It turns false at the first block at or after
    // `t`, which relies on the blocks coming in time order.
    f.Access().ForEachBlock(item, [&](const CDataBlock& b) {
        if (b.m_time == t) {
            // The overload without an entry reads the element as a single value, the other reads
            // one entry of an array element.
            if (entry == kNoIndex)
                b.GetDataAsDouble(element, v, status, 1, false);
            else
                b.GetDataAsDouble(element, entry, v, status, 1, false);
        }
        return b.m_time < t;
    });
    return v;
}

void ExpectValues(const std::vector<double>& actual, const std::vector<double>& expected) {
    // The sizes are checked first because the loop indexes both lists by the first one's length. A
    // failed ASSERT leaves only this helper, so the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "block " << i;
}

// Every processor through the host: run, undo (every value back), run again (a redo). Each run
// and each undo sends two notifications: the steps' records, then the processor's own, empty.
TEST(ValueProcessorTest, WorkedExamplesRunUndoAndRedo) {
    struct Case {
        const char* what;
        int type;
        int kind;
        std::vector<ValueRow> rows;
        double from;
        double to;
        std::vector<double> expected; // every block's value after the run
    };
    const int RANGE = TavDataSelection::TIMERANGE;
    const int TIME = TavDataSelection::TIME;
    // Worked by hand. Linear: the chord from (0, 1) to (10, 3) is 2 at time 5, and 2 - 7 = -5.
    // Cubic: the four neighbours lie on t * t, so time 2 gets 4, and 4 - 100 = -96, while the
    // chord from (1, 1) to (3, 9) gives 5. Smoothing: (0+1+2+8+4)/5 = 3, (1+2+8+4+5)/5 = 4,
    // (2+8+4+5+6)/5 = 5. Each mean uses the values from before the run; with the 3 already written
    // at time 2, the second would be 4.2.
    const Case cases[] = {
        {"linear: correction -5", VALUE_LINEAR, RANGE, {{0, 1}, {5, 7}, {10, 3}}, 5, 5, {1, 2, 3}},
        {"linear through a time selection",
         VALUE_LINEAR,
         TIME,
         {{0, 1}, {5, 7}, {10, 3}},
         5,
         5,
         {1, 2, 3}},
        {"cubic (s + 1)^2: correction -96",
         VALUE_CUBIC,
         RANGE,
         {{0, 0}, {1, 1}, {2, 100}, {3, 9}, {4, 16}},
         2,
         2,
         {0, 1, 4, 9, 16}},
        {"linear ignores the second neighbours",
         VALUE_LINEAR,
         RANGE,
         {{0, 0}, {1, 1}, {2, 100}, {3, 9}, {4, 16}},
         2,
         2,
         {0, 1, 5, 9, 16}},
        {"cubic with one neighbour before falls back to the chord",
         VALUE_CUBIC,
         RANGE,
         {{1, 1}, {2, 100}, {3, 9}, {4, 16}},
         2,
         2,
         {1, 5, 9, 16}},
        {"cubic bridges a run with one curve",
         VALUE_CUBIC,
         RANGE,
         {{0, 0}, {1, 1}, {2, 50}, {3, 60}, {4, 16}, {5, 25}},
         2,
         3,
         {0, 1, 4, 9, 16, 25}},
        {"deleted neighbours are passed over",
         VALUE_CUBIC,
         RANGE,
         {{0, 0}, {1, 1}, {1.5, 42, true}, {2, 100}, {2.5, 55, true}, {3, 9}, {4, 16}},
         2,
         2,
         {0, 1, 42, 4, 55, 9, 16}},
        {"deleted blocks inside the range are interpolated too",
         VALUE_LINEAR,
         RANGE,
         {{1, 1}, {1.5, 42, true}, {2, 100}, {2.5, 55, true}, {3, 9}},
         1.5,
         2.5,
         {1, 3, 5, 7, 9}},
        {"no neighbour after: nothing changes",
         VALUE_LINEAR,
         RANGE,
         {{0, 1}, {5, 7}},
         5,
         5,
         {1, 7}},
        {"smoothing: 3, 4, 5",
         VALUE_SMOOTH,
         RANGE,
         {{0, 0}, {1, 1}, {2, 2}, {3, 8}, {4, 4}, {5, 5}, {6, 6}},
         2,
         4,
         {0, 1, 3, 4, 5, 5, 6}},
        {"smoothing one value: 2",
         VALUE_SMOOTH,
         RANGE,
         {{0, 0}, {1, 0}, {2, 10}, {3, 0}, {4, 0}},
         2,
         2,
         {0, 0, 2, 0, 0}},
        {"smoothing through a time selection",
         VALUE_SMOOTH,
         TIME,
         {{0, 0}, {1, 0}, {2, 10}, {3, 0}, {4, 0}},
         2,
         2,
         {0, 0, 2, 0, 0}},
        {"smoothing skips a deleted block inside and a deleted neighbour",
         VALUE_SMOOTH,
         RANGE,
         {{0, 0}, {0.5, 9, true}, {1, 1}, {2, 2}, {2.5, 100, true}, {3, 8}, {4, 4}, {5, 5}, {6, 6}},
         2,
         4,
         {0, 9, 1, 3, 100, 4, 5, 5, 6}},
        {"smoothing with one neighbour after keeps the last value",
         VALUE_SMOOTH,
         RANGE,
         {{0, 0}, {1, 1}, {2, 2}, {3, 8}, {4, 4}, {5, 5}},
         2,
         4,
         {0, 1, 3, 4, 4, 5}},
        {"smoothing with none after keeps the last two",
         VALUE_SMOOTH,
         RANGE,
         {{0, 0}, {1, 1}, {2, 2}, {3, 8}, {4, 4}},
         2,
         4,
         {0, 1, 3, 8, 4}},
        {"smoothing fewer than five values: nothing",
         VALUE_SMOOTH,
         RANGE,
         {{0, 0}, {1, 1}, {2, 2}, {3, 8}},
         0,
         3,
         {0, 1, 2, 8}},
    };
    // One spy serves all the cases, so it is reset before each run and each undo whose
    // notifications are counted.
    tavtest::NotificationSpy spy;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tavtest::SurveyFile f;
        CDataId item = f.AddValues(1, c.rows);
        const std::vector<double> original = Values(f, item);
        auto p = MakeValueEdit(f.Name(), item, c.type, c.kind, c.from, c.to);
        spy.Reset();

        ASSERT_TRUE(p->DoProcessing());
        ExpectValues(Values(f, item), c.expected);
        ASSERT_EQ(spy.Count(), 2u);
        EXPECT_TRUE(spy.All()[1].updates.empty());
        // Compared exactly, not within a tolerance: the first notification must be empty just when
        // no value moved, as in the cases with no neighbour after or with fewer than five values.
        bool changed = Values(f, item) != original;
        EXPECT_EQ(spy.All()[0].updates.empty(), !changed);
        for (const NFData::DataUpdate& r : spy.All()[0].updates)
            EXPECT_EQ(r.fileName, CString(f.Name()));

        spy.Reset();
        // The values are compared with those read from the file before the run, not with the
        // case's rows, so the check covers whatever the file gave back at first.
        ASSERT_TRUE(p->UndoProcessing());
        ExpectValues(Values(f, item), original);
        EXPECT_EQ(spy.Count(), 2u);
        EXPECT_FALSE(p->UndoProcessing()); // the steps are gone

        // A redo is simply a second DoProcessing on the same processor. It must work after the
        // undo has used up the steps, so the processor has to be able to build them anew.
        ASSERT_TRUE(p->DoProcessing());
        ExpectValues(Values(f, item), c.expected);
        // Deleted marks are never touched.
        for (const ValueRow& r : c.rows)
            EXPECT_EQ((f.StatusAt(item, r.t) & CDataBlock::STATUS_DELETED) != 0, r.deleted);
    }
}

// The steps carry the selection's Y element and its array index under "array_index", so only
// that entry of the array changes; without an array index (65535) the whole element is the value.
TEST(ValueProcessorTest, StepsCarryTheElementAndArrayIndex) {
    struct Case {
        int type;
        unsigned short dataY;
        unsigned short arrayIndex;
    };
    // Array entries 2, 0 and 3 are each edited by a different processor. The two cases without an
    // index select element 0, so there no entry of the array may change.
    const Case cases[] = {
        {VALUE_LINEAR, 1, 2},        {VALUE_CUBIC, 1, 0},         {VALUE_SMOOTH, 1, 3},
        {VALUE_LINEAR, 0, kNoIndex}, {VALUE_SMOOTH, 0, kNoIndex},
    };
    // The values around block 2 lie on the line v = 10 t (+ entry); block 2 is off by 100.
    auto valueOf = [](double t, unsigned short entry) { return 10 * t + entry; };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " index " + std::to_string(c.arrayIndex));
        tavtest::SurveyFile f;
        // The item is defined by hand because it needs two elements: a single value as element 0
        // and an array of four entries as element 1.
        CDataId item = CDataId::Device(2);
        ItemSchema schema;
        schema.AddElement("depth");
        schema.AddElement("beams", 4);
        schema.SetValueElement(0);
        ASSERT_TRUE(f.Access().DefineItem(item, "beams", schema));
        for (double t : {0.0, 1.0, 2.0, 3.0, 4.0}) {
            CDataBlock block(item, schema, t);
            // The offset goes on element 0 and on all four entries of block 2. An edit that strays
            // to the wrong element or entry would remove an offset that the checks expect to find.
            double offset = t == 2.0 ? 100.0 : 0.0;
            block.SetDataAsDouble(0, valueOf(t, 0) + offset);
            for (unsigned short e = 0; e < 4; ++e)
                block.SetDataAsDouble(1, e, valueOf(t, e) + offset);
            ASSERT_TRUE(f.Access().AddDataBlock(block));
        }
        auto p = MakeValueEdit(f.Name(), item, c.type, TavDataSelection::TIMERANGE, 2, 2, c.dataY,
                               c.arrayIndex);
        ASSERT_TRUE(p->DoProcessing());

        // A smoothed block 2 becomes the mean of 10 t + e over t = 0..4 plus 100 / 5.
        const double fixed = c.type == VALUE_SMOOTH ? 20.0 : 0.0;
        EXPECT_NEAR(EntryAt(f, item, 2, 0, kNoIndex), valueOf(2, 0) + (c.dataY == 0 ? fixed : 100),
                    1e-9);
        for (unsigned short e = 0; e < 4; ++e) {
            // Both the element and the entry must match. With kNoIndex, `dataY` is 0 in these
            // cases, so this is false for each entry and all four must still be 100 off.
            bool edited = c.dataY == 1 && e == c.arrayIndex;
            EXPECT_NEAR(EntryAt(f, item, 2, 1, e), valueOf(2, e) + (edited ? fixed : 100), 1e-9)
                << "entry " << e;
        }
        ASSERT_TRUE(p->UndoProcessing());
        EXPECT_NEAR(EntryAt(f, item, 2, 0, kNoIndex), valueOf(2, 0) + 100, 1e-9);
        for (unsigned short e = 0; e < 4; ++e)
            EXPECT_NEAR(EntryAt(f, item, 2, 1, e), valueOf(2, e) + 100, 1e-9) << "entry " << e;
    }
}

// The value cubic against an independent Lagrange interpolation through the same four points,
// over runs of random neighbours and random selected times; every other round with gaps of hours
// at times of this century in seconds since 1970, as tide and survey records have them.
TEST(ValueProcessorTest, CubicAgreesWithLagrangeInterpolation) {
    // The fixed seed gives the same rounds on every run of a build, so a failing round number can
    // be looked at again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> gap(0.5, 20.0);
    std::uniform_real_distribution<double> value(-50.0, 50.0);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const double scale = round % 2 ? 3600.0 : 1.0;
        // Odd rounds start near 1.5e9, where neighbouring doubles are about 2.4e-7 apart; a cubic
        // worked out in powers of the raw time would lose most of its digits there.
        double tb1 = round % 2 ? 1.5e9 + 1e6 * round : 1000.0 * round;
        double tb0 = tb1 + scale * gap(rng);
        std::vector<double> run;
        double t = tb0;
        // Selects one to four blocks. Each gap is at least 0.5 times the scale, so the times
        // strictly increase and no divisor in the Lagrange terms is zero.
        for (int i = 0; i < 1 + round % 4; ++i)
            run.push_back(t += scale * gap(rng));
        double ta0 = t + scale * gap(rng);
        double ta1 = ta0 + scale * gap(rng);
        const double xs[4] = {tb1, tb0, ta0, ta1};
        const double ys[4] = {value(rng), value(rng), value(rng), value(rng)};

        tavtest::SurveyFile f;
        std::vector<ValueRow> rows = {{xs[0], ys[0]}, {xs[1], ys[1]}};
        // The selected blocks get random values that the expected cubic does not use, so the test
        // also fails if the old values influence the result.
        for (double r : run)
            rows.push_back({r, value(rng)});
        rows.push_back({xs[2], ys[2]});
        rows.push_back({xs[3], ys[3]});
        CDataId item = f.AddValues(1, rows);
        auto p = MakeValueEdit(f.Name(), item, VALUE_CUBIC, TavDataSelection::TIMERANGE,
                               run.front(), run.back());
        ASSERT_TRUE(p->DoProcessing());

        // Each term is a neighbour's value times a product that is 1 at its own time and 0 at the
        // other three, so the sum passes through all four points.
        for (double r : run) {
            double expected = 0.0;
            for (int i = 0; i < 4; ++i) {
                double term = ys[i];
                for (int j = 0; j < 4; ++j)
                    if (j != i)
                        term *= (r - xs[j]) / (xs[i] - xs[j]);
                expected += term;
            }
            // The allowance grows with the size of the expected value and is wider than the 1e-9
            // used elsewhere, leaving room for the rounding at the large times.
            EXPECT_NEAR(f.ValueAt(item, r), expected, 1e-7 * (1.0 + std::fabs(expected))) << r;
        }
    }
}

// A processor that runs again after a neighbour changed builds its cubic from the new
// neighbours: the run after the undo follows the Lagrange cubic of the values as they then are.
TEST(ValueProcessorTest, CubicFollowsNeighboursChangedBetweenRuns) {
    const double xs[4] = {0, 1, 5, 7};
    double ys[4] = {3, -1, 4, 2};
    const std::vector<double> run = {2, 3, 4};
    tavtest::SurveyFile f;
    std::vector<ValueRow> rows = {{xs[0], ys[0]}, {xs[1], ys[1]}};
    // Whole numbers such as 102 are held exactly in a double, so the checks after the undo can ask
    // for equality.
    for (double r : run)
        rows.push_back({r, 100 + r});
    rows.push_back({xs[2], ys[2]});
    rows.push_back({xs[3], ys[3]});
    CDataId item = f.AddValues(1, rows);
    auto p = MakeValueEdit(f.Name(), item, VALUE_CUBIC, TavDataSelection::TIMERANGE, run.front(),
                           run.back());
    // Captures `ys` by reference, so the second pass computes its expected values from the changed
    // neighbour without a new lambda.
    auto lagrange = [&](double r) {
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) {
            double term = ys[i];
            for (int j = 0; j < 4; ++j)
                if (j != i)
                    term *= (r - xs[j]) / (xs[i] - xs[j]);
            sum += term;
        }
        return sum;
    };
    // Both passes use the same processor without a new Init; a cubic kept from the first pass
    // would fail the second.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(p->DoProcessing());
        for (double r : run)
            EXPECT_NEAR(f.ValueAt(item, r), lagrange(r), 1e-9) << r;
        ASSERT_TRUE(p->UndoProcessing());
        for (double r : run)
            EXPECT_EQ(f.ValueAt(item, r), 100 + r) << r;
        // The far neighbour after the run moves for the next pass.
        ys[3] = -6;
        // Writes at a time that already has a block, and the second pass holds only if the new
        // value takes its place. At time 2 this neighbour has the weight -6/84, so going from 2 to
        // -6 raises the result by 8/14, about 0.57, far beyond the tolerance.
        f.AddBlock(item, xs[3], ys[3]);
    }
}

// Without Init both the run and the undo must return false, and neither may send a notification,
// not even the empty one.
TEST(ValueProcessorTest, NeverInitialisedProcessorsFail) {
    tavtest::NotificationSpy spy;
    for (int type : {VALUE_CUBIC, VALUE_LINEAR, VALUE_SMOOTH}) {
        std::unique_ptr<TavDataProcessor> p(TavProc::TavDataProcessorCreator().MakeProcessor(type));
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->DoProcessing()) << type;
        EXPECT_FALSE(p->UndoProcessing()) << type;
    }
    EXPECT_EQ(spy.Count(), 0u);
}

// The range 3 to 7 falls between the blocks at 0 and 10. An empty selection is still a successful
// run with both notifications, and its undo succeeds too, unlike a second undo of the same run,
// which fails.
TEST(ValueProcessorTest, NothingSelectedRunsNoStepsButNotifies) {
    tavtest::NotificationSpy spy;
    for (int type : {VALUE_CUBIC, VALUE_LINEAR, VALUE_SMOOTH}) {
        tavtest::SurveyFile f;
        CDataId item = f.AddValues(1, {{0, 1}, {10, 2}});
        auto p = MakeValueEdit(f.Name(), item, type, TavDataSelection::TIMERANGE, 3, 7);
        spy.Reset();
        EXPECT_TRUE(p->DoProcessing()) << type;
        EXPECT_EQ(spy.Count(), 2u);
        EXPECT_EQ(Values(f, item), (std::vector<double>{1, 2}));
        EXPECT_TRUE(p->UndoProcessing()) << type;
    }
}

} // namespace

// On a tide-station selection every step is a tide-station selection too, so the records of the
// file change: interpolated, smoothed, and put back by the undo.
TEST(ValueProcessorTest, TideStationRecordsAreInterpolatedAndSmoothed) {
    tavtest::TempFolder folder;
    DataSearch& search = DataSearch::GetDataSearch();
    // The search object is shared by the whole process, so the folders are kept here and set again
    // at the end for the tests that follow.
    const std::vector<CString> saved = search.GetSearchFolders(DataSearch::CATEGORY_TIDE_STATION);
    search.SetSearchFolders(DataSearch::CATEGORY_TIDE_STATION, {folder.Path().string().c_str()});
    struct Case {
        int type;
        double from;
        double to;
        std::vector<double> heights;
    };
    // Linear follows the chord from (10, 1) to (40, 16), which rises 0.5 per unit of time: 6 at 20
    // and 11 at 30. The cubic's neighbours lie on (t / 10)^2, giving 4 and 9. Smoothing gives
    // (0+1+50-7+16)/5 = 12, (1+50-7+16+25)/5 = 17 and (50-7+16+25+36)/5 = 24.
    const Case cases[] = {
        {VALUE_LINEAR, 20, 30, {0, 1, 6, 11, 16, 25, 36}},
        {VALUE_CUBIC, 20, 30, {0, 1, 4, 9, 16, 25, 36}},
        {VALUE_SMOOTH, 20, 40, {0, 1, 12, 17, 24, 25, 36}},
    };
    const std::string original = "0 0\n10 1\n20 50\n30 -7\n40 16\n50 25\n60 36\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Heights (t / 10)^2, but for the records at 20 and 30.
        const std::string path = folder.Write("tide.txt", original);
        // The selection has only the bare file name and an empty item id, so the file must be
        // found through the search folder set above. The checks below load it by its full path.
        auto p = MakeValueEdit("tide.txt", CDataId(), c.type, TavDataSelection::TIDETIMERANGE,
                               c.from, c.to);
        ASSERT_TRUE(p->DoProcessing());
        // Loading the file afresh after the run shows that the edit reached the disk, not just an
        // object in memory.
        CString error;
        auto source = TideStationDataSource::Load(path.c_str(), error);
        ASSERT_NE(source, nullptr) << error;
        ASSERT_EQ(source->GetRecordCount(), c.heights.size());
        for (std::size_t i = 0; i < c.heights.size(); ++i) {
            double t = 0, h = 0;
            source->GetRecord(i, t, h);
            EXPECT_NEAR(h, c.heights[i], 1e-9) << t;
        }
        ASSERT_TRUE(p->UndoProcessing());
        source = TideStationDataSource::Load(path.c_str(), error);
        const double heights[] = {0, 1, 50, -7, 16, 25, 36};
        for (std::size_t i = 0; i < 7; ++i) {
            double t = 0, h = 0;
            ASSERT_TRUE(source->GetRecord(i, t, h));
            EXPECT_NEAR(h, heights[i], 1e-9) << t;
        }
    }
    search.SetSearchFolders(DataSearch::CATEGORY_TIDE_STATION, saved);
}

// Trident Pier hourly water levels, January to March 2000, made into a tide-station file: each
// of a sample of records is interpolated from its neighbours, once with the cubic and once
// linearly. The cubic must be the one through the four neighbours as the test computes it, and
// on the whole come closer to the recorded level than the chord (the levels carry a few
// centimetres of noise, which the cubic's weights amplify, so not by much).
TEST(ValueProcessorRealDataTest, TideRecordsInterpolatedFromTheirNeighbours) {
    const char* realdata = std::getenv("TAVPROC_REALDATA");
    const std::filesystem::path noaa = std::filesystem::path(realdata ? realdata : "") /
                                       "tide_tridentpier_8721604_hourly_2000.txt";
    // Both tests are needed: with the variable unset the path is only the bare file name, which
    // could happen to exist in the working directory.
    if (!realdata || !std::filesystem::exists(noaa))
        GTEST_SKIP() << "no real data at " << noaa;

    // "8721604 01/01/2000 00:00   0.271   0.005 0 0": station, day/month/year, time, level, ...
    std::ifstream in(noaa);
    std::string line;
    std::string text = "# NOAA 8721604 Trident Pier, hourly water level in metres\n";
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string station, date, time, level;
        if (!(fields >> station >> date >> time >> level) || date.size() != 10)
            continue; // the header
        // Turns day/month/year into year-month-day with a UTC mark: "31/01/2000" and "05:00"
        // become "2000-01-31T05:00Z".
        text += date.substr(6, 4) + "-" + date.substr(3, 2) + "-" + date.substr(0, 2) + "T" + time +
                "Z " + level + "\n";
    }
    tavtest::TempFolder folder;
    const std::string path = folder.Write("tridentpier.txt", text);
    CString error;
    const auto original = TideStationDataSource::Load(path.c_str(), error);
    ASSERT_NE(original, nullptr) << error;
    // Three full months of hourly levels are 91 * 24 = 2184 records, so a few gaps are allowed.
    // The bound also ensures at least 21 samples, which keeps the divisions by `samples` below
    // from dividing by zero.
    ASSERT_GT(original->GetRecordCount(), 2000u);
    DataSearch& search = DataSearch::GetDataSearch();
    const std::vector<CString> saved = search.GetSearchFolders(DataSearch::CATEGORY_TIDE_STATION);
    search.SetSearchFolders(DataSearch::CATEGORY_TIDE_STATION, {folder.Path().string().c_str()});

    double errors[2] = {0, 0}; // cubic, linear
    int samples = 0;
    // Starting at 5 and stopping 5 before the end keeps two neighbours on both sides in range. As
    // 97 is 4 * 24 + 1, samples from an unbroken hourly record move on by one hour of the day each
    // time.
    for (std::size_t index = 5; index + 5 < original->GetRecordCount(); index += 97, ++samples) {
        double ts[5], hs[5];
        for (std::size_t k = 0; k < 5; ++k)
            ASSERT_TRUE(original->GetRecord(index - 2 + k, ts[k], hs[k]));
        double lagrange = 0.0;
        // Index 2 is the sampled record itself and is left out. With even spacing the four weights
        // are -1/6, 4/6, 4/6 and -1/6.
        for (int i : {0, 1, 3, 4}) {
            double term = hs[i];
            for (int j : {0, 1, 3, 4})
                if (j != i)
                    term *= (ts[2] - ts[j]) / (ts[i] - ts[j]);
            lagrange += term;
        }
        for (int model = 0; model < 2; ++model) {
            auto p =
                MakeValueEdit("tridentpier.txt", CDataId(), model == 0 ? VALUE_CUBIC : VALUE_LINEAR,
                              TavDataSelection::TIDETIMERANGE, ts[2], ts[2]);
            ASSERT_TRUE(p->DoProcessing());
            auto edited = TideStationDataSource::Load(path.c_str(), error);
            double t = 0, h = 0;
            // The same index finds the edited record because an edit changes heights and neither
            // adds nor removes records.
            ASSERT_TRUE(edited->GetRecord(index, t, h));
            if (model == 0) {
                EXPECT_NEAR(h, lagrange, 1e-9) << t;
            }
            // Measured against the level as recorded, which the interpolation does not use, so
            // this is the true error of the estimate.
            errors[model] += std::fabs(h - hs[2]);
            // Undone before the next model runs, so that both start from the recorded levels and
            // no later sample sees an edited neighbour.
            ASSERT_TRUE(p->UndoProcessing());
        }
    }
    search.SetSearchFolders(DataSearch::CATEGORY_TIDE_STATION, saved);
    const double cubic = errors[0] / samples;
    const double linear = errors[1] / samples;
    EXPECT_LT(cubic, 0.05) << "mean error of the cubic, metres";
    EXPECT_LT(cubic, linear) << "mean error of the chord " << linear;
}
