// The blocks a time range picks and the change count's reading of a span, against the walks of
// searches they stand for: the library's time range selection walking the range, and a walk of
// timed searches from the span's start. Each must pick the same blocks and leave the item as
// the walk leaves it (its position and include-deleted switch, which later searches of the
// same item start from).
#include "toolkit/edit/PickRuns.h"
#include "toolkit/edit/ChangeCount.h"
#include "toolkit/edit/EditRunner.h"

#include "selection/TavDataSelection.h"
#include "selection/TavDataSelectionCreator.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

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
};

TEST(PickRuns, ATimeRangePicksAndLeavesWhatTheLibrarysWalkDoes) {
    SurveyFile file;
    const CDataId item = file.AddValues(1, Rows());
    DAX::FileAccess& fa = file.Access();
    for (const Span& s : kSpans) {
        SCOPED_TRACE(s.name);
        // The library's time range selection walking the range.
        std::vector<PickRuns::Block> walked;
        auto walk = [&]() {
            walked.clear();
            std::unique_ptr<TavProc::TavDataSelection> selection(
                TavProc::TavDataSelectionCreator().MakeSelection(
                    TavProc::TavDataSelection::TIMERANGE, fa.GetFileName(), item, 0, 1,
                    TavProc::TavDataSelection::NO_ARRAY_INDEX));
            ASSERT_TRUE(selection);
            selection->SetTimeMin(s.first);
            selection->SetTimeMax(s.last);
            CDataBlock block;
            unsigned short status = 0;
            for (bool ok = selection->GetFirst(block, status, false); ok;
                 ok = selection->GetNext(block, status, false))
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
        selection.type = TavProc::TavDataSelection::TIMERANGE;
        selection.timeMin = s.first;
        selection.timeMax = s.last;
        resolved.selections.push_back(selection);
        std::vector<PickRuns::Block> picked;
        bool collected = false;
        auto pick = [&]() {
            std::string error;
            picked.clear();
            collected = PickRuns::Collect(fa, plan, resolved, picked, error);
        };

        const Left byWalk = StateAfter(fa, item, walk);
        const Left byPick = StateAfter(fa, item, pick);
        EXPECT_EQ(byPick, byWalk);
        EXPECT_EQ(collected, !walked.empty());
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

} // namespace
