#include "support/StepEdits.h"

#include "host/CDataBlock.h"
#include "processor/TavDataProcessorCreator.h"
#include "selection/TavDataSelectionCreator.h"
#include "support/NotificationSpy.h"

#include <gtest/gtest.h>

namespace tavtest {

using TavProc::TavDataSelection;

WantedSelection PointAt(double t) {
    return WantedSelection{TavDataSelection::POINT, t, t};
}

WantedSelection RunOf(double from, double to) {
    return WantedSelection{TavDataSelection::POINTRANGE, from, to};
}

WantedSelection AreaOf(double xmin, double ymin, double xmax, double ymax) {
    return WantedSelection{TavDataSelection::AREA, 0, 0, xmin, ymin, xmax, ymax};
}

std::unique_ptr<TavDataSelection> MakeSelection(const WantedSelection& wanted,
                                                const SurveyFile& file, const CDataId& id) {
    std::unique_ptr<TavDataSelection> s(TavProc::TavDataSelectionCreator().MakeSelection(
        wanted.type, file.Name(), id, 0, 1, TavDataSelection::NO_ARRAY_INDEX));
    if (!s) {
        ADD_FAILURE() << "no selection of type " << wanted.type;
        return s;
    }
    s->SetTimeMin(wanted.from);
    s->SetTimeMax(wanted.to);
    s->SetXmin(wanted.xmin);
    s->SetYmin(wanted.ymin);
    s->SetXmax(wanted.xmax);
    s->SetYmax(wanted.ymax);
    return s;
}

std::unique_ptr<TavProc::TavDataProcessor> MakeProcessor(int type,
                                                         const TavDataSelection& selection) {
    std::unique_ptr<TavProc::TavDataProcessor> p(
        TavProc::TavDataProcessorCreator().MakeProcessor(type));
    if (!p) {
        ADD_FAILURE() << "no processor of type " << type;
        return p;
    }
    p->Init(selection, CAttributeMap());
    return p;
}

void ExpectPositions(const SurveyFile& file, const CDataId& id,
                     const std::vector<PositionRow>& rows, double tolerance) {
    std::vector<double> times;
    for (const PositionRow& r : rows) {
        times.push_back(r.t);
        Point p = file.PositionAt(id, r.t);
        EXPECT_NEAR(p.x, r.x, tolerance) << "x at " << r.t;
        EXPECT_NEAR(p.y, r.y, tolerance) << "y at " << r.t;
        EXPECT_EQ((file.StatusAt(id, r.t) & CDataBlock::STATUS_DELETED) != 0, r.deleted)
            << "deleted at " << r.t;
    }
    EXPECT_EQ(file.Times(id), times);
}

namespace {
// The two notifications of one run or undo.
void ExpectStepNotifications(NotificationSpy& spy, const SurveyFile& file, std::size_t steps) {
    ASSERT_EQ(spy.Count(), 2u);
    const NotificationSpy::Received& composite = spy.All()[0];
    EXPECT_EQ(composite.code, 10);
    EXPECT_EQ(composite.updates.size(), steps);
    if (steps > 0) {
        EXPECT_EQ(composite.operation, 2);
    }
    for (const NFData::DataUpdate& u : composite.updates)
        EXPECT_EQ(u.fileName, CString(file.Name()));
    EXPECT_TRUE(spy.All()[1].updates.empty());
    spy.Reset();
}
} // namespace

void ExpectRunUndoRedo(TavProc::TavDataProcessor& processor, const SurveyFile& file,
                       const CDataId& id, const std::vector<PositionRow>& original,
                       const std::vector<PositionRow>& done, std::size_t steps,
                       NotificationSpy& spy) {
    spy.Reset();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "run" : "redo");
        EXPECT_TRUE(processor.DoProcessing());
        ExpectPositions(file, id, done);
        ExpectStepNotifications(spy, file, steps);

        EXPECT_TRUE(processor.UndoProcessing());
        ExpectPositions(file, id, original);
        ExpectStepNotifications(spy, file, steps);
        if (round == 0) {
            EXPECT_FALSE(processor.UndoProcessing()) << "nothing left to take back";
            EXPECT_EQ(spy.Count(), 0u);
        }
    }
}

} // namespace tavtest
