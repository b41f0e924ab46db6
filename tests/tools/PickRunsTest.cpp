// The blocks a range picks, the runs they are cut into and the change count's reading of a span,
// against the walks of searches they stand for: the library's range selections walking the
// range, a walk from each picked block to the next, and a walk of timed searches from the span's
// start. Each must pick the same blocks and leave the item as the walk leaves it (its position
// and include-deleted switch, which later searches of the same item start from).
#include "toolkit/edit/PickRuns.h"
#include "toolkit/edit/ChangeCount.h"
#include "toolkit/edit/EditRunner.h"

#include "host/AttributeNames.h"
#include "host/CAttributeMap.h"
#include "host/CTavDouble.h"
#include "selection/TavDataSelection.h"
#include "selection/TavDataSelectionCreator.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using tavproc::ChangeCount;
using tavproc::EditPlan;
using tavproc::PickRuns;
using tavproc::ResolvedPlan;
using tavproc::SelectionPlan;
using tavtest::SurveyFile;

namespace {

// Blocks at 0..29, a value each; 0, 5, 6, 12..14, 27 and 29 deleted.
std::vector<tavtest::ValueRow> Rows() {
    std::vector<tavtest::ValueRow> rows;
    for (int i = 0; i < 30; ++i) {
        const bool deleted =
            i == 0 || i == 5 || i == 6 || (i >= 12 && i <= 14) || i == 27 || i == 29;
        rows.push_back({double(i), 100.0 + i, deleted});
    }
    return rows;
}

// What a walk leaves: the blocks a next search, a previous search and a first search find from
// there (-1 for none), each after the walk made afresh. A deleted block found, or skipped,
// tells the include-deleted switch.
struct Left {
    double next, previous, first;
    bool operator==(const Left& o) const {
        return next == o.next && previous == o.previous && first == o.first;
    }
};

Left StateAfter(DAX::FileAccess& file, const CDataId& item, const std::function<void()>& walk) {
    auto probe = [&](int mode) {
        // Somewhere else first, so that only the walk decides.
        file.SetIncludeDeleted(item, true);
        double t = 17;
        file.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, t, true);
        walk();
        CDataBlock block;
        unsigned short status = 0;
        return file.GetDataBlock(item, mode, block, status, true) ? block.m_time : -1.0;
    };
    return {probe(DAX::SEARCH_NEXT), probe(DAX::SEARCH_PREVIOUS), probe(DAX::SEARCH_FIRST)};
}

std::ostream& operator<<(std::ostream& out, const Left& l) {
    return out << "next " << l.next << ", previous " << l.previous << ", first " << l.first;
}

struct Span {
    const char* name;
    double first, last;
};

const Span kSpans[] = {
    {"inside, ending before a deleted block", 3, 11},
    {"deleted blocks only", 5, 6},
    {"no block between the ends", 4.5, 4.7},
    {"before the first block into the data", -10, 2},
    {"up to the last block", 25, 29},
    {"beyond the last block", 25, 40},
    {"the deleted last block", 29, 29},
    {"after the last block", 30, 40},
    {"before the first block", -5, -1},
    {"reversed", 10, 9},
    {"one block", 7, 7},
    {"ending on a kept block before deleted ones", 8, 11},
    {"every block", -1, 30},
};

// A time range on values and a point range on a position: each picks every block from its
// minimum to its maximum.
TEST(PickRuns, ARangePicksAndLeavesWhatTheLibrarysWalkDoes) {
    for (const int type :
         {TavProc::TavDataSelection::TIMERANGE, TavProc::TavDataSelection::POINTRANGE}) {
        SCOPED_TRACE(type == TavProc::TavDataSelection::TIMERANGE ? "time range" : "point range");
        SurveyFile file;
        std::vector<tavtest::PositionRow> track;
        for (const tavtest::ValueRow& r : Rows())
            track.push_back({r.t, r.v, -r.v, r.deleted});
        const CDataId item = type == TavProc::TavDataSelection::TIMERANGE
                                 ? file.AddValues(1, Rows())
                                 : file.AddPositions(1, track);
        DAX::FileAccess& fa = file.Access();
        for (const Span& s : kSpans) {
            SCOPED_TRACE(s.name);
            // The library's selection walking the range. A point range does not compare its
            // first block with its maximum: a block after it ends the walk.
            std::vector<PickRuns::Block> walked;
            auto walk = [&]() {
                walked.clear();
                std::unique_ptr<TavProc::TavDataSelection> selection(
                    TavProc::TavDataSelectionCreator().MakeSelection(
                        type, fa.GetFileName(), item, 0, 1,
                        TavProc::TavDataSelection::NO_ARRAY_INDEX));
                ASSERT_TRUE(selection);
                selection->SetTimeMin(s.first);
                selection->SetTimeMax(s.last);
                CDataBlock block;
                unsigned short status = 0;
                for (bool ok = selection->GetFirst(block, status, false);
                     ok && block.m_time <= s.last; ok = selection->GetNext(block, status, false))
                    walked.push_back({block.m_time, block.IsDeleted()});
            };
            // The pick.
            EditPlan plan;
            plan.item = "depth";
            SelectionPlan range;
            range.kind = SelectionPlan::Kind::TimeRange;
            plan.selections.push_back(range);
            ResolvedPlan resolved;
            resolved.item = item;
            ResolvedPlan::Selection selection;
            selection.type = type;
            selection.timeMin = s.first;
            selection.timeMax = s.last;
            resolved.selections.push_back(selection);
            std::vector<PickRuns::Block> picked;
            bool collected = false, whole = false;
            auto pick = [&]() {
                std::string error;
                picked.clear();
                collected = PickRuns::Collect(fa, plan, resolved, picked, error, &whole);
            };

            const Left byWalk = StateAfter(fa, item, walk);
            const Left byPick = StateAfter(fa, item, pick);
            EXPECT_EQ(byPick, byWalk);
            EXPECT_EQ(collected, !walked.empty());
            EXPECT_TRUE(whole || !collected);
            ASSERT_EQ(picked.size(), walked.size());
            for (std::size_t i = 0; i < picked.size(); ++i) {
                EXPECT_EQ(picked[i].time, walked[i].time);
                EXPECT_EQ(picked[i].deleted, walked[i].deleted);
            }
            // The blocks themselves, from the fixture's rows.
            std::vector<double> expected;
            for (const tavtest::ValueRow& r : Rows())
                if (r.t >= s.first && r.t <= s.last)
                    expected.push_back(r.t);
            ASSERT_EQ(walked.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(walked[i].time, expected[i]);
        }
    }
}

TEST(ChangeCount, TakeLeavesWhatAWalkOfSearchesDoes) {
    SurveyFile file;
    const CDataId item = file.AddValues(1, Rows());
    DAX::FileAccess& fa = file.Access();
    for (const Span& s : kSpans) {
        SCOPED_TRACE(s.name);
        // A walk from the span's start, deleted blocks included, up to the first block past it.
        auto walk = [&]() {
            fa.SetIncludeDeleted(item, true);
            CDataBlock block;
            unsigned short status = 0;
            double t = s.first;
            for (bool ok = fa.GetDataBlock(item, DAX::SEARCH_AT_OR_AFTER, t, block, status, false);
                 ok && block.m_time <= s.last;
                 ok = fa.GetDataBlock(item, DAX::SEARCH_AFTER, t, block, status, false))
                t = block.m_time;
        };
        ChangeCount count;
        auto take = [&]() { count.Take(fa, item, s.first, s.last); };
        EXPECT_EQ(StateAfter(fa, item, take), StateAfter(fa, item, walk));
        // Compare leaves the same, and counts nothing changed.
        auto compare = [&]() { EXPECT_EQ(count.Compare(fa).changed, 0u); };
        EXPECT_EQ(StateAfter(fa, item, compare), StateAfter(fa, item, walk));
    }
}

TEST(ChangeCount, MarkLeavesWhatTakeDoes) {
    SurveyFile file;
    const CDataId item = file.AddValues(1, Rows());
    DAX::FileAccess& fa = file.Access();
    for (const Span& s : kSpans) {
        SCOPED_TRACE(s.name);
        ChangeCount taken, marked;
        auto take = [&]() { taken.Take(fa, item, s.first, s.last); };
        auto mark = [&]() { marked.Mark(fa, item, s.first, s.last); };
        EXPECT_EQ(StateAfter(fa, item, mark), StateAfter(fa, item, take));
        // The journal's compare leaves what Compare leaves.
        DAX::BlockImageList none;
        auto byJournal = [&]() { EXPECT_EQ(marked.Compare(fa, none, nullptr).changed, 0u); };
        auto byReading = [&]() { EXPECT_EQ(taken.Compare(fa).changed, 0u); };
        EXPECT_EQ(StateAfter(fa, item, byJournal), StateAfter(fa, item, byReading));
    }
}

// Changes made with the journal on, and what they change in the span 3..20 of the fixture.
TEST(ChangeCount, TheJournalTellsWhatChangedInTheSpan) {
    struct Case {
        const char* name;
        std::function<void(DAX::FileAccess&, const CDataId&, const CDataId&)> edit;
        std::size_t changed, added, removed;
        double first, last;
        // Flags per journal image: whether its block changed.
        std::vector<std::uint8_t> flags;
    };
    auto shift = [](DAX::FileAccess& fa, const CDataId& item, double t, double by) {
        CAttributeMap map;
        map.AppendNew(ATTR_VALUESHIFT, CTavDouble(by));
        EXPECT_TRUE(fa.UpdateDataBlock(item, t, map));
    };
    auto flag = [](DAX::FileAccess& fa, const CDataId& item, double t, bool deleted) {
        CAttributeMap map;
        map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(deleted ? 1.0 : 0.0));
        EXPECT_TRUE(fa.UpdateDataBlock(item, t, map));
    };
    auto add = [](DAX::FileAccess& fa, const CDataId& item, double t, double v = 7.0) {
        CDataBlock block(item, *fa.GetItemSchema(item), t);
        block.SetDataAsDouble(0, v);
        EXPECT_TRUE(fa.AddDataBlock(block));
    };
    const std::uint8_t C = ChangeCount::CHANGED, U = ChangeCount::UNCHANGED;
    const std::vector<Case> cases = {
        {"nothing", [](DAX::FileAccess&, const CDataId&, const CDataId&) {}, 0, 0, 0, 0, 0, {}},
        {"values and a status inside, in no order",
         [&](DAX::FileAccess& fa, const CDataId& item, const CDataId&) {
             shift(fa, item, 9, 1.0);
             flag(fa, item, 4, true);
             shift(fa, item, 16, -2.0);
         },
         3,
         0,
         0,
         4,
         16,
         {C, C, C}},
        {"a change taken back, and a delete of a deleted block, change nothing",
         [&](DAX::FileAccess& fa, const CDataId& item, const CDataId&) {
             shift(fa, item, 8, 1.0);
             shift(fa, item, 8, -1.0);
             flag(fa, item, 12, true);
             flag(fa, item, 10, true);
         },
         1,
         0,
         0,
         10,
         10,
         {U, U, C}},
        {"changes outside the span and of another item are not counted",
         [&](DAX::FileAccess& fa, const CDataId& item, const CDataId& other) {
             shift(fa, item, 2, 1.0);
             shift(fa, item, 21, 1.0);
             shift(fa, other, 10, 1.0);
             shift(fa, item, 20, 1.0);
         },
         1,
         0,
         0,
         20,
         20,
         {C, C, C, C}},
        {"blocks added and removed",
         [&](DAX::FileAccess& fa, const CDataId& item, const CDataId&) {
             add(fa, item, 10.5);
             EXPECT_TRUE(fa.RemoveDataBlock(item, 7));
             add(fa, item, 3.5);
             // Added and removed again: no change.
             add(fa, item, 15.5);
             EXPECT_TRUE(fa.RemoveDataBlock(item, 15.5));
             // Removed and put back as it was: no change.
             EXPECT_TRUE(fa.RemoveDataBlock(item, 18));
             add(fa, item, 18, 118.0);
         },
         3,
         2,
         1,
         3.5,
         10.5,
         {C, C, C, U, U}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurveyFile file;
        const CDataId item = file.AddValues(1, Rows());
        const CDataId other = file.AddValues(2, Rows());
        DAX::FileAccess& fa = file.Access();
        ChangeCount count;
        count.Mark(fa, item, 3, 20);
        fa.StartJournal();
        c.edit(fa, item, other);
        DAX::BlockImageList journal;
        fa.TakeJournal(journal);
        std::vector<std::uint8_t> flags;
        const ChangeCount::Result r = count.Compare(fa, journal, &flags);
        EXPECT_EQ(r.changed, c.changed);
        EXPECT_EQ(r.added, c.added);
        EXPECT_EQ(r.removed, c.removed);
        if (c.changed > 0) {
            EXPECT_EQ(r.first, c.first);
            EXPECT_EQ(r.last, c.last);
        }
        EXPECT_EQ(flags, c.flags);
    }
}

// The ends of a range found by searches: the first and the last block Collect picks, and the item
// left as Collect and Cut leave it.
TEST(PickRuns, TheEndsOfARangeAreThoseItsPicksAndRunHave) {
    SurveyFile file;
    const CDataId item = file.AddValues(1, Rows());
    DAX::FileAccess& fa = file.Access();
    EditPlan plan;
    plan.item = "depth";
    SelectionPlan range;
    range.kind = SelectionPlan::Kind::TimeRange;
    plan.selections.push_back(range);
    for (const Span& s : kSpans) {
        SCOPED_TRACE(s.name);
        ResolvedPlan resolved;
        resolved.item = item;
        ResolvedPlan::Selection selection;
        selection.type = TavProc::TavDataSelection::TIMERANGE;
        selection.timeMin = s.first;
        selection.timeMax = s.last;
        resolved.selections.push_back(selection);
        std::vector<PickRuns::Block> picked;
        bool collected = false;
        std::string collectError, endsError;
        auto pickAndCut = [&]() {
            picked.clear();
            bool whole = false;
            collected = PickRuns::Collect(fa, plan, resolved, picked, collectError, &whole);
            if (collected)
                PickRuns::Cut(fa, item, picked, PickRuns::Join::Nothing, &picked);
        };
        double first = 0.0, last = 0.0;
        bool found = false;
        std::size_t count = 0;
        auto ends = [&]() {
            found = PickRuns::RangeEnds(fa, plan, resolved, first, last, endsError);
            // Counted where more than one block is picked, leaving the item as Cut does then.
            count = found && first != last ? PickRuns::CountBetween(fa, item, first, last) : 1;
        };
        EXPECT_EQ(StateAfter(fa, item, ends), StateAfter(fa, item, pickAndCut));
        EXPECT_EQ(found, collected);
        EXPECT_EQ(endsError, collectError);
        if (collected) {
            EXPECT_EQ(first, picked.front().time);
            EXPECT_EQ(last, picked.back().time);
            // The fixture's blocks in the span.
            std::size_t expected = 0;
            for (const tavtest::ValueRow& r : Rows())
                expected += r.t >= s.first && r.t <= s.last ? 1 : 0;
            EXPECT_EQ(count, expected);
        }
    }
    // Not one range: for Collect and Cut.
    plan.selections.push_back(range);
    ResolvedPlan two;
    two.item = item;
    two.selections.resize(2);
    double first = 0.0, last = 0.0;
    std::string error;
    EXPECT_FALSE(PickRuns::RangeEnds(fa, plan, two, first, last, error));
    EXPECT_EQ(error, "");
}

// The images of blocks taken before a change that writes only those, as an undo by the log's
// images does, tell what it changed as a journal does.
TEST(ChangeCount, ImagesTakenBeforeTellWhatChanged) {
    SurveyFile file;
    const CDataId item = file.AddValues(1, Rows());
    DAX::FileAccess& fa = file.Access();
    DAX::BlockImageList standing;
    for (double t : {4.0, 8.0, 10.5, 16.0, 25.0})
        ASSERT_TRUE(fa.AddBlockImage(item, t, standing));
    ChangeCount count;
    count.Mark(fa, item, 3, 20);
    CAttributeMap map;
    map.AppendNew(ATTR_VALUESHIFT, CTavDouble(1.0));
    ASSERT_TRUE(fa.UpdateDataBlock(item, 4, map));
    ASSERT_TRUE(fa.UpdateDataBlock(item, 25, map)); // outside the span
    ASSERT_TRUE(fa.RemoveDataBlock(item, 8));
    CDataBlock block(item, *fa.GetItemSchema(item), 10.5);
    ASSERT_TRUE(fa.AddDataBlock(block));
    std::vector<std::uint8_t> flags;
    const ChangeCount::Result r = count.Count(fa, standing, &flags);
    EXPECT_EQ(r.changed, 3u);
    EXPECT_EQ(r.added, 1u);
    EXPECT_EQ(r.removed, 1u);
    EXPECT_EQ(r.first, 4);
    EXPECT_EQ(r.last, 10.5);
    const std::uint8_t C = ChangeCount::CHANGED, U = ChangeCount::UNCHANGED;
    EXPECT_EQ(flags, (std::vector<std::uint8_t>{C, C, C, U, C}));
}

// The runs of a pick, read from the blocks given, read at once, or searched for: the same runs,
// and the item left where the walk of searches from each picked block to the next leaves it.
TEST(PickRuns, CutFindsTheSameRunsHoweverItReadsTheBlocksBetween) {
    using Join = PickRuns::Join;
    struct Case {
        const char* name;
        std::vector<double> picked;
        Join join;
        // Each run: first, last, picked, the blocks between that were not picked.
        struct Run {
            double first, last;
            std::size_t picked;
            std::vector<double> others;
        };
        std::vector<Run> runs;
        double left; // the block the last walk stops at (-1: no walk)
    };
    // Blocks 0..29; 0, 5, 6, 12..14, 27 and 29 deleted.
    const std::vector<Case> cases = {
        {"one block", {8}, Join::Nothing, {{8, 8, 1, {}}}, -1},
        {"a stretch, nothing between", {1, 2, 3, 4}, Join::Nothing, {{1, 4, 4, {}}}, 4},
        {"kept blocks picked around deleted ones, cut by them",
         {3, 4, 7, 8, 9, 10, 11, 15, 16},
         Join::Nothing,
         {{3, 4, 2, {}}, {7, 11, 5, {}}, {15, 16, 2, {}}},
         16},
        {"deleted blocks join an interpolation's run",
         {3, 4, 7, 8, 9, 10, 11, 15, 16},
         Join::Deleted,
         {{3, 16, 9, {5, 6, 12, 13, 14}}},
         16},
        {"a kept block not picked cuts an interpolation's run",
         {1, 2, 4, 7, 9, 10, 11, 15},
         Join::Deleted,
         {{1, 2, 2, {}}, {4, 7, 2, {5, 6}}, {9, 15, 4, {12, 13, 14}}},
         15},
        {"one kept block between joins a smoothing's run, two cut it",
         {1, 3, 7, 10, 11, 15, 16, 17, 18, 22, 28},
         Join::DeletedAndOneKept,
         {{1, 7, 3, {2, 4, 5, 6}}, {10, 18, 6, {12, 13, 14}}, {22, 22, 1, {}}, {28, 28, 1, {}}},
         24},
        {"few blocks picked, searched for",
         {3, 7, 11, 15},
         Join::Deleted,
         {{3, 3, 1, {}}, {7, 7, 1, {}}, {11, 15, 2, {12, 13, 14}}},
         15},
        {"the last walk cut at its first block",
         {1, 2, 3, 4, 5, 6, 7, 9},
         Join::Nothing,
         {{1, 7, 7, {}}, {9, 9, 1, {}}},
         8},
    };
    SurveyFile file;
    const CDataId item = file.AddValues(1, Rows());
    DAX::FileAccess& fa = file.Access();
    std::vector<PickRuns::Block> all;
    for (const tavtest::ValueRow& r : Rows())
        all.push_back({r.t, r.deleted});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PickRuns::Block> picked;
        for (double t : c.picked)
            picked.push_back(*std::find_if(all.begin(), all.end(),
                                           [t](const PickRuns::Block& b) { return b.time == t; }));
        // Where the walks leave the item: on the block the last one stopped at.
        auto walk = [&]() {
            fa.SetIncludeDeleted(item, true);
            double t = c.left;
            if (c.left >= 0)
                fa.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, t, false);
        };
        const Left expected = StateAfter(fa, item, walk);
        // Given every block, and by itself (which reads the blocks between at once from 8 picked
        // blocks of the 30 on, and searches for them below).
        for (const std::vector<PickRuns::Block>* whole : {&all, (decltype(&all))nullptr}) {
            SCOPED_TRACE(whole ? "every block given" : "by itself");
            std::vector<PickRuns::Run> runs;
            auto cut = [&]() { runs = PickRuns::Cut(fa, item, picked, c.join, whole); };
            EXPECT_EQ(StateAfter(fa, item, cut), expected);
            ASSERT_EQ(runs.size(), c.runs.size());
            for (std::size_t i = 0; i < runs.size(); ++i) {
                EXPECT_EQ(runs[i].first, c.runs[i].first) << i;
                EXPECT_EQ(runs[i].last, c.runs[i].last) << i;
                EXPECT_EQ(runs[i].picked, c.runs[i].picked) << i;
                EXPECT_EQ(runs[i].others, c.runs[i].others) << i;
            }
        }
    }
}

} // namespace
