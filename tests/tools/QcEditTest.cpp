#include "ToolTestSupport.h"

#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"

#include <cmath>
#include <filesystem>

using tooltest::Result;
using tooltest::RunTool;

namespace {

// The position's blocks of a survey data file.
tavproc::Series Track(const std::string& file) {
    tavproc::SurveyStore store;
    std::string error;
    EXPECT_TRUE(store.Open(file, error)) << error;
    tavproc::Series s;
    EXPECT_TRUE(tavproc::SeriesReader::Read(*store.Access(), CDataId::Computation(1), s, error))
        << error;
    return s;
}

std::string Deleted(const tavproc::Series& s) {
    std::string marks;
    for (unsigned char d : s.deleted)
        marks += d ? '1' : '0';
    return marks;
}

// A line north at 2 m/s, one fix a second, with a spike of 30 m east at 5 s and another at 12 s,
// and HDOP recorded: high for the first three fixes.
class QcEdit : public ::testing::Test {
protected:
    void SetUp() override {
        std::string csv = "time,x,y,hdop\n";
        for (int i = 0; i < 16; ++i) {
            const double x = 500000.0 + (i == 5 || i == 12 ? 30.0 : 0.0);
            csv += std::to_string(i) + "," + std::to_string(x) + "," +
                   std::to_string(6000000.0 + 2.0 * i) + "," + (i < 3 ? "8.5" : "1.1") + "\n";
        }
        tooltest::WriteFile(m_csv, csv);
        ASSERT_EQ(RunTool({"import", m_csv, "-o", m_file}).status, 0);
    }
    tooltest::TempFolder m_dir;
    std::string m_csv = (m_dir.Path() / "line.csv").string();
    std::string m_file = (m_dir.Path() / "line.survey").string();
};

} // namespace

TEST_F(QcEdit, RulesPickWhatTheySayAndMeetTheSelections) {
    struct Case {
        std::vector<std::string> args;
        const char* deleted;
    } cases[] = {
        {{"--spikes", "delete"}, "0000010000001000"}, // the edit word is not the option's value
        {{"--spikes", "4", "delete"}, "0000010000001000"},
        {{"--spikes=4", "delete"}, "0000010000001000"},
        {{"--where", "hdop > 5", "delete"}, "1110000000000000"},
        {{"--where", "hdop > 5 or smg > 10", "delete"}, "1110011000001100"},
        {{"--spikes", "--range", "+0", "+8", "delete"}, "0000010000000000"},
        {{"--where", "hdop > 5", "--spikes", "delete"}, "1110010000001000"}, // rules join
        {{"--jumps", "20", "--point", "+6", "delete"}, "0000001000000000"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RunTool({"import", m_csv, "-o", m_file, "--force"}).status, 0);
        std::vector<std::string> args = {"edit", m_file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = RunTool(args);
        ASSERT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(Deleted(Track(m_file)), c.deleted) << c.args[0] << " " << c.args[1];
    }
}

// Blocks a gap fill added carry a copy of a real fix's quality: the rules read it as missing,
// and `filled` picks them.
TEST_F(QcEdit, FilledBlocksAreNotTakenAsMeasured) {
    // The same line with fixes 7 and 8 missing, filled back by the tool.
    std::string csv = "time,x,y,hdop\n";
    for (int i = 0; i < 16; ++i)
        if (i != 7 && i != 8)
            csv += std::to_string(i) + ",500000," + std::to_string(6000000.0 + 2.0 * i) + "," +
                   (i == 6 ? "8.5" : "1.1") + "\n";
    tooltest::WriteFile(m_csv, csv);
    ASSERT_EQ(RunTool({"import", m_csv, "-o", m_file, "--force"}).status, 0);
    Result fill = RunTool({"edit", m_file, "--range", "+0", "+15", "fill-gaps"});
    ASSERT_EQ(fill.status, 0) << fill.err;
    ASSERT_EQ(Track(m_file).Size(), 16u);
    struct Case {
        const char* where;
        const char* deleted; // the 16 fixes after the fill, 7 and 8 the filled ones
    } cases[] = {
        {"hdop > 5", "0000001000000000"}, // fix 6 only, not the copies of its quality
        {"hdop < 5", "1111110001111111"},
        {"filled == 1", "0000000110000000"},
        {"filled == 0 and hdop > 5", "0000001000000000"},
    };
    const std::string base = m_file + ".filled";
    std::filesystem::copy_file(m_file, base);
    for (const Case& c : cases) {
        std::filesystem::copy_file(base, m_file, std::filesystem::copy_options::overwrite_existing);
        Result r = RunTool({"edit", m_file, "--where", c.where, "delete"});
        ASSERT_EQ(r.status, 0) << c.where << ": " << r.err;
        EXPECT_EQ(Deleted(Track(m_file)), c.deleted) << c.where;
    }
}

// The shell's plot marks what the selection and rules being built pick, before any edit.
TEST_F(QcEdit, ShellPlotMarksWhatARulePicks) {
    const std::string svg = (m_dir.Path() / "picked.svg").string();
    Result r = RunTool({"shell", m_file}, "find spikes\nplot " + svg + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = tooltest::ReadFile(svg);
    const std::size_t group = text.find("<g class=\"picked\"");
    ASSERT_NE(group, std::string::npos);
    const std::string rings = text.substr(group, text.find("</g>", group) - group);
    std::size_t count = 0;
    for (std::size_t at = 0; (at = rings.find("<circle", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 2u); // the spikes at 5 s and 12 s, 30 m east of the line
    EXPECT_NE(text.find("16 kept, 0 deleted, 2 picked"), std::string::npos);
    // Nothing picked: no marks.
    Result plain = RunTool({"shell", m_file}, "plot " + svg + " --force\n");
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(tooltest::ReadFile(svg).find("class=\"picked\""), std::string::npos);
}

TEST_F(QcEdit, EachRunIsEditedWithItsOwnNeighbours) {
    Result r = RunTool({"edit", m_file, "--spikes", "interpolate", "linear"});
    ASSERT_EQ(r.status, 0) << r.err;
    tavproc::Series s = Track(m_file);
    // Each spike lies between two kept fixes on the line: the straight line gives x = 500000.
    for (std::size_t i : {5u, 12u}) {
        EXPECT_NEAR(s.X(i), 500000.0, 1e-6) << i;
        EXPECT_NEAR(s.Y(i), 6000000.0 + 2.0 * static_cast<double>(i), 1e-6) << i;
    }
    EXPECT_EQ(Deleted(s), "0000000000000000");
}

TEST_F(QcEdit, DryRunTellsWhatARulePicksAndBadRulesAreRefused) {
    Result r = RunTool({"edit", m_file, "--dry-run", "--spikes", "delete"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.out.find("  spikes 6: 2 blocks: 1970-01-01T00:00:05.000Z, 1970-01-01T00:00:12.000Z\n"
                   "  the edit takes 2 blocks\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(Deleted(Track(m_file)), "0000000000000000");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* error;
    } cases[] = {
        {{"--where", "hdop >", "delete"}, 2, "--where: at 7: a name or a number after '>'"},
        {{"--where", "hdp > 5", "delete"}, 2, "--where: at 1: no field or measure 'hdp'"},
        {{"--jumps", "x", "delete"}, 2, "'x' is not a distance D above 0 for 'jumps'"},
        {{"--where", "hdop > 50", "delete"}, 1, "'where hdop > 50' selects nothing in 'position'"},
        {{"--spikes", "--range", "+6", "+10", "delete"},
         1,
         "'spikes 6' selects nothing in 'position' within the selections"},
        {{"--spikes", "fill-gaps"}, 1, "fill-gaps fills between the blocks of time selections"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"edit", m_file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = RunTool(args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    EXPECT_EQ(Deleted(Track(m_file)), "0000000000000000");
}

TEST_F(QcEdit, ShellRuleIsOneUndoStep) {
    Result r = RunTool({"shell", m_file}, "where hdop > 5 or residual > 10\nshow\napply delete\n"
                                          "undo\nfind spikes\napply delete\n");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("rule: where hdop > 5 or residual > 10: 5 blocks"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("undone: delete on position at where hdop > 5 or residual > 10"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Deleted(Track(m_file)), "0000010000001000");
}

TEST(QcEditReal, HdopOverFiveAndRepeatsOnRealLogs) {
    if (tooltest::RealData().empty())
        GTEST_SKIP() << "TAVPROC_REALDATA not set";
    tooltest::TempFolder dir;
    const std::string file = (dir.Path() / "h.survey").string();
    ASSERT_EQ(
        RunTool({"import", tooltest::RealData() + "/gpsd/haicom-305N.log", "-o", file}).status, 0);
    ASSERT_EQ(RunTool({"edit", file, "--where", "hdop > 5", "delete"}).status, 0);
    // GPSBabel's discard,hdop=5 keeps 37 of the 68 fixes.
    tavproc::Series s = Track(file);
    EXPECT_EQ(s.Size(), 68u);
    EXPECT_EQ(s.Size() - s.DeletedCount(), 37u);

    // The vessel log: fixes whose position equals the kept fix before, counted from the import
    // itself (the import merges the GLL, GGA and RMC of an epoch into one fix).
    const std::string log = tooltest::RealData() + "/r2r_nav03_NMEA-Serial_20101005-122347.Raw";
    tavproc::ImportData data;
    std::string error;
    ASSERT_TRUE(tavproc::Importer::ImportFile(log, {}, data, error)) << error;
    const tavproc::ImportSeries& p = data.series[0];
    std::size_t repeats = 0, runs = 0;
    for (std::size_t i = 1; i < p.Size(); ++i) {
        const bool same =
            p.values[2 * i] == p.values[2 * i - 2] && p.values[2 * i + 1] == p.values[2 * i - 1];
        const bool before = i >= 2 && p.values[2 * i - 2] == p.values[2 * i - 4] &&
                            p.values[2 * i - 1] == p.values[2 * i - 3];
        repeats += same ? 1 : 0;
        runs += same && !before ? 1 : 0;
    }
    EXPECT_EQ(repeats, 264u);
    EXPECT_EQ(runs, 228u);
    const std::string vessel = (dir.Path() / "v.survey").string();
    ASSERT_EQ(RunTool({"import", log, "-o", vessel}).status, 0);
    Result r = RunTool({"edit", vessel, "--repeats", "--dry-run", "delete"});
    EXPECT_NE(r.out.find("  repeats: 264 blocks:"), std::string::npos) << r.out;
    ASSERT_EQ(RunTool({"edit", vessel, "--repeats", "delete"}).status, 0);
    EXPECT_EQ(Track(vessel).DeletedCount(), 264u);
}
