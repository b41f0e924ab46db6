#include "ToolTestSupport.h"

#include "toolkit/common/SurveyLayout.h"
#include "toolkit/report/InfoReport.h"
#include "toolkit/simulate/Demo.h"
#include "toolkit/simulate/SurveySimulator.h"
#include "toolkit/survey/SurveyStore.h"

#include <iterator>
#include <sstream>

using tavproc::RejectReason;

// The simulated log holds known faults; the import finds each of them.
TEST(SurveySimulator, ImportFindsEveryFaultPutIntoTheLog) {
    tavproc::SurveySimulator::Options options;
    options.duration = 3000.0;
    tavproc::SurveySimulator simulator(options);
    tavproc::SurveySimulator::Truth truth;
    tavproc::ImportData data = tooltest::Import(simulator.MakeNmea(truth), "nmea");
    EXPECT_EQ(data.rejects.Count(RejectReason::NoFix), truth.noFix);
    EXPECT_EQ(data.rejects.Count(RejectReason::BadChecksum), truth.checksumErrors);
    EXPECT_EQ(data.rejects.Count(RejectReason::Garbled), truth.garbled);
    EXPECT_EQ(data.rejects.Count(RejectReason::TimeBackwards), 0u);
    ASSERT_EQ(truth.dropouts.size(), 2u);
    double silent = truth.dropouts[1].second - truth.dropouts[1].first - 1;
    EXPECT_EQ(data.Fixes(), static_cast<std::size_t>(options.duration - truth.noFix - silent));
    EXPECT_EQ(data.Find("depth")->Size(), static_cast<std::size_t>(options.duration - silent));

    tavproc::ImportData tide = tooltest::Import(simulator.MakeTide(), "tide");
    ASSERT_EQ(tide.series.size(), 1u);
    EXPECT_EQ(tide.series[0].Size(), static_cast<std::size_t>((options.duration + 7200) / 360) + 1);
}

TEST(Demo, WritesItsFilesAndSaysWhere) {
    tooltest::TempFolder folder;
    std::ostringstream out, err;
    tavproc::Demo demo(out, err, false);
    std::string error;
    ASSERT_TRUE(demo.Run(folder / "demo", error)) << error;
    for (const char* name : {"survey-line.survey", "survey-line.nmea", "tide.txt",
                             "survey-line.csv", "track.svg", "tide.svg"}) {
        EXPECT_TRUE(std::filesystem::exists(folder / (std::string("demo/") + name))) << name;
        EXPECT_NE(out.str().find(name), std::string::npos) << name;
    }
    EXPECT_NE(out.str().find("computation 1 'position'"), std::string::npos);
    EXPECT_NE(out.str().find("files in " + folder.Path().string() + "/demo"), std::string::npos)
        << out.str();
    // Nothing else: no temporary file or log of the survey file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "demo"),
                            std::filesystem::directory_iterator()),
              6);

    // The survey file holds the edits.
    tavproc::SurveyStore store;
    ASSERT_TRUE(store.Open(folder / "demo/survey-line.survey", error)) << error;
    CDataId position = tavproc::SurveyLayout::PositionItem(*store.Access());
    EXPECT_GT(store.Access()->GetDeletedCount(position), 0u);
}
