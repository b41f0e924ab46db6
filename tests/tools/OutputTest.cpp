#include "ToolTestSupport.h"

#include "host/AttributeNames.h"
#include "host/CAttributeMap.h"
#include "host/CTavDouble.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/import/ImportWriter.h"
#include "toolkit/report/CsvExporter.h"
#include "toolkit/report/InfoReport.h"
#include "toolkit/report/ProgressTicker.h"
#include "toolkit/report/SvgPlot.h"
#include "toolkit/simulate/Demo.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"

#include <chrono>
#include <cmath>
#include <memory>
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

// Every edited item of `b` is the one of `a`: name, elements, times, values (within what the
// export writes: millimetres for a position, ten digits for values; NaN as NaN) and marks.
void ExpectSameItems(const DAX::FileAccess& a, const DAX::FileAccess& b) {
    std::vector<CDataId> ia = SurveyLayout::EditedItems(a), ib = SurveyLayout::EditedItems(b);
    ASSERT_EQ(ia.size(), ib.size());
    for (std::size_t k = 0; k < ia.size(); ++k) {
        Series sa = tooltest::ReadSeries(a, ia[k]);
        Series sb = tooltest::ReadSeries(b, ib[k]);
        const std::string& name = sa.name;
        EXPECT_EQ(sb.name, sa.name);
        EXPECT_EQ(sb.position, sa.position) << name;
        EXPECT_EQ(sb.elements, sa.elements) << name;
        EXPECT_EQ(sb.deleted, sa.deleted) << name;
        ASSERT_EQ(sb.times.size(), sa.times.size()) << name;
        ASSERT_EQ(sb.values.size(), sa.values.size()) << name;
        for (std::size_t i = 0; i < sa.Size(); ++i)
            EXPECT_NEAR(sb.times[i], sa.times[i], 5e-4) << name << " " << i;
        for (std::size_t i = 0; i < sa.values.size(); ++i) {
            double va = sa.values[i], vb = sb.values[i];
            if (std::isnan(va)) {
                EXPECT_TRUE(std::isnan(vb)) << name << " " << i;
                continue;
            }
            EXPECT_NEAR(vb, va, sa.position ? 5e-4 : 1e-9 * std::max(1.0, std::fabs(va)))
                << name << " " << i;
        }
    }
}

// The export of `file` read back by the CSV import into a file of its own; no row rejected.
std::unique_ptr<ImportedFile> ExportAndImport(DAX::FileAccess& file) {
    std::ostringstream csv;
    std::string error;
    EXPECT_TRUE(
        tavproc::CsvExporter::Write(file, "test.survey", tavproc::ExportOptions(), csv, error))
        << error;
    ImportData back = tooltest::Import(csv.str(), "csv");
    EXPECT_EQ(back.rejects.Total(), 0u) << csv.str() << back.Summary();
    return std::make_unique<ImportedFile>(back);
}

tavproc::ImportSeries Values(const std::string& name, std::vector<std::string> elements,
                             std::vector<double> times, std::vector<double> values) {
    tavproc::ImportSeries s;
    s.name = name;
    s.elements = std::move(elements);
    s.times = std::move(times);
    s.values = std::move(values);
    return s;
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

// Export, then import, gives back the same items, elements and marks: a value item named like
// the position, items of several elements with missing values, names that begin like others,
// items with blocks at times of their own.
TEST(CsvExporter, ImportGivesBackTheSameItemsElementsAndMarks) {
    const double t0 = 1718092800.0;
    const double nan = std::nan("");
    tavproc::ImportSeries track = Values("position", {"X", "Y"}, {t0, t0 + 1, t0 + 2},
                                         {500000.5, 6000000.25, 500001.5, 6000001.0, 500002, 6e6});
    track.position = true;
    track.rawElements = {"x", "y"};
    track.raw = track.values;
    struct Case {
        std::string what;
        std::vector<tavproc::ImportSeries> series;
        std::vector<std::pair<std::string, double>> deletes; // item, time
    };
    const Case cases[] = {
        {"a value named position",
         {track, Values("position", {"position"}, {t0, t0 + 1, t0 + 2}, {5, 6, 7})},
         // The name is the two items' alike: each is named by its number.
         {{"1", t0 + 1}, {"2", t0 + 2}}},
        {"an item of several elements",
         {Values("water level", {"level", "sigma", "inferred", "limit"}, {t0, t0 + 360},
                 {1.25, 0.01, 0, 0, 1.5, nan, 1, 0}),
          Values("depth", {"depth"}, {t0 + 1, t0 + 360, t0 + 361}, {18.25, 18.5, 18.75})},
         {{"water level", t0 + 360}, {"depth", t0 + 1}}},
        {"names that begin like others",
         {Values("depth", {"depth"}, {t0, t0 + 1}, {1, 2}),
          Values("depth_min", {"depth_min"}, {t0 + 1, t0 + 2}, {0.5, 0.25}),
          Values("depth_range", {"low", "high"}, {t0}, {0.5, 2.5})},
         {{"depth_min", t0 + 2}, {"depth_range", t0}}},
        {"a track and its recorded items",
         {track, Values("speed", {"speed"}, {t0 + 0.5, t0 + 1.5}, {2.5, 2.75})},
         {{"position", t0}, {"position", t0 + 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportData source;
        source.series = c.series;
        ImportedFile file(source);
        for (const auto& [item, time] : c.deletes)
            file.Delete(tooltest::FindItem(file.File(), item), time);
        std::unique_ptr<ImportedFile> again = ExportAndImport(file.File());
        ExpectSameItems(file.File(), again->File());
    }
}

// The demo's export, read back, holds the demo's survey file: the water level one item with its
// sigma, no position rejected where only the tide has a record.
TEST(CsvExporter, DemoExportReadsBackIntoTheDemoFile) {
    tooltest::TempFolder folder;
    std::ostringstream out, err;
    std::string error;
    ASSERT_TRUE(tavproc::Demo(out, err, false).Run(folder / "demo", error)) << error;
    ImportData back;
    ASSERT_TRUE(tavproc::Importer::ImportFile(folder / "demo/survey-line.csv",
                                              tavproc::ImportOptions(), back, error))
        << error;
    EXPECT_EQ(back.rejects.Total(), 0u) << back.Summary();
    ImportedFile again(back);
    tavproc::SurveyStore store;
    ASSERT_TRUE(store.Open(folder / "demo/survey-line.survey", error)) << error;
    ExpectSameItems(*store.Access(), again.File());
    Series level =
        tooltest::ReadSeries(again.File(), tooltest::FindItem(again.File(), "water level"));
    EXPECT_EQ(level.elements, (std::vector<std::string>{"level", "sigma", "inferred", "limit"}));
}

// Tables as earlier exports wrote them, and as users write them, keep their meaning.
TEST(CsvImporter, ReadsEarlierExportsAndPlainTables) {
    struct Case {
        std::string csv;
        std::vector<std::string> names;
        std::vector<std::vector<std::string>> elements;
        std::vector<std::vector<unsigned char>> deleted;
    };
    const Case cases[] = {
        {"time,water level,water level_sigma,water level_deleted\n1,0.5,0.01,0\n2,0.6,,1\n",
         {"water level"},
         {{"water level", "sigma"}},
         {{0, 1}}},
        {"time,x,y\n1,10,20\n2,11,21\n", {"position"}, {{"X", "Y"}}, {{}}},
        {"time,lat,lon,deleted\n1,54.4,10.2,1\n2,54.5,10.2,0\n",
         {"position"},
         {{"X", "Y"}},
         {{1, 0}}},
        {"time,x,y,depth,speed,depth_deleted,position_deleted\n1,10,20,5,1,1,0\n",
         {"position", "depth", "speed"},
         {{"X", "Y"}, {"depth"}, {"speed"}},
         {{0}, {1}, {0}}},
        {"time,value,deleted\n1,5,1\n", {"value"}, {{"value"}}, {{1}}},
    };
    for (const Case& c : cases) {
        ImportData data = tooltest::Import(c.csv, "csv");
        ASSERT_EQ(data.series.size(), c.names.size()) << c.csv;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(data.series[i].name, c.names[i]) << c.csv;
            EXPECT_EQ(data.series[i].elements, c.elements[i]) << c.csv;
            if (!c.deleted[i].empty()) {
                EXPECT_EQ(data.series[i].deleted, c.deleted[i]) << c.csv;
            }
        }
        EXPECT_EQ(data.rejects.Total(), 0u) << c.csv;
    }
}

// Every number of the export is the text printf gives for its column's format: times in
// seconds "%.6f", positions "%.3f", values "%.10g"; NaN an empty cell. The cases are the ones
// where writers of numbers part ways: rounding halves, negative zero and amounts that round to
// it, powers of ten at the switch to exponents, huge and tiny magnitudes.
TEST(CsvExporter, WritesEveryNumberAsPrintfWouldForItsColumn) {
    const double values[] = {0.0,       -0.0,        -0.0004,   0.0005, 2.5e-7,
                             1.0 / 3.0, -2.0 / 3,    123456.5,  1e10,   9999999999.5,
                             1.25e-300, -1.7e308,    0.1 + 0.2, 1e-5,   12345678901.0,
                             4.35,      std::nan("")};
    const std::size_t n = sizeof values / sizeof values[0];
    ImportData data;
    tavproc::ImportSeries position;
    position.name = "position";
    position.position = true;
    position.elements = {"X", "Y"};
    tavproc::ImportSeries depth = Values("depth", {"depth"}, {}, {});
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 1.0e9 + static_cast<double>(i) * 0.3333333;
        position.times.push_back(t);
        position.values.insert(position.values.end(), {values[i], -values[n - 1 - i]});
        position.deleted.push_back(i % 2);
        depth.times.push_back(t);
        depth.values.push_back(values[i]);
    }
    data.series = {position, depth};
    ImportedFile file(data);
    tavproc::ExportOptions options;
    options.isoTime = false;
    options.items = {"position", "depth"};
    std::ostringstream csv;
    std::string error;
    ASSERT_TRUE(tavproc::CsvExporter::Write(file.File(), "test.survey", options, csv, error))
        << error;

    auto printed = [](const char* format, double v) {
        if (std::isnan(v))
            return std::string();
        char text[400];
        std::snprintf(text, sizeof text, format, v);
        return std::string(text);
    };
    std::string expected;
    for (std::size_t i = 0; i < n; ++i) {
        expected += printed("%.6f", position.times[i]) + "," + printed("%.3f", values[i]) + "," +
                    printed("%.3f", -values[n - 1 - i]) + (i % 2 ? ",1," : ",0,") +
                    printed("%.10g", values[i]) + ",0\n";
    }
    const std::string text = csv.str();
    const std::size_t header = text.find("time,");
    ASSERT_NE(header, std::string::npos) << text;
    const std::size_t rows = text.find('\n', header) + 1;
    EXPECT_EQ(text.substr(rows), expected);
}

// A small table imported and exported again, byte for byte as the test writes it out: times to
// the microsecond, positions to the millimetre, values as "%.10g", NaN and missing blocks as
// empty cells, the marks of each item after it.
TEST(CsvExporter, WritesAFixtureByteForByte) {
    const std::string csv = "time,x,y,depth,wind_u,wind_v,wind_deleted\n"
                            "1700000000,650000.2,6100020.1,19.989441,1.5,-2,0\n"
                            "1700000001.5,650000.25,6100020.125,20,,0.25,1\n"
                            "1700000003,,,-0.5,,,\n";
    ImportData data = tooltest::Import(csv, "csv");
    ImportedFile file(data);
    tavproc::ExportOptions options;
    options.isoTime = false;
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(tavproc::CsvExporter::Write(file.File(), "fixture.survey", options, out, error))
        << error;
    EXPECT_EQ(out.str(),
              "# tavproc export of fixture.survey\n"
              "time,x,y,position_deleted,depth,depth_deleted,wind_u,wind_v,wind_deleted\n"
              "1700000000.000000,650000.200,6100020.100,0,19.989441,0,1.5,-2,0\n"
              "1700000001.500000,650000.250,6100020.125,0,20,0,,0.25,1\n"
              "1700000003.000000,,,,-0.5,0,,,\n");
}
