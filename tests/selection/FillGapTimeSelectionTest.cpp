// The fill-gap time selection: the blocks its Update creates, their shifts and status, the
// change record, and what it does without a count, with a negative step and when a write fails.
#include "TavProcessors.h"
#include "support/RecordingProcessor.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

using TavProc::TavDataSelection;

namespace {

using tavtest::RecordingProcessor;

struct Shifts {
    double dx;
    double dy;
    double dz;
    int count;
    bool withCount = true;
};

CAttributeMap FillMap(const Shifts& s) {
    CAttributeMap map;
    map.AppendNew(ATTR_SHIFTX, CTavDouble(s.dx));
    map.AppendNew(ATTR_SHIFTY, CTavDouble(s.dy));
    map.AppendNew(ATTR_SHIFTZ, CTavDouble(s.dz));
    if (s.withCount)
        map.AppendNew(ATTR_NOPOINTS, CTavInt(s.count));
    return map;
}

// A track with blocks at 90, 100 (at 10, 20; deleted where asked) and 110, and a processor that
// holds a fill-gap time selection of it.
struct Fill {
    explicit Fill(bool startDeleted = false)
        : item(file.AddPositions(1, {{90, 0, 0}, {100, 10, 20, startDeleted}, {110, 0, 0}})) {}

    // Runs the Update of a fill-gap time selection at `time` with `shifts`; keeps its records.
    bool Run(double time, const Shifts& shifts) {
        std::unique_ptr<TavDataSelection> s(TavProc::TavDataSelectionCreator().MakeSelection(
            TavDataSelection::FILLGAPTIME, file.Name(), item, 0, 1,
            TavDataSelection::NO_ARRAY_INDEX));
        s->SetTimeMin(time);
        CAttributeMap map = FillMap(shifts);
        processor.Init(*s, map);
        return processor.Selection().Update(map);
    }

    const std::vector<NFData::DataUpdate>& Records() const {
        return processor.GetNotificationData().GetUpdates();
    }

    tavtest::SurveyFile file;
    CDataId item;
    RecordingProcessor processor;
};

TEST(FillGapTimeSelectionTest, CreatesShiftedCopiesAfterTheSelectedBlock) {
    struct Case {
        const char* name;
        bool startDeleted;
        Shifts shifts;
        std::vector<double> times; // of the item after the update
        std::vector<Point> created;
    };
    const Case cases[] = {
        {"three blocks with running shifts",
         false,
         {0.5, -1, 1, 3},
         {90, 100, 101, 102, 103, 110},
         {{10.5, 19, 101}, {11, 18, 102}, {11.5, 17, 103}}},
        {"a deleted start block is copied; the copies are not deleted",
         true,
         {1, 1, 2, 2},
         {90, 100, 102, 104, 110},
         {{11, 21, 102}, {12, 22, 104}}},
        {"a negative time step creates the blocks before the selected one",
         false,
         {0, 2, -3, 2},
         {90, 94, 97, 100, 110},
         {{10, 22, 97}, {10, 24, 94}}},
        {"no count creates nothing", false, {1, 1, 1, 0, false}, {90, 100, 110}, {}},
        {"a count of 0 creates nothing", false, {1, 1, 1, 0}, {90, 100, 110}, {}},
        {"a negative count creates nothing", false, {1, 1, 1, -2}, {90, 100, 110}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill fill(c.startDeleted);
        const tavtest::SurveyFile& file = fill.file;
        const CDataId& item = fill.item;

        EXPECT_TRUE(fill.Run(100, c.shifts));
        EXPECT_EQ(file.Times(item), c.times);
        for (const Point& p : c.created) {
            EXPECT_EQ(file.PositionAt(item, p.z), p) << p.z;
            EXPECT_EQ(file.StatusAt(item, p.z), 0) << p.z;
        }
        // The selected block itself is not written.
        EXPECT_EQ(file.PositionAt(item, 100), Point(10, 20, 100));
        EXPECT_EQ(file.StatusAt(item, 100), c.startDeleted ? CDataBlock::STATUS_DELETED : 0);

        // One record with the first step's window: the non-deleted blocks around the time.
        const auto& records = fill.Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].startTime, 90);
        EXPECT_EQ(records[0].endTime, 110);
        EXPECT_EQ(records[0].fileName, CString(file.Name()));
        EXPECT_EQ(records[0].dataIds,
                  c.created.empty() ? std::vector<CDataId>{} : std::vector<CDataId>{item});
    }
}

TEST(FillGapTimeSelectionTest, NothingAtOrAfterTheTimeCreatesNothingAndStillReports) {
    Fill fill;
    EXPECT_TRUE(fill.Run(120, {1, 1, 1, 3}));
    EXPECT_EQ(fill.file.Times(fill.item), (std::vector<double>{90, 100, 110}));
    ASSERT_EQ(fill.Records().size(), 1u);
    EXPECT_TRUE(fill.Records()[0].dataIds.empty());
}

TEST(FillGapTimeSelectionTest, AFailedShiftMakesTheResultFalseAndTheLoopGoesOn) {
    Fill fill;
    // The host refuses a shift that is not finite; the copies are added all the same.
    EXPECT_FALSE(fill.Run(100, {std::numeric_limits<double>::infinity(), 0, 1, 2}));
    EXPECT_EQ(fill.file.Times(fill.item), (std::vector<double>{90, 100, 101, 102, 110}));
    EXPECT_EQ(fill.file.PositionAt(fill.item, 102), Point(10, 20, 102));
    EXPECT_EQ(fill.Records().size(), 1u);
}

TEST(FillGapTimeSelectionTest, IsTypeEightAndCopiesAsItsOwnKind) {
    Fill fill;
    const tavtest::SurveyFile& file = fill.file;
    const CDataId& item = fill.item;
    std::unique_ptr<TavDataSelection> s(TavProc::TavDataSelectionCreator().MakeSelection(
        TavDataSelection::FILLGAPTIME, file.Name(), item, 0, 1, TavDataSelection::NO_ARRAY_INDEX));
    s->SetTimeMin(100);
    EXPECT_EQ(s->GetType(), 8);
    std::unique_ptr<TavDataSelection> copy(s->MakeCopy());
    EXPECT_EQ(copy->GetType(), 8);
    EXPECT_EQ(copy->GetMinTime(), 100);
    EXPECT_EQ(copy->GetFileAccess(), nullptr);
    // The copy creates blocks: it is a fill-gap selection, not a plain time selection.
    EXPECT_TRUE(copy->Update(FillMap({0, 0, 1, 1})));
    EXPECT_TRUE(file.HasBlockAt(item, 101));
    // Everything else is the time selection: one block, its neighbours.
    unsigned short status = 0;
    EXPECT_TRUE(s->GetFirst(status));
    EXPECT_FALSE(s->GetNext(status));
    std::vector<Point> points;
    EXPECT_TRUE(s->GetAfter(1, points));
    EXPECT_EQ(points[0].z, 101);
}

} // namespace
