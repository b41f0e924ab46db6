#include "ToolTestSupport.h"

#include "host/AttributeNames.h"
#include "host/CAttributeMap.h"
#include "host/CTavDouble.h"
#include "tavproc/CsvExporter.h"
#include "tavproc/ImportWriter.h"
#include "tavproc/InfoReport.h"
#include "tavproc/ProgressTicker.h"
#include "tavproc/SeriesReader.h"
#include "tavproc/SurveyLayout.h"
#include "tavproc/SurveyStore.h"
#include "tavproc/SvgPlot.h"

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

using tavproc::ImportData;
using tavproc::Series;
using tavproc::SeriesReader;
using tavproc::SurveyLayout;

namespace {

// A survey data file in memory made from an import.
class ImportedFile {
public:
    explicit ImportedFile(const ImportData& data) {
        std::string error;
        EXPECT_TRUE(m_store.CreateInMemory("test", error)) << error;
        EXPECT_TRUE(tavproc::ImportWriter::Write(data, *m_store.Access(), error)) << error;
    }
    DAX::FileAccess& File() { return *m_store.Access(); }
    void Delete(const CDataId& item, double time) {
        CAttributeMap map;
        map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1.0));
        EXPECT_TRUE(File().UpdateDataBlock(item, time, map));
    }

private:
    tavproc::SurveyStore m_store;
};

std::string Log() {
    std::string log;
    const char* lats[] = {"5427.0000", "5427.0010", "5427.0020", "5427.0030", "5427.0040"};
    for (int i = 0; i < 5; ++i) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "$GPGGA,0800%02d.00,%s,N,01015.0000,E,1,12,0.8,12.3,M,38.1,M,,\n"
                      "$GPRMC,0800%02d.00,A,%s,N,01015.0000,E,4.9,0.0,110624,,,A\n"
                      "$SDDPT,%d.5,0.5\n",
                      i, lats[i], i, lats[i], 18 + i);
        log += line;
    }
    return log;
}

ImportData Gappy() {
    ImportData data;
    tavproc::ImportSeries s;
    s.name = "depth";
    s.elements = {"depth"};
    for (double t : {0.0, 1.0, 2.0, 3.0, 4.0, 10.0, 11.0, 12.0, 13.0, 14.0}) {
        s.times.push_back(1.0e9 + t);
        s.values.push_back(20.0 + t / 10);
    }
    data.series.push_back(s);
    return data;
}

} // namespace

// The export of a file, read back by the CSV import, gives the same items, times, values and
// deleted marks, and latitude and longitude that agree with the recorded ones.
TEST(CsvExporter, RoundTripsThroughTheCsvImport) {
    ImportData original = tooltest::Import(Log(), "nmea");
    ImportedFile file(original);
    CDataId position = SurveyLayout::PositionItem(file.File());
    CDataId depth = tooltest::FindItem(file.File(), "depth");
    ASSERT_TRUE(depth.IsValid());
    Series before = tooltest::ReadSeries(file.File(), position);
    file.Delete(position, before.times[2]);
    file.Delete(depth, before.times[4]);

    std::ostringstream csv;
    std::string error;
    ASSERT_TRUE(tavproc::CsvExporter::Write(file.File(), "test.survey", tavproc::ExportOptions(),
                                            csv, error))
        << error;
    EXPECT_NE(csv.str().find("lat,lon"), std::string::npos) << csv.str();

    ImportData back = tooltest::Import(csv.str(), "csv");
    ASSERT_TRUE(back.projection);
    EXPECT_EQ(back.projection->Zone(), original.projection->Zone());
    ImportedFile again(back);
    for (const char* name : {"position", "speed", "course", "altitude", "depth"}) {
        CDataId a = tooltest::FindItem(file.File(), name);
        CDataId b = tooltest::FindItem(again.File(), name);
        ASSERT_TRUE(b.IsValid()) << name;
        Series sa = tooltest::ReadSeries(file.File(), a);
        Series sb = tooltest::ReadSeries(again.File(), b);
        ASSERT_EQ(sa.Size(), sb.Size()) << name;
        EXPECT_EQ(sa.deleted, sb.deleted) << name;
        ASSERT_EQ(sa.width, sb.width) << name;
        for (std::size_t i = 0; i < sa.Size(); ++i) {
            EXPECT_NEAR(sa.times[i], sb.times[i], 1e-3) << name;
            for (unsigned short e = 0; e < sa.width; ++e)
                EXPECT_NEAR(sa.At(i, e), sb.At(i, e), 1e-3) << name;
        }
    }
    // Latitude and longitude come back from the edited X and Y.
    std::istringstream lines(csv.str());
    std::string line;
    for (int i = 0; i < 4; ++i)
        std::getline(lines, line);
    EXPECT_NE(line.find("54.450000000"), std::string::npos) << line;
    EXPECT_NE(line.find("10.250000000"), std::string::npos) << line;
}

TEST(CsvExporter, LeavesDeletedBlocksOutWhenAsked) {
    ImportedFile file(Gappy());
    CDataId depth = tooltest::FindItem(file.File(), "depth");
    file.Delete(depth, 1.0e9 + 1);
    tavproc::ExportOptions options;
    options.skipDeleted = true;
    options.isoTime = false;
    std::ostringstream csv;
    std::string error;
    ASSERT_TRUE(tavproc::CsvExporter::Write(file.File(), "g", options, csv, error)) << error;
    EXPECT_EQ(csv.str().find("1000000001.000000"), std::string::npos);
    EXPECT_NE(csv.str().find("1000000002.000000,20.2,0"), std::string::npos) << csv.str();

    options.items = {"no such item"};
    EXPECT_FALSE(tavproc::CsvExporter::Write(file.File(), "g", options, csv, error));
    EXPECT_NE(error.find("no item 'no such item'"), std::string::npos);
}

TEST(InfoReport, FindsTheIntervalTheGapsAndTheDeleted) {
    ImportedFile file(Gappy());
    CDataId depth = tooltest::FindItem(file.File(), "depth");
    file.Delete(depth, 1.0e9 + 12);
    tavproc::InfoReport::ItemInfo info =
        tavproc::InfoReport::Analyse(tooltest::ReadSeries(file.File(), depth));
    EXPECT_EQ(info.blocks, 10u);
    EXPECT_EQ(info.deleted, 1u);
    EXPECT_DOUBLE_EQ(info.interval, 1.0);
    ASSERT_EQ(info.gaps.size(), 2u); // 4 to 10, and 11 to 13 across the deleted block
    EXPECT_DOUBLE_EQ(info.gaps[0].start, 1.0e9 + 4);
    EXPECT_DOUBLE_EQ(info.gaps[0].end, 1.0e9 + 10);
    EXPECT_DOUBLE_EQ(info.missing, 8.0);
    std::string text = tooltest::Info(file.File(), "gappy.survey");
    EXPECT_NE(text.find("blocks: 10, deleted: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("gaps over 1.5 intervals: 2"), std::string::npos) << text;
}

TEST(SvgPlot, DrawsTheTrackWithDeletedBlocksAndTheStateBeside) {
    ImportedFile file(tooltest::Import(Log(), "nmea"));
    CDataId position = SurveyLayout::PositionItem(file.File());
    Series before = tooltest::ReadSeries(file.File(), position);
    file.Delete(position, before.times[1]);
    file.Delete(position, before.times[3]);
    Series after = tooltest::ReadSeries(file.File(), position);
    std::string svg = tavproc::SvgPlot::Render({{"before", before}, {"after", after}});
    auto count = [&svg](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_EQ(count("<g"), count("</g>"));
    EXPECT_EQ(count("class=\"panel\""), 2u);
    EXPECT_EQ(count("class=\"kept\""), 2u);
    EXPECT_NE(svg.find("3 kept, 2 deleted"), std::string::npos);
    EXPECT_NE(svg.find("5 kept, 0 deleted"), std::string::npos);
    EXPECT_NE(svg.find("Y (m north)"), std::string::npos);

    CDataId depth = tooltest::FindItem(file.File(), "depth");
    std::string series =
        tavproc::SvgPlot::Render({{"depth", tooltest::ReadSeries(file.File(), depth)}});
    EXPECT_NE(series.find("time (UTC)"), std::string::npos);
    EXPECT_NE(series.find("08:00:0"), std::string::npos); // time of day labels
}

TEST(SurveyStore, LeavesNoFileBehindWhenACreationIsNotCommitted) {
    tooltest::TempFolder folder;
    std::string path = folder / "out.survey";
    std::string error;
    {
        tavproc::SurveyStore store;
        ASSERT_TRUE(store.Create(path, false, error)) << error;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    tavproc::SurveyStore store;
    ASSERT_TRUE(store.Create(path, false, error)) << error;
    // Today the file manager keeps files in memory: the commit says so and leaves nothing.
    if (!store.Commit(error)) {
        EXPECT_NE(error.find("in memory only"), std::string::npos) << error;
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    }
    EXPECT_FALSE(store.Open(folder / "missing.survey", error));
    EXPECT_NE(error.find("missing.survey"), std::string::npos);
}

// The progress line of an edit draws from its own thread once the work takes longer than a
// moment, clears itself when stopped, and draws nothing when off.
TEST(ProgressTicker, DrawsWhileTheWorkRunsAndOnlyWhenOn) {
    std::ostringstream off, on;
    {
        tavproc::ProgressTicker quiet(off, "editing", false);
        tavproc::ProgressTicker ticker(on, "editing", true);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ticker.Stop();
        EXPECT_GT(ticker.Draws(), 0);
    }
    EXPECT_TRUE(off.str().empty());
    EXPECT_EQ(on.str().rfind("\rediting [", 0), 0u) << on.str();
    EXPECT_EQ(on.str().back(), '\r');
}
