// The undo of an edit puts back the blocks its run changed, each exactly as it was before that
// run, also where edits overlap; a redo repeats the run as first given.
#include "TavProcessors.h"
#include "support/Edits.h"
#include "support/NotificationSpy.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using TavProc::TavDataProcessor;
using TavProc::TavDataSelection;
using TavProc::UndoRedoProcessing;

namespace {

enum ProcessorType { DELETE = 1, UNDELETE = 2, POSITION_MOVE = 3, VALUE_MOVE = 4 };

// Every block of an item, time, status and the bits of every value.
struct Block {
    double t;
    unsigned short status;
    std::vector<double> values;
    bool operator==(const Block& o) const {
        return t == o.t && status == o.status && values.size() == o.values.size() &&
               std::memcmp(values.data(), o.values.data(), values.size() * sizeof(double)) == 0;
    }
};
void PrintTo(const Block& b, std::ostream* os) {
    *os << "(" << b.t << ", status " << b.status;
    for (double v : b.values)
        *os << ", " << v;
    *os << ")";
}

std::vector<Block> Snapshot(tavtest::SurveyFile& f, const CDataId& item) {
    std::vector<Block> blocks;
    f.Access().ForEachBlock(item, [&](const CDataBlock& b) {
        blocks.push_back({b.m_time, b.GetStatus(), b.GetValues()});
        return true;
    });
    return blocks;
}

std::vector<double> DeletedTimes(tavtest::SurveyFile& f, const CDataId& item) {
    std::vector<double> times;
    for (const Block& b : Snapshot(f, item))
        if (b.status & CDataBlock::STATUS_DELETED)
            times.push_back(b.t);
    return times;
}

std::vector<double> Span(double from, double to) {
    std::vector<double> times;
    for (double t = from; t <= to; ++t)
        times.push_back(t);
    return times;
}

// A track of blocks one second apart from 0 to `last`: X 500000 + t / 2, Y 6100000 - t / 4;
// the blocks at the times in `deleted` deleted.
CDataId AddTrack(tavtest::SurveyFile& f, double last, const std::vector<double>& deleted = {}) {
    std::vector<tavtest::PositionRow> rows;
    for (double t = 0; t <= last; ++t) {
        bool del = std::find(deleted.begin(), deleted.end(), t) != deleted.end();
        rows.push_back({t, 500000 + t / 2, 6100000 - t / 4, del});
    }
    return f.AddPositions(1, rows);
}

// A processor of `type` on a selection of `kind` (time range: from..to; area: x and y bounds).
TavDataProcessor* MakeEdit(const tavtest::SurveyFile& f, const CDataId& item, int type, int kind,
                           double from, double to, const CAttributeMap& map) {
    std::unique_ptr<TavDataSelection> s(TavProc::TavDataSelectionCreator().MakeSelection(
        kind, f.Name().c_str(), item, 0, 1, TavDataSelection::NO_ARRAY_INDEX));
    s->SetTimeMin(from);
    s->SetTimeMax(to);
    TavDataProcessor* p = TavProc::TavDataProcessorCreator().MakeProcessor(type);
    p->Init(*s, map);
    return p;
}

TavDataProcessor* MakeAreaEdit(const tavtest::SurveyFile& f, const CDataId& item, int type,
                               double xmin, double xmax, double ymin, double ymax,
                               const CAttributeMap& map) {
    std::unique_ptr<TavDataSelection> s(TavProc::TavDataSelectionCreator().MakeSelection(
        TavDataSelection::AREA, f.Name().c_str(), item, 0, 1, TavDataSelection::NO_ARRAY_INDEX));
    s->SetXmin(xmin);
    s->SetXmax(xmax);
    s->SetYmin(ymin);
    s->SetYmax(ymax);
    TavDataProcessor* p = TavProc::TavDataProcessorCreator().MakeProcessor(type);
    p->Init(*s, map);
    return p;
}

CAttributeMap Map(std::initializer_list<std::pair<const char*, double>> values) {
    return tavtest::Attributes(values);
}

const CAttributeMap kDelete = Map({{ATTR_SETDELETEFLAG, 1}});
const CAttributeMap kUndelete = Map({{ATTR_SETDELETEFLAG, 0}});

// Delete 10..20, then 15..25; the undo of the second leaves 15..20 deleted by the first.
TEST(EditUndo, AnUndoneDeleteLeavesTheMarksOfAnEarlierDelete) {
    tavtest::SurveyFile f;
    CDataId item = AddTrack(f, 30);
    const std::vector<Block> start = Snapshot(f, item);
    UndoRedoProcessing history;
    for (double from : {10.0, 15.0}) {
        TavDataProcessor* p =
            MakeEdit(f, item, DELETE, TavDataSelection::TIMERANGE, from, from + 10, kDelete);
        ASSERT_TRUE(p->DoProcessing());
        history.AddToUndoStack(p);
    }
    EXPECT_EQ(DeletedTimes(f, item), Span(10, 25));
    history.Undo();
    EXPECT_EQ(DeletedTimes(f, item), Span(10, 20));
    history.Undo();
    EXPECT_EQ(Snapshot(f, item), start);
    history.Redo();
    EXPECT_EQ(DeletedTimes(f, item), Span(10, 20));
    history.Redo();
    EXPECT_EQ(DeletedTimes(f, item), Span(10, 25));
}

// Marks written where they stood already come back as they stood: an undelete of blocks never
// deleted leaves them standing, a delete over deleted blocks leaves them deleted.
TEST(EditUndo, AnUndoneMarkLeavesTheBlocksAsTheRunFoundThem) {
    struct Case {
        const char* name;
        int type;
        std::vector<double> deletedBefore;
        std::vector<double> deletedAfterRun;
    };
    const Case cases[] = {
        {"undelete of standing blocks", UNDELETE, {}, {}},
        {"undelete of some deleted blocks", UNDELETE, {2, 6, 9}, {2, 9}},
        {"delete over deleted blocks", DELETE, {5, 6, 9}, {4, 5, 6, 7, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavtest::SurveyFile f;
        CDataId item = AddTrack(f, 10, c.deletedBefore);
        const std::vector<Block> start = Snapshot(f, item);
        std::unique_ptr<TavDataProcessor> p(MakeEdit(f, item, c.type, TavDataSelection::TIMERANGE,
                                                     4, 7, c.type == DELETE ? kDelete : kUndelete));
        ASSERT_TRUE(p->DoProcessing());
        EXPECT_EQ(DeletedTimes(f, item), c.deletedAfterRun);
        ASSERT_TRUE(p->UndoProcessing());
        EXPECT_EQ(Snapshot(f, item), start);
        EXPECT_EQ(DeletedTimes(f, item), c.deletedBefore);
    }
}

// A shift of 1e20 comes back to the very value: x + 1e20 - 1e20 is 0, not x.
TEST(EditUndo, AnUndoneMoveComesBackToTheVeryValue) {
    struct Case {
        const char* name;
        int type;
        CAttributeMap map;
    };
    const Case cases[] = {
        {"position move", POSITION_MOVE, Map({{"Xshift", 1e20}, {"Yshift", 1e20}})},
        {"value move", VALUE_MOVE, Map({{ATTR_VALUESHIFT, 1e20}, {ATTR_ELTINDEX, 0}})},
        {"position move of a tenth", POSITION_MOVE, Map({{"Xshift", 0.1}, {"Yshift", -0.1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavtest::SurveyFile f;
        CDataId item = AddTrack(f, 5, {3});
        const std::vector<Block> start = Snapshot(f, item);
        std::unique_ptr<TavDataProcessor> p(
            MakeEdit(f, item, c.type, TavDataSelection::TIMERANGE, 1, 4, c.map));
        ASSERT_TRUE(p->DoProcessing());
        EXPECT_NE(f.PositionAt(item, 1).x, 500000.5);
        ASSERT_TRUE(p->UndoProcessing());
        EXPECT_EQ(f.PositionAt(item, 1).x, 500000.5);
        EXPECT_EQ(Snapshot(f, item), start);
    }
}

// An area is searched afresh by every walk; its undo puts back the blocks its run moved, not
// those the area holds now: blocks the run moved out of it come back, and a block that a later
// edit moved into it stays where that edit put it.
TEST(EditUndo, AnUndoThroughAnAreaPutsBackTheBlocksItsRunMoved) {
    // X of block t is 500000 + t / 2: blocks 0 to 4 lie in the area from X 499999.9 to 500002.1.
    struct Case {
        const char* name;
        double shift;
        bool laterEdit;
    };
    const Case cases[] = {
        {"moved out of the area", 100, false},
        {"moved inside it, another block moved in later", 0.25, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavtest::SurveyFile f;
        CDataId item = AddTrack(f, 10);
        std::vector<Block> start = Snapshot(f, item);
        tavtest::NotificationSpy spy;
        std::unique_ptr<TavDataProcessor> area(
            MakeAreaEdit(f, item, POSITION_MOVE, 499999.9, 500002.1, 6000000, 6200000,
                         Map({{"Xshift", c.shift}, {"Yshift", 0}})));
        ASSERT_TRUE(area->DoProcessing());
        EXPECT_EQ(f.PositionAt(item, 4).x, 500002 + c.shift);
        if (c.laterEdit) {
            // Block 8 (X 500004) into the area.
            std::unique_ptr<TavDataProcessor> later(tavtest::MakeTimeEdit(
                f, item, POSITION_MOVE, 8, Map({{"Xshift", -3.5}, {"Yshift", 0}})));
            ASSERT_TRUE(later->DoProcessing());
            start[8] = Snapshot(f, item)[8];
        }
        spy.Reset();
        ASSERT_TRUE(area->UndoProcessing());
        EXPECT_EQ(Snapshot(f, item), start);
        // The undo's record names the item it changed.
        ASSERT_EQ(spy.Count(), 1u);
        ASSERT_EQ(spy.Last().updates.size(), 1u);
        EXPECT_EQ(spy.Last().updates[0].dataIds, std::vector<CDataId>{item});
    }
}

// A redo applies the edit as first given: after run, undo and redo, every kind leaves the data
// exactly as its first run did.
TEST(EditUndo, ARedoRepeatsTheFirstRun) {
    struct Case {
        const char* name;
        std::function<TavDataProcessor*(const tavtest::SurveyFile&, const CDataId&)> make;
    };
    const Case cases[] = {
        {"delete",
         [](const tavtest::SurveyFile& f, const CDataId& id) {
             return MakeEdit(f, id, DELETE, TavDataSelection::TIMERANGE, 2, 6, kDelete);
         }},
        {"undelete",
         [](const tavtest::SurveyFile& f, const CDataId& id) {
             return MakeEdit(f, id, UNDELETE, TavDataSelection::TIMERANGE, 2, 6, kUndelete);
         }},
        {"position move",
         [](const tavtest::SurveyFile& f, const CDataId& id) {
             return MakeEdit(f, id, POSITION_MOVE, TavDataSelection::TIMERANGE, 2, 6,
                             Map({{"Xshift", 1e20}, {"Yshift", 0.1}}));
         }},
        {"value move",
         [](const tavtest::SurveyFile& f, const CDataId& id) {
             return MakeEdit(f, id, VALUE_MOVE, TavDataSelection::TIMERANGE, 2, 6,
                             Map({{ATTR_VALUESHIFT, -0.3}, {ATTR_ELTINDEX, 1}}));
         }},
        {"area move",
         [](const tavtest::SurveyFile& f, const CDataId& id) {
             return MakeAreaEdit(f, id, POSITION_MOVE, 499999.9, 500002.1, 6000000, 6200000,
                                 Map({{"Xshift", 100}, {"Yshift", 0}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavtest::SurveyFile f;
        CDataId item = AddTrack(f, 10, {3, 5});
        const std::vector<Block> start = Snapshot(f, item);
        UndoRedoProcessing history;
        TavDataProcessor* p = c.make(f, item);
        ASSERT_TRUE(p->DoProcessing());
        history.AddToUndoStack(p);
        const std::vector<Block> done = Snapshot(f, item);
        EXPECT_NE(done, start);
        history.Undo();
        EXPECT_EQ(Snapshot(f, item), start);
        history.Redo();
        EXPECT_EQ(Snapshot(f, item), done);
        history.Undo();
        EXPECT_EQ(Snapshot(f, item), start);
    }
}

// Two children of one multi selection that meet the same blocks: the first image of a block
// wins, so that the undo puts it back as it was before the run, not as the first child left it.
TEST(EditUndo, BlocksMetTwiceInOneRunComeBackAsTheRunFoundThem) {
    tavtest::SurveyFile f;
    CDataId item = AddTrack(f, 10, {5});
    const std::vector<Block> start = Snapshot(f, item);
    std::unique_ptr<TavDataSelection> multi(TavProc::TavDataSelectionCreator().MakeSelection(
        TavDataSelection::MULTI, "", CDataId(), 0, 0, TavDataSelection::NO_ARRAY_INDEX));
    for (double from : {2.0, 4.0}) {
        TavDataSelection* range = TavProc::TavDataSelectionCreator().MakeSelection(
            TavDataSelection::TIMERANGE, f.Name().c_str(), item, 0, 1,
            TavDataSelection::NO_ARRAY_INDEX);
        range->SetTimeMin(from);
        range->SetTimeMax(from + 4);
        multi->AddSelection(range);
    }
    for (int type : {DELETE, POSITION_MOVE}) {
        SCOPED_TRACE(type);
        std::unique_ptr<TavDataProcessor> p(TavProc::TavDataProcessorCreator().MakeProcessor(type));
        p->Init(*multi, type == DELETE ? kDelete : Map({{"Xshift", 1e20}, {"Yshift", 0}}));
        tavtest::NotificationSpy spy;
        ASSERT_TRUE(p->DoProcessing());
        ASSERT_TRUE(p->UndoProcessing());
        EXPECT_EQ(Snapshot(f, item), start);
        // One record per child, as the run sent.
        ASSERT_EQ(spy.Count(), 2u);
        EXPECT_EQ(spy.Last().updates.size(), 2u);
    }
}

// A composite the host builds of one-block steps, many of them with one map: every step keeps
// the block it changed, also where two steps meet one block, where the block is deleted, where
// the item holds three values or an array; the undo puts back every block exactly, and a redo
// writes what the first run wrote.
TEST(EditUndo, OneBlockStepsOfAHostBuiltCompositeComeBackExactly) {
    tavtest::SurveyFile f;
    const CDataId track = AddTrack(f, 10, {5});
    const CDataId withZ = CDataId::Device(2);
    const CDataId arrays = CDataId::Device(3);
    ItemSchema arraySchema;
    arraySchema.AddElement("beam", 6);
    arraySchema.SetValueElement(0);
    ASSERT_TRUE(f.Access().DefineItem(withZ, "with Z", ItemSchema::Position(true)));
    ASSERT_TRUE(f.Access().DefineItem(arrays, "beams", arraySchema));
    for (double t = 0; t <= 4; ++t) {
        CDataBlock z(withZ, *f.Access().GetItemSchema(withZ), t);
        z.SetDataAsDouble(0, 10 + t);
        z.SetDataAsDouble(1, 20 + t);
        z.SetDataAsDouble(2, 30 + t);
        ASSERT_TRUE(f.Access().AddDataBlock(z));
        CDataBlock a(arrays, *f.Access().GetItemSchema(arrays), t);
        for (unsigned short e = 0; e < 6; ++e)
            a.SetDataAsDouble(0, e, t + e / 8.0);
        ASSERT_TRUE(f.Access().AddDataBlock(a));
    }
    const CAttributeMap far = Map({{"Xshift", 1e20}, {"Yshift", -0.25}});
    const CAttributeMap near = Map({{"Xshift", 0.5}, {"Yshift", 0.5}});
    CAttributeMap beam = Map({{ATTR_VALUESHIFT, 2.5}, {ATTR_ELTINDEX, 0}});
    beam.AppendNew(ATTR_ARRAYINDEX, CTavInt(4));

    struct Step {
        CDataId item;
        int type;
        double time;
        const CAttributeMap* map;
    };
    const Step steps[] = {
        {track, POSITION_MOVE, 2, &far},  {track, POSITION_MOVE, 2.5, &far},
        {track, POSITION_MOVE, 3, &near}, {track, POSITION_MOVE, 5, &far},
        {track, DELETE, 6, &kDelete},     {track, UNDELETE, 5, &kUndelete},
        {track, POSITION_MOVE, 7, &far},  {track, POSITION_MOVE, 40, &far},
        {withZ, POSITION_MOVE, 1, &near}, {withZ, POSITION_MOVE, 2, &near},
        {arrays, VALUE_MOVE, 3, &beam},   {arrays, VALUE_MOVE, 3, &beam},
    };
    const std::vector<Block> start[] = {Snapshot(f, track), Snapshot(f, withZ),
                                        Snapshot(f, arrays)};
    auto snapshots = [&] {
        return std::vector<std::vector<Block>>{Snapshot(f, track), Snapshot(f, withZ),
                                               Snapshot(f, arrays)};
    };

    // What the run writes, worked out from the blocks as they were.
    std::vector<std::vector<Block>> expected(std::begin(start), std::end(start));
    auto at = [&](std::vector<Block>& blocks, double t) -> Block& {
        return *std::find_if(blocks.begin(), blocks.end(),
                             [&](const Block& b) { return b.t == t; });
    };
    for (double t : {2.0, 3.0, 5.0, 7.0}) {
        Block& b = at(expected[0], t);
        b.values[0] += 1e20;
        b.values[1] += -0.25;
    }
    at(expected[0], 3).values[0] += 0.5; // met by the steps at 2.5 and at 3
    at(expected[0], 3).values[1] += 0.5;
    at(expected[0], 6).status |= CDataBlock::STATUS_DELETED;
    at(expected[0], 5).status &= ~CDataBlock::STATUS_DELETED;
    for (double t : {1.0, 2.0}) {
        at(expected[1], t).values[0] += 0.5;
        at(expected[1], t).values[1] += 0.5;
    }
    at(expected[2], 3).values[4] += 2.5 + 2.5;

    std::unique_ptr<TavDataProcessor> multi(TavProc::TavDataProcessorCreator().MakeProcessor(10));
    for (const Step& step : steps) {
        std::unique_ptr<TavDataSelection> s(TavProc::TavDataSelectionCreator().MakeSelection(
            TavDataSelection::TIME, f.Name().c_str(), step.item, 0, 1,
            TavDataSelection::NO_ARRAY_INDEX));
        s->SetTimeMin(step.time);
        TavDataProcessor* p = TavProc::TavDataProcessorCreator().MakeProcessor(step.type);
        p->Init(*s, *step.map);
        multi->AddProcessor(p);
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "run" : "redo");
        ASSERT_TRUE(multi->DoProcessing());
        EXPECT_EQ(snapshots(), expected);
        ASSERT_TRUE(multi->UndoProcessing());
        EXPECT_EQ(snapshots(), std::vector<std::vector<Block>>(std::begin(start), std::end(start)));
    }
}

// A run again after an undo keeps only what that run changed: where its write is refused, the
// next undo puts back nothing, and a change made meanwhile by another edit stays.
TEST(EditUndo, ARefusedRunAfterAnUndoLeavesNothingToPutBack) {
    tavtest::SurveyFile f;
    const CDataId item = AddTrack(f, 4);
    const CAttributeMap shift = Map({{"Xshift", 3}, {"Yshift", 0}});
    std::unique_ptr<TavDataProcessor> p(tavtest::MakeTimeEdit(f, item, POSITION_MOVE, 2, shift));
    ASSERT_TRUE(p->DoProcessing());
    ASSERT_TRUE(p->UndoProcessing());
    // Another edit moves the block; this processor's run is then refused at the file.
    ASSERT_TRUE(f.Access().UpdateDataBlock(item, 2, Map({{"Xshift", 0}, {"Yshift", 7}})));
    const std::vector<Block> moved = Snapshot(f, item);
    f.Access().SetUpdateRefusal([](const CDataId&, double t) { return t == 2; });
    EXPECT_FALSE(p->DoProcessing());
    f.Access().SetUpdateRefusal(nullptr);
    EXPECT_TRUE(p->UndoProcessing());
    EXPECT_EQ(Snapshot(f, item), moved);
    EXPECT_EQ(f.PositionAt(item, 2).y, 6100000 - 2.0 / 4 + 7);
}

} // namespace
