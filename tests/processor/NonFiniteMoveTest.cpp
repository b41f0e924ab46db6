// A move whose result would not be finite is refused before anything is written: the run
// returns false and no block changes, also where the blocks before the one that would overflow
// could be moved. The same holds for the steps of the interpolation and smoothing processors,
// all of whose steps are looked at before any runs, and for tide-station records.
#include "TavProcessors.h"
#include "host/DataSearch.h"
#include "support/NotificationSpy.h"
#include "support/SurveyFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using TavProc::TavDataProcessor;
using TavProc::TavDataSelection;

namespace {

enum ProcessorType { POSITION_MOVE = 3, VALUE_MOVE = 4, POSITION_LINEAR = 6, VALUE_SMOOTH = 12 };

// The bits of every value and status of an item.
std::vector<std::uint64_t> Bits(tavtest::SurveyFile& f, const CDataId& item) {
    std::vector<std::uint64_t> bits;
    f.Access().ForEachBlock(item, [&](const CDataBlock& b) {
        bits.push_back(b.GetStatus());
        for (double v : b.GetValues()) {
            std::uint64_t u = 0;
            std::memcpy(&u, &v, sizeof u);
            bits.push_back(u);
        }
        return true;
    });
    return bits;
}

CAttributeMap Map(std::initializer_list<std::pair<const char*, double>> values) {
    CAttributeMap map;
    for (const auto& v : values)
        map.AppendNew(v.first, CTavDouble(v.second));
    return map;
}

struct Case {
    const char* name;
    int type;
    bool position;              // a position item (X, Y) or a value item
    std::vector<double> values; // X (or the value) of the blocks at times 0, 1, 2, ...
    double from, to;            // the time range selected
    CAttributeMap map;
    std::size_t notifications; // the run's, as many as a run that is not refused sends
};

TEST(NonFiniteMove, IsRefusedBeforeAnythingIsWritten) {
    const double big = 1.5e308;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // The first block moves to 1e308; the second would overflow.
        {"position move",
         POSITION_MOVE,
         true,
         {0, 0, big, 0},
         1,
         2,
         Map({{"Xshift", 1e308}, {"Yshift", 0}}),
         1},
        {"value move",
         VALUE_MOVE,
         false,
         {0, 0, big, 0},
         1,
         2,
         Map({{ATTR_VALUESHIFT, 1e308}, {ATTR_ELTINDEX, 0}}),
         1},
        {"a shift that is no number",
         POSITION_MOVE,
         true,
         {0, 0, 0, 0},
         1,
         2,
         Map({{"Xshift", nan}, {"Yshift", 0}}),
         1},
        // On the chord from X 0 at time 0 to 1e308 at time 3, the block at 1 moves to 3.3e307
        // and the one at 2, at -1.5e308, would need a shift beyond the largest double.
        {"position interpolation", POSITION_LINEAR, true, {0, 0, -big, 1e308}, 1, 2, Map({}), 2},
        // The window around the block at 2 sums to 1.5e308; the one around 3 overflows.
        {"value smoothing", VALUE_SMOOTH, false, {0, 0, 0, 0, big, big, 0, 0}, 2, 5, Map({}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavtest::SurveyFile f;
        CDataId item;
        if (c.position) {
            std::vector<tavtest::PositionRow> rows;
            for (std::size_t i = 0; i < c.values.size(); ++i)
                rows.push_back({static_cast<double>(i), c.values[i], 1.0});
            item = f.AddPositions(1, rows);
        } else {
            std::vector<tavtest::ValueRow> rows;
            for (std::size_t i = 0; i < c.values.size(); ++i)
                rows.push_back({static_cast<double>(i), c.values[i]});
            item = f.AddValues(1, rows);
        }
        const std::vector<std::uint64_t> before = Bits(f, item);
        std::unique_ptr<TavDataSelection> range(TavProc::TavDataSelectionCreator().MakeSelection(
            c.position && c.type != POSITION_MOVE ? TavDataSelection::POINTRANGE
                                                  : TavDataSelection::TIMERANGE,
            f.Name().c_str(), item, 0, c.position ? 1 : 0, TavDataSelection::NO_ARRAY_INDEX));
        range->SetTimeMin(c.from);
        range->SetTimeMax(c.to);
        std::unique_ptr<TavDataProcessor> p(
            TavProc::TavDataProcessorCreator().MakeProcessor(c.type));
        p->Init(*range, c.map);
        tavtest::NotificationSpy spy;
        EXPECT_FALSE(p->DoProcessing());
        EXPECT_EQ(Bits(f, item), before);
        // The notifications of a run, none naming an edited item.
        ASSERT_EQ(spy.Count(), c.notifications);
        for (const auto& received : spy.All())
            for (const NFData::DataUpdate& u : received.updates)
                EXPECT_TRUE(u.dataIds.empty());
    }
}

// A tide-station file is written at every record change: a refused move leaves it untouched.
TEST(NonFiniteMove, OfTideRecordsLeavesTheFileUntouched) {
    tavtest::TempFolder folder;
    DataSearch& search = DataSearch::GetDataSearch();
    const std::vector<CString> saved = search.GetSearchFolders(DataSearch::CATEGORY_TIDE_STATION);
    search.SetSearchFolders(DataSearch::CATEGORY_TIDE_STATION, {folder.Path().string().c_str()});
    const std::string text = "10 1\n20 1.5e308\n30 2\n";
    folder.Write("tide.txt", text);
    std::unique_ptr<TavDataSelection> range(TavProc::TavDataSelectionCreator().MakeSelection(
        TavDataSelection::TIDETIMERANGE, "tide.txt", CDataId(), 0, 0,
        TavDataSelection::NO_ARRAY_INDEX));
    range->SetTimeMin(10);
    range->SetTimeMax(30);
    std::unique_ptr<TavDataProcessor> p(
        TavProc::TavDataProcessorCreator().MakeProcessor(VALUE_MOVE));
    p->Init(*range, Map({{ATTR_VALUESHIFT, 1e308}}));
    EXPECT_FALSE(p->DoProcessing());
    EXPECT_EQ(folder.Read("tide.txt"), text);

    // A shift that stays finite moves every record, and its undo puts the file back as it was.
    p->Init(*range, Map({{ATTR_VALUESHIFT, -1e308}}));
    ASSERT_TRUE(p->DoProcessing());
    EXPECT_NE(folder.Read("tide.txt"), text);
    ASSERT_TRUE(p->UndoProcessing());
    EXPECT_EQ(folder.Read("tide.txt"), text);
    search.SetSearchFolders(DataSearch::CATEGORY_TIDE_STATION, saved);
}

} // namespace
