// The interpolation and smoothing processors undo exactly: each step puts its block back as it
// was, so that a value far smaller than the shift its step made comes back bit for bit (shifting
// back loses it: 0.1 + 8e16 - 8e16 is 0), and a redo after the undo repeats the first run.
#include "TavProcessors.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <memory>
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

} // namespace
