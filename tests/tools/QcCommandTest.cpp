#include "ToolTestSupport.h"

#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"

using tooltest::Result;
using tooltest::RunTool;

namespace {

// A line north at 2 m/s, one fix a second, with spikes of 30 m east at 5 s and 12 s.
class QcCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::string csv = "time,x,y\n";
        for (int i = 0; i < 16; ++i)
            csv += std::to_string(i) + "," +
                   std::to_string(500000.0 + (i == 5 || i == 12 ? 30.0 : 0.0)) + "," +
                   std::to_string(6000000.0 + 2.0 * i) + "\n";
        tooltest::WriteFile(m_csv, csv);
        ASSERT_EQ(RunTool({"import", m_csv, "-o", m_file}).status, 0);
    }
    tooltest::TempFolder m_dir;
    std::string m_csv = (m_dir.Path() / "line.csv").string();
    std::string m_file = (m_dir.Path() / "line.survey").string();
};

} // namespace

TEST_F(QcCommand, ReportsEveryDetectorWithFirstTimesAndWorstCases) {
    Result r = RunTool({"qc", m_file});
    ASSERT_EQ(r.status, 0) << r.err;
    // The usual step is 2 m, so the default jump is 20 m: the steps to and from each spike,
    // hypot(30, 2) = 30.0666 m. Each spike lies 30 m from the medians around it.
    const std::string expected =
        "qc of " + m_file +
        ": 'position', 16 blocks, 0 deleted\n"
        "  spikes 6: 2 blocks\n"
        "    first: 1970-01-01T00:00:05.000Z, 1970-01-01T00:00:12.000Z\n"
        "    worst: 30 m at 1970-01-01T00:00:05.000Z, 30 m at 1970-01-01T00:00:12.000Z\n"
        "  jumps 20: 4 blocks\n"
        "    first: 1970-01-01T00:00:05.000Z, 1970-01-01T00:00:06.000Z, "
        "1970-01-01T00:00:12.000Z, 1970-01-01T00:00:13.000Z\n"
        "    worst: 30.0666 m at 1970-01-01T00:00:05.000Z, 30.0666 m at "
        "1970-01-01T00:00:06.000Z, 30.0666 m at 1970-01-01T00:00:12.000Z, 30.0666 m at "
        "1970-01-01T00:00:13.000Z\n"
        "  repeats: 0 blocks\n"
        "  stuck 10: 0 blocks\n"
        "  picked by any: 4 blocks\n";
    EXPECT_EQ(r.out, expected);

    r = RunTool({"qc", m_csv, "--spikes", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"file\": \"" + m_csv +
                         "\", \"item\": \"position\", \"blocks\": 16, \"deleted\": 0, \"rules\": "
                         "[{\"rule\": \"spikes 6\", \"count\": 2, \"first\": "
                         "[\"1970-01-01T00:00:05.000Z\", \"1970-01-01T00:00:12.000Z\"], "
                         "\"worst\": [{\"time\": \"1970-01-01T00:00:05.000Z\", \"score\": 30}, "
                         "{\"time\": \"1970-01-01T00:00:12.000Z\", \"score\": 30}]}], "
                         "\"picked\": 2}\n");
}

TEST_F(QcCommand, ApplyRunsOneEditOnWhatItFound) {
    Result r = RunTool({"qc", m_file, "--jumps", "20", "--spikes", "--apply", "delete"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("applied: delete on position at spikes 6 + jumps 20; changed "),
              std::string::npos)
        << r.out;
    tavproc::SurveyStore store;
    std::string error;
    ASSERT_TRUE(store.Open(m_file, error)) << error;
    tavproc::Series s;
    ASSERT_TRUE(tavproc::SeriesReader::Read(*store.Access(), CDataId::Computation(1), s, error));
    std::string marks;
    for (unsigned char d : s.deleted)
        marks += d ? '1' : '0';
    EXPECT_EQ(marks, "0000011000001100");
    store.Close();
    // Found again: nothing is left.
    r = RunTool({"qc", m_file, "--spikes", "--apply", "delete"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("nothing found: nothing to apply"), std::string::npos) << r.out;
}

TEST_F(QcCommand, RefusesWhatItCannotDo) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* error;
    } cases[] = {
        {{"qc", "FILE", "--apply", "frobnicate"}, 2, "--apply: "},
        {{"qc", "FILE", "--where", "hdop >>"},
         2,
         "--where: at 7: a name or a number after '>', not '>'"},
        {{"qc", "CSV", "--apply", "delete"}, 1, "line.csv"},
        {{"qc", "FILE", "--item", "depth"}, 1, "no item 'depth'"},
    };
    for (Case c : cases) {
        for (std::string& a : c.args)
            a = a == "FILE" ? m_file : a == "CSV" ? m_csv : a;
        Result r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[2];
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}
