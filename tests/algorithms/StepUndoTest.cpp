// The interpolation and smoothing processors undo exactly: each step puts its block back as it
// was, so that a value far smaller than the shift its step made comes back bit for bit (shifting
// back loses it: 0.1 + 8e16 - 8e16 is 0), and a redo after the undo repeats the first run.
#include "TavProcessors.h"
#include "support/NotificationSpy.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

using TavProc::TavDataProcessor;
using TavProc::TavDataSelection;

namespace {

enum ProcessorType {
    POSITION_LINEAR = 6,
    VALUE_LINEAR = 8,
    POSITION_SMOOTH = 11,
    VALUE_SMOOTH = 12,
};

TEST(StepUndo, StepsPutTheirBlocksBackExactlyAndARedoRepeatsTheRun) {
    struct Case {
        const char* name;
        int type;
        bool position;
        int selectionKind;
        double moved; // the selected value after the run, as the definitions give it
    };
    // Neighbours of 1e17 around a selected 0.1 at time 2: the mean of the five is
    // (4e17 + 0.1) / 5, the chord through the nearest neighbours 1e17.
    const double mean = (4e17 + 0.1) / 5;
    const Case cases[] = {
        {"position smoothing", POSITION_SMOOTH, true, TavDataSelection::POINT, mean},
        {"value smoothing", VALUE_SMOOTH, false, TavDataSelection::TIME, mean},
        {"position interpolation", POSITION_LINEAR, true, TavDataSelection::POINT, 1e17},
        {"value interpolation", VALUE_LINEAR, false, TavDataSelection::TIME, 1e17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavtest::SurveyFile f;
        const std::vector<double> values = {1e17, 1e17, 0.1, 1e17, 1e17};
        CDataId item;
        if (c.position) {
            std::vector<tavtest::PositionRow> rows;
            for (std::size_t i = 0; i < values.size(); ++i)
                rows.push_back({static_cast<double>(i), values[i], 7.0});
            item = f.AddPositions(1, rows);
        } else {
            std::vector<tavtest::ValueRow> rows;
            for (std::size_t i = 0; i < values.size(); ++i)
                rows.push_back({static_cast<double>(i), values[i]});
            item = f.AddValues(1, rows);
        }
        auto selected = [&] { return c.position ? f.PositionAt(item, 2).x : f.ValueAt(item, 2); };
        std::unique_ptr<TavDataSelection> selection(
            TavProc::TavDataSelectionCreator().MakeSelection(c.selectionKind, f.Name().c_str(),
                                                             item, 0, c.position ? 1 : 0,
                                                             TavDataSelection::NO_ARRAY_INDEX));
        selection->SetTimeMin(2);
        selection->SetTimeMax(2);
        TavDataProcessor* p = TavProc::TavDataProcessorCreator().MakeProcessor(c.type);
        p->Init(*selection, CAttributeMap());
        TavProc::UndoRedoProcessing history;
        ASSERT_TRUE(p->DoProcessing());
        history.AddToUndoStack(p);
        EXPECT_EQ(selected(), c.moved);
        history.Undo();
        EXPECT_EQ(selected(), 0.1);
        history.Redo();
        EXPECT_EQ(selected(), c.moved);
        history.Undo();
        EXPECT_EQ(selected(), 0.1);
        EXPECT_TRUE(history.IsUndoStackEmpty());
    }
}

// One block of a test item: its time, X (or the value), Y, and whether it is deleted.
struct Row {
    double t;
    double x;
    double y;
    bool deleted;
};

// `count` blocks at uneven times with values that follow no line; three of the first 40 are
// deleted, and every 13th after them.
std::vector<Row> Rows(double shift, int count = 40) {
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        const double t = 10.0 + 3.0 * i + (i % 2);
        rows.push_back({t, shift + 0.37 * ((i * 7919) % 41) - 3.1 * (i % 5),
                        -shift + 0.11 * ((i * 104729) % 23),
                        i == 7 || i == 8 || i == 19 || (i >= 40 && i % 13 == 0)});
    }
    return rows;
}

// The window a one-block step at `t` reports: from the nearest non-deleted block before `t` to
// the nearest after it, each end at `t` where there is none.
std::pair<double, double> WindowAt(const std::vector<Row>& rows, double t) {
    std::pair<double, double> w(t, t);
    for (const Row& r : rows) {
        if (r.deleted)
            continue;
        if (r.t < t)
            w.first = r.t;
        if (r.t > t && w.second == t)
            w.second = r.t;
    }
    return w;
}

// What one edit of a table case is expected to do to one item.
struct Expected {
    std::vector<Row> rows;     // after the run
    std::vector<double> steps; // the times of its steps, in the order they run
};

// The five-point mean of every non-deleted block inside [from, to] that has two non-deleted
// blocks on each side (inside the range or just outside it).
Expected Smoothed(const std::vector<Row>& rows, double from, double to) {
    Expected e{rows, {}};
    std::vector<std::size_t> live;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].deleted)
            live.push_back(i);
    for (std::size_t k = 2; k + 2 < live.size(); ++k) {
        const Row& r = rows[live[k]];
        if (r.t < from || r.t > to)
            continue;
        // The neighbours must be the selection's own or among the two just outside it.
        double x = 0.0, y = 0.0;
        for (std::size_t j = k - 2; j <= k + 2; ++j) {
            x += rows[live[j]].x;
            y += rows[live[j]].y;
        }
        e.rows[live[k]].x = x / 5.0;
        e.rows[live[k]].y = y / 5.0;
        e.steps.push_back(r.t);
    }
    return e;
}

// Every block inside [from, to], deleted ones too, on the line between the nearest non-deleted
// blocks before `from` and after `to` (the value only).
Expected Interpolated(const std::vector<Row>& rows, double from, double to) {
    Expected e{rows, {}};
    const Row* b0 = nullptr;
    const Row* a0 = nullptr;
    for (const Row& r : rows) {
        if (r.deleted)
            continue;
        if (r.t < from)
            b0 = &r;
        if (r.t > to && !a0)
            a0 = &r;
    }
    for (Row& r : e.rows) {
        if (r.t < from || r.t > to)
            continue;
        r.x = b0->x + (a0->x - b0->x) * (r.t - b0->t) / (a0->t - b0->t);
        e.steps.push_back(r.t);
    }
    return e;
}

// Long runs of steps, through each kind of one-block selection the processors make, and across
// two items: every value the run writes is the definition's, each step hands on one record with
// its window and item, the undo puts every block back bit for bit with the records the other
// way round, and a redo writes what the first run wrote.
TEST(StepUndo, LongRunsOfStepsWriteNotifyAndUndoBlockByBlock) {
    enum { VALUE_SMOOTH_RANGE, VALUE_SMOOTH_POINT_IN_TIME, POSITION_SMOOTH, TWO_ITEMS };
    struct Case {
        const char* name;
        int which;
        int count; // blocks per item
    };
    // The long runs pass many times through the windows' storage and the batches' rows.
    const Case cases[] = {
        {"value smoothing over a time range", VALUE_SMOOTH_RANGE, 40},
        {"value smoothing over a long time range", VALUE_SMOOTH_RANGE, 700},
        {"value smoothing of one block", VALUE_SMOOTH_POINT_IN_TIME, 40},
        {"position smoothing over a run of points", POSITION_SMOOTH, 40},
        {"position smoothing over a long run of points", POSITION_SMOOTH, 700},
        {"value interpolation across two items", TWO_ITEMS, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavtest::SurveyFile f;
        const bool position = c.which == POSITION_SMOOTH;
        const std::vector<Row> first = Rows(0.0, c.count);
        const std::vector<Row> second = Rows(5.0, c.count);
        std::vector<std::vector<Row>> original = {first};
        if (c.which == TWO_ITEMS)
            original.push_back(second);
        std::vector<CDataId> items;
        for (std::size_t n = 0; n < original.size(); ++n) {
            if (position) {
                std::vector<tavtest::PositionRow> rows;
                for (const Row& r : original[n])
                    rows.push_back({r.t, r.x, r.y, r.deleted});
                items.push_back(f.AddPositions(static_cast<int>(n) + 1, rows));
            } else {
                std::vector<tavtest::ValueRow> rows;
                for (const Row& r : original[n])
                    rows.push_back({r.t, r.x, r.deleted});
                items.push_back(f.AddValues(static_cast<int>(n) + 1, rows));
            }
        }
        // The selection and, per item, what it should do.
        TavProc::TavDataSelectionCreator creator;
        auto make = [&](int kind, const CDataId& item, double from, double to) {
            TavDataSelection* s =
                creator.MakeSelection(kind, f.Name().c_str(), item, 0, position ? 1 : 0,
                                      TavDataSelection::NO_ARRAY_INDEX);
            s->SetTimeMin(from);
            s->SetTimeMax(to);
            return s;
        };
        std::unique_ptr<TavDataSelection> selection;
        std::vector<Expected> expected;
        int type = 12;
        const double from = first[3].t;
        const double to = first[first.size() - 6].t;
        switch (c.which) {
        case VALUE_SMOOTH_RANGE:
            selection.reset(make(TavDataSelection::TIMERANGE, items[0], from, to));
            expected.push_back(Smoothed(first, from, to));
            break;
        case VALUE_SMOOTH_POINT_IN_TIME:
            selection.reset(make(TavDataSelection::TIME, items[0], first[20].t, first[20].t));
            expected.push_back(Smoothed(first, first[20].t, first[20].t));
            break;
        case POSITION_SMOOTH:
            type = 11;
            selection.reset(make(TavDataSelection::POINTRANGE, items[0], from, to));
            expected.push_back(Smoothed(first, from, to));
            break;
        case TWO_ITEMS:
            type = 8;
            selection.reset(creator.MakeSelection(TavDataSelection::MULTI, "", CDataId(), 0, 0,
                                                  TavDataSelection::NO_ARRAY_INDEX));
            selection->AddSelection(make(TavDataSelection::TIMERANGE, items[0], from, to));
            selection->AddSelection(
                make(TavDataSelection::TIMERANGE, items[1], second[10].t, second[30].t));
            expected.push_back(Interpolated(first, from, to));
            expected.push_back(Interpolated(second, second[10].t, second[30].t));
            break;
        }
        // The records the steps hand on, in the order the steps run.
        std::vector<NFData::DataUpdate> records;
        for (std::size_t n = 0; n < items.size(); ++n)
            for (double t : expected[n].steps) {
                NFData::DataUpdate u;
                std::tie(u.startTime, u.endTime) = WindowAt(original[n], t);
                u.dataIds = {items[n]};
                records.push_back(u);
            }
        ASSERT_GT(records.size(), 0u);
        auto expectRecords = [&](const tavtest::NotificationSpy& spy, bool reversed) {
            ASSERT_EQ(spy.Count(), 2u);
            EXPECT_EQ(spy.All()[0].operation, position ? 2 : 0);
            const std::vector<NFData::DataUpdate>& got = spy.All()[0].updates;
            ASSERT_EQ(got.size(), records.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                const NFData::DataUpdate& want = records[reversed ? records.size() - 1 - i : i];
                EXPECT_EQ(got[i].startTime, want.startTime) << "record " << i;
                EXPECT_EQ(got[i].endTime, want.endTime) << "record " << i;
                EXPECT_EQ(got[i].dataIds, want.dataIds) << "record " << i;
                EXPECT_EQ(got[i].fileName, f.Name().c_str()) << "record " << i;
            }
            EXPECT_TRUE(spy.All()[1].updates.empty());
        };
        // The bits of every block of every item.
        auto bits = [&] {
            std::vector<std::uint64_t> all;
            for (const CDataId& item : items)
                f.Access().ForEachBlock(item, [&](const CDataBlock& b) {
                    all.push_back(b.GetStatus());
                    for (double v : b.GetValues()) {
                        std::uint64_t u = 0;
                        std::memcpy(&u, &v, sizeof u);
                        all.push_back(u);
                    }
                    return true;
                });
            return all;
        };
        const std::vector<std::uint64_t> before = bits();

        TavDataProcessor* p = TavProc::TavDataProcessorCreator().MakeProcessor(type);
        p->Init(*selection, CAttributeMap());
        TavProc::UndoRedoProcessing history;
        {
            tavtest::NotificationSpy spy;
            ASSERT_TRUE(p->DoProcessing());
            expectRecords(spy, false);
        }
        history.AddToUndoStack(p);
        for (std::size_t n = 0; n < items.size(); ++n)
            for (const Row& r : expected[n].rows) {
                ASSERT_TRUE(f.HasBlockAt(items[n], r.t));
                EXPECT_NEAR(f.ValueAt(items[n], r.t, 0), r.x, 1e-12) << "item " << n << " " << r.t;
                if (position) {
                    EXPECT_NEAR(f.ValueAt(items[n], r.t, 1), r.y, 1e-12) << r.t;
                }
                EXPECT_EQ(f.StatusAt(items[n], r.t) != 0, r.deleted) << r.t;
            }
        const std::vector<std::uint64_t> done = bits();
        {
            tavtest::NotificationSpy spy;
            history.Undo();
            expectRecords(spy, true);
        }
        EXPECT_EQ(bits(), before);
        {
            tavtest::NotificationSpy spy;
            history.Redo();
            expectRecords(spy, false);
        }
        EXPECT_EQ(bits(), done);
        history.Undo();
        EXPECT_EQ(bits(), before);
        EXPECT_FALSE(history.IsRedoStackEmpty());
    }
}

// An undo whose host refuses to put one block back puts back every other block exactly, leaves
// the refused one as the run made it, still hands on a record for every step, and fails.
TEST(StepUndo, ARefusedBlockFailsTheUndoAndTheOthersComeBack) {
    tavtest::SurveyFile f;
    std::vector<tavtest::ValueRow> rows;
    for (int i = 0; i < 12; ++i)
        rows.push_back({static_cast<double>(i), 0.5 * ((i * 37) % 11)});
    const CDataId item = f.AddValues(1, rows);
    std::unique_ptr<TavDataSelection> range(TavProc::TavDataSelectionCreator().MakeSelection(
        TavDataSelection::TIMERANGE, f.Name().c_str(), item, 0, 0,
        TavDataSelection::NO_ARRAY_INDEX));
    range->SetTimeMin(0);
    range->SetTimeMax(11);
    TavDataProcessor* p = TavProc::TavDataProcessorCreator().MakeProcessor(12);
    p->Init(*range, CAttributeMap());
    TavProc::UndoRedoProcessing history;
    ASSERT_TRUE(p->DoProcessing());
    history.AddToUndoStack(p);
    // The five-point mean at 6, from the values as written.
    double mean = 0.0;
    for (int i = 4; i <= 8; ++i)
        mean += rows[static_cast<std::size_t>(i)].v;
    mean /= 5.0;
    ASSERT_NEAR(f.ValueAt(item, 6), mean, 1e-12);

    f.Access().SetUpdateRefusal([](const CDataId&, double t) { return t == 6; });
    tavtest::NotificationSpy spy;
    history.Undo();
    f.Access().SetUpdateRefusal(nullptr);
    EXPECT_FALSE(history.IsUndoStackEmpty());
    EXPECT_TRUE(history.IsRedoStackEmpty());
    for (const tavtest::ValueRow& r : rows)
        if (r.t != 6) {
            EXPECT_EQ(f.ValueAt(item, r.t), r.v) << r.t;
        }
    EXPECT_NEAR(f.ValueAt(item, 6), mean, 1e-12);
    ASSERT_EQ(spy.Count(), 2u);
    EXPECT_EQ(spy.All()[0].updates.size(), 8u); // the blocks at 2 to 9, the last first
    EXPECT_EQ(spy.All()[0].updates.front().startTime, 8.0);
    EXPECT_EQ(spy.All()[0].updates.front().endTime, 10.0);
}

} // namespace
