#include "TavProcessors.h"
#include "support/Edits.h"
#include "support/NotificationSpy.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using TavProc::TavDataProcessor;
using TavProc::TavDataSelection;

namespace {

enum ProcessorType { DELETE = 1, UNDELETE = 2, POSITION_MOVE = 3, VALUE_MOVE = 4, FILTER = 9 };

// A position item with blocks at 10, 20 (deleted), 30 and 40; block t holds (t/10, t/10).
CDataId AddTrack(tavtest::SurveyFile& f) {
    return f.AddPositions(1, {{10, 1, 1}, {20, 2, 2, true}, {30, 3, 3}, {40, 4, 4}});
}

class EditProcessorTest : public ::testing::Test {
protected:
    std::unique_ptr<TavDataProcessor> Make(int type, double time, const CAttributeMap& map) {
        return std::unique_ptr<TavDataProcessor>(
            tavtest::MakeTimeEdit(file, item, type, time, map));
    }

    // The one notification of a run: code, key, operation and one record of the file.
    void ExpectNotified(int operation, double from, double to, bool edited) {
        ExpectNotifiedOf(file, item, operation, from, to, edited);
    }
    void ExpectNotifiedOf(const tavtest::SurveyFile& f, const CDataId& id, int operation,
                          double from, double to, bool edited) {
        ASSERT_EQ(spy.Count(), 1u);
        const tavtest::NotificationSpy::Received& r = spy.Last();
        EXPECT_EQ(r.code, 10);
        EXPECT_EQ(r.key, CString(ProcessingSubKeys::DATARANGE_CHANGED));
        EXPECT_EQ(r.operation, operation);
        ASSERT_EQ(r.updates.size(), 1u);
        EXPECT_EQ(r.updates[0].startTime, from);
        EXPECT_EQ(r.updates[0].endTime, to);
        EXPECT_EQ(r.updates[0].fileName, CString(f.Name()));
        EXPECT_EQ(r.updates[0].dataIds, edited ? std::vector<CDataId>{id} : std::vector<CDataId>{});
        spy.Reset();
    }

    tavtest::SurveyFile file;
    CDataId item = AddTrack(file);
    tavtest::NotificationSpy spy;
};

CAttributeMap Map(std::initializer_list<std::pair<const char*, double>> values) {
    return tavtest::Attributes(values);
}

// Every edit processor through the host: run, undo, run again (a redo); each run notifies once
// with the window of the time selection and the edited item.
TEST_F(EditProcessorTest, RunUndoRedoChangeTheBlockAndNotify) {
    struct Case {
        const char* name;
        int type;
        int operation;
        double time;
        CAttributeMap map;
        // The block's state as the edit leaves it (true) and as it was before (false).
        std::function<void(tavtest::SurveyFile&, const CDataId&, bool applied)> check;
        double notifyMin;
        double notifyMax;
    };
    auto deleted = [](double t) {
        return [t](tavtest::SurveyFile& f, const CDataId& id, bool applied) {
            bool isDeleted = (f.StatusAt(id, t) & CDataBlock::STATUS_DELETED) != 0;
            EXPECT_EQ(isDeleted, applied);
        };
    };
    auto position = [](double t, double x, double y) {
        return [=](tavtest::SurveyFile& f, const CDataId& id, bool applied) {
            Point p = f.PositionAt(id, t);
            EXPECT_DOUBLE_EQ(p.x, t / 10.0 + (applied ? x : 0.0));
            EXPECT_DOUBLE_EQ(p.y, t / 10.0 + (applied ? y : 0.0));
        };
    };
    const Case cases[] = {
        {"delete", DELETE, 1, 30, Map({{ATTR_SETDELETEFLAG, 1}}), deleted(30), 10, 40},
        {"undelete", UNDELETE, 0, 20, Map({{ATTR_SETDELETEFLAG, 0}}),
         [](tavtest::SurveyFile& f, const CDataId& id, bool applied) {
             EXPECT_EQ((f.StatusAt(id, 20) & CDataBlock::STATUS_DELETED) == 0, applied);
         },
         10, 30},
        {"position move", POSITION_MOVE, 2, 30, Map({{"Xshift", 2.5}, {"Yshift", -1}}),
         position(30, 2.5, -1), 10, 40},
        // The element index goes unchanged to the undo: Y moves back, X is never touched.
        {"value move", VALUE_MOVE, 0, 40, Map({{ATTR_VALUESHIFT, 0.75}, {ATTR_ELTINDEX, 1}}),
         position(40, 0, 0.75), 30, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavtest::SurveyFile f;
        CDataId id = AddTrack(f);
        std::unique_ptr<TavDataProcessor> processor(
            tavtest::MakeTimeEdit(f, id, c.type, c.time, c.map));
        EXPECT_EQ(processor->GetOperation(), c.operation);

        ASSERT_TRUE(processor->DoProcessing());
        c.check(f, id, true);
        ExpectNotifiedOf(f, id, c.operation, c.notifyMin, c.notifyMax, true);

        ASSERT_TRUE(processor->UndoProcessing());
        c.check(f, id, false);
        ExpectNotifiedOf(f, id, c.operation, c.notifyMin, c.notifyMax, true);

        // The processor's map is untouched by the undo, so the redo repeats the edit.
        const CAttributeMap& held = *processor->GetAttributes();
        ASSERT_EQ(held.GetCount(), c.map.GetCount());
        for (std::size_t i = 0; i < held.GetCount(); ++i)
            EXPECT_EQ(held.GetRecord(i).GetValue()->AsDouble(),
                      c.map.GetRecord(i).GetValue()->AsDouble());
        ASSERT_TRUE(processor->DoProcessing());
        c.check(f, id, true);
        ExpectNotifiedOf(f, id, c.operation, c.notifyMin, c.notifyMax, true);
    }
}

// The undo of a mark puts back the mark its run found, whatever the map held: a delete whose
// map clears the mark, and an undelete whose map sets it, come back to where they started; an
// undo before any run has nothing to put back and changes nothing.
TEST_F(EditProcessorTest, UndoOfAMarkPutsBackTheMarkTheRunFound) {
    struct Case {
        const char* name;
        int type;
        double time;
        double flag;
        bool deletedBefore;
    };
    const Case cases[] = {
        {"delete clearing", DELETE, 20, 0, true},
        {"undelete setting", UNDELETE, 30, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavtest::SurveyFile f;
        CDataId id = AddTrack(f);
        auto isDeleted = [&] { return (f.StatusAt(id, c.time) & CDataBlock::STATUS_DELETED) != 0; };
        std::unique_ptr<TavDataProcessor> before(
            tavtest::MakeTimeEdit(f, id, c.type, c.time, Map({{ATTR_SETDELETEFLAG, c.flag}})));
        ASSERT_TRUE(before->UndoProcessing());
        EXPECT_EQ(isDeleted(), c.deletedBefore);

        std::unique_ptr<TavDataProcessor> edit(
            tavtest::MakeTimeEdit(f, id, c.type, c.time, Map({{ATTR_SETDELETEFLAG, c.flag}})));
        ASSERT_TRUE(edit->DoProcessing());
        EXPECT_EQ(isDeleted(), c.flag != 0);
        ASSERT_TRUE(edit->UndoProcessing());
        EXPECT_EQ(isDeleted(), c.deletedBefore);
    }
}

TEST_F(EditProcessorTest, UndoOfAMoveWithoutYshiftWritesNothingAndSendsNothing) {
    auto move = Make(POSITION_MOVE, 30, Map({{"Xshift", 2.5}}));
    ASSERT_TRUE(move->DoProcessing());
    spy.Reset();

    EXPECT_FALSE(move->UndoProcessing());
    EXPECT_EQ(spy.Count(), 0u);
    EXPECT_DOUBLE_EQ(file.PositionAt(item, 30).x, 5.5);
    EXPECT_DOUBLE_EQ(file.PositionAt(item, 30).y, 3.0);
}

TEST_F(EditProcessorTest, ValueMoveUndoNeedsItsShift) {
    auto move = Make(VALUE_MOVE, 30, Map({{ATTR_ELTINDEX, 1}}));
    EXPECT_FALSE(move->UndoProcessing());
    EXPECT_EQ(spy.Count(), 0u);
}

TEST_F(EditProcessorTest, RunWithNothingSelectedSucceedsAndStillNotifies) {
    auto del = Make(DELETE, 50, Map({{ATTR_SETDELETEFLAG, 1}}));
    EXPECT_TRUE(del->DoProcessing());
    ExpectNotified(1, 40, 50, false);
}

TEST_F(EditProcessorTest, FailedBlockUpdateIsTheResultAfterTheNotification) {
    // Element 5 does not exist: the host refuses the update. The run changed nothing, so its
    // undo puts nothing back and succeeds, with the window of the selection and no edited item.
    auto move = Make(VALUE_MOVE, 30, Map({{ATTR_VALUESHIFT, 1}, {ATTR_ELTINDEX, 5}}));
    EXPECT_FALSE(move->DoProcessing());
    ExpectNotified(0, 10, 40, false);
    EXPECT_TRUE(move->UndoProcessing());
    ExpectNotified(0, 10, 40, false);
    EXPECT_EQ(file.PositionAt(item, 30).y, 3.0);
}

TEST_F(EditProcessorTest, FilterDoesNothing) {
    auto filter = Make(FILTER, 30, Map({{ATTR_SETDELETEFLAG, 1}}));
    EXPECT_FALSE(filter->DoProcessing());
    EXPECT_FALSE(filter->UndoProcessing());
    EXPECT_EQ(spy.Count(), 0u);
    EXPECT_EQ(file.StatusAt(item, 30), 0);
}

TEST_F(EditProcessorTest, ProcessorNeverInitialisedFailsWithoutTouchingAnything) {
    for (int type : {DELETE, UNDELETE, POSITION_MOVE, VALUE_MOVE}) {
        SCOPED_TRACE(type);
        std::unique_ptr<TavDataProcessor> p(TavProc::TavDataProcessorCreator().MakeProcessor(type));
        EXPECT_FALSE(p->DoProcessing());
        EXPECT_FALSE(p->UndoProcessing());
    }
    EXPECT_EQ(spy.Count(), 0u);
}

} // namespace
