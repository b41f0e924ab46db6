#include "ToolTestSupport.h"

#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/edit/EditPlanParser.h"
#include "toolkit/edit/EditRunner.h"
#include "toolkit/import/ImportWriter.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"
#include "tools/tavproc/ShellSession.h"
#include "tools/tavproc/ToolApp.h"

#include <sstream>
#include <sys/wait.h>

using tavproc::EditPlanParser;

namespace {

const char* const LOG = "$GPGGA,080000.00,5427.0000,N,01015.0000,E,1,12,0.8,12.3,M,38.1,M,,\n"
                        "$GPRMC,080000.00,A,5427.0000,N,01015.0000,E,4.9,0.0,110624,,,A\n"
                        "$GPGGA,080001.00,5427.0010,N,01015.0000,E,1,12,0.8,12.3,M,38.1,M,,\n"
                        "$GPGGA,080002.00,5427.0020,N,01015.0000,E,1,12,0.8,12.3,M,38.1,M,,*00\n"
                        "$GPGGA,080003.00,5427.0030,N,01015.0000,E,1,12,0.8,12.3,M,38.1,M,,\n";

using tooltest::LineCount;
using tooltest::ReadFile;
using tooltest::Result;
using tooltest::RunTool;
using tooltest::WriteFile;

} // namespace

TEST(ToolApp, ImportReportsFixesAndRejects) {
    tooltest::TempFolder folder;
    WriteFile(folder / "day.nmea", LOG);
    Result r = RunTool({"import", "--check", folder / "day.nmea"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("position: 3 fixes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bad checksum: 1 (line 4)"), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty());
}

// Every failure says what and why in one line, exits non-zero and leaves no file behind.
TEST(ToolApp, FailuresGiveOneLineAndAStatus) {
    tooltest::TempFolder folder;
    WriteFile(folder / "day.nmea", LOG);
    WriteFile(folder / "hello.txt", "hello world\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"import", folder / "missing.nmea"}, 1, "cannot read '" + folder / "missing.nmea"},
        {{"import", "--check", folder / "hello.txt"}, 1, "cannot tell the format"},
        {{"import", "--zone", "99", folder / "day.nmea"}, 2, "--zone '99'"},
        {{"import", "--date", "2024-13-01", folder / "day.nmea"}, 2, "--date '2024-13-01'"},
        {{"import", "--format", "xml", folder / "day.nmea"}, 2, "--format"},
        {{"frobnicate"}, 2, "frobnicate"},
        {{"info"}, 2, "file is required"},
        {{"info", folder / "missing.survey"}, 1, "missing.survey"},
        {{"edit", folder / "day.nmea", "--area", "1", "2", "3", "4", "explode"},
         2,
         "unknown edit 'explode'"},
        {{"edit", folder / "day.nmea", "delete"}, 2, "edit needs a selection"},
        {{"edit", folder / "day.nmea", "--range", "+5", "+1", "delete"}, 2, "ends before"},
        {{"edit", folder / "day.nmea", "--time", "+1", "delete"}, 1, "not a survey data file"},
        {{"export", folder / "day.nmea", "--item", "nothing"}, 1, "no item 'nothing'"},
        {{"plot", folder / "day.nmea", "--item", "nothing"}, 1, "no item 'nothing'"},
        {{"run", folder / "day.nmea", folder / "no-script"}, 1, "cannot read script"},
    };
    for (const Case& c : cases) {
        Result r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // An import that fails leaves nothing behind, neither the file nor a temporary one.
    WriteFile(folder / "empty.nmea", "$GPGGA,,,,,,0,,,,M,,M,,*66\n");
    Result failed =
        RunTool({"import", "--format", "nmea", folder / "empty.nmea", "-o", folder / "day.survey"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(LineCount(failed.err), 1u) << failed.err;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        files += entry.path().filename().string().find("day.survey") != std::string::npos;
    EXPECT_EQ(files, 0u);
}

TEST(ToolApp, ExportsAndPlotsAnInputReadOnTheFly) {
    tooltest::TempFolder folder;
    WriteFile(folder / "day.nmea", LOG);
    Result e = RunTool({"export", folder / "day.nmea", "-o", folder / "day.csv"});
    ASSERT_EQ(e.status, 0) << e.err;
    std::string csv = ReadFile(folder / "day.csv");
    EXPECT_EQ(csv.rfind("# tavproc export of", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder / "day.csv.part"));
    Result back = RunTool({"import", "--check", folder / "day.csv"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_NE(back.out.find("position: 3 fixes"), std::string::npos) << back.out;

    Result p = RunTool({"plot", folder / "day.nmea", "--recorded", "-o", folder / "day.svg"});
    ASSERT_EQ(p.status, 0) << p.err;
    std::string svg = ReadFile(folder / "day.svg");
    EXPECT_NE(svg.find("as recorded"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);

    Result i = RunTool({"info", folder / "day.nmea"});
    EXPECT_EQ(i.status, 0);
    EXPECT_NE(i.out.find("computation 1 'position'"), std::string::npos) << i.out;
}

TEST(ToolApp, EditTakesSelectionsInTheOrderGiven) {
    tooltest::TempFolder folder;
    WriteFile(folder / "day.nmea", LOG);
    Result r = RunTool(
        {"edit",     folder / "day.nmea", "--dry-run", "--area", "5", "6", "7", "8", "--time", "+1",
         "--points", "08:00:01",          "+3",        "--area", "1", "2", "3", "4", "move",   "-3",
         "2"});
    // The edit itself would fail: the first area holds no fix. The dry run says so after the
    // selections, as the edit would.
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("'area 5 6 7 8' selects nothing in 'position'"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("would apply: move -3 2 on position at area 5 6 7 8 + time +1 + points "
                         "08:00:01 +3 + area 1 2 3 4"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("processor type 3 on computation 1, selection type 6"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("points 08:00:01 +3: type 4, 2024-06-11T08:00:01.000Z to "
                         "2024-06-11T08:00:03.000Z"),
              std::string::npos)
        << r.out;
}

TEST(EditPlanParser, ReadsSelectionsAndEdits) {
    struct Case {
        std::string words;
        bool ok;
        std::string described; // for a selection or edit that parses; else part of the error
    };
    const Case selections[] = {
        {"time 1286283707", true, "time 1286283707"},
        {"range 12:00:00 12:30:00", true, "range 12:00:00 12:30:00"},
        {"points +10 +20", true, "points +10 +20"},
        {"point 2010-10-05T13:01:47Z", true, "point 2010-10-05T13:01:47Z"},
        {"area 3 4 1 2", true, "area 1 2 3 4"},
        {"area 1 2 3", false, "takes 4 arguments"},
        {"range +20 +10", false, "ends before it starts"},
        {"time noon", false, "'noon' is not a time"},
        {"circle 1 2 3", false, "unknown selection 'circle'"},
    };
    for (const Case& c : selections) {
        tavproc::SelectionPlan s;
        std::string error;
        bool ok = EditPlanParser::ParseSelection(EditPlanParser::SplitWords(c.words), s, error);
        EXPECT_EQ(ok, c.ok) << c.words;
        EXPECT_NE((ok ? s.Describe() : error).find(c.described), std::string::npos)
            << c.words << ": " << (ok ? s.Describe() : error);
    }
    const Case edits[] = {
        {"delete", true, "delete"},
        {"move 1.5 -2", true, "move 1.5 -2"},
        {"move -0.25", true, "move -0.25"},
        {"interpolate", true, "interpolate linear"},
        {"interpolate cubic", true, "interpolate cubic"},
        {"fill-gaps", true, "fill-gaps"},
        {"interpolate spline", false, "'linear' (the default) or 'cubic'"},
        {"delete now", false, "takes 0 arguments"},
        {"move", false, "DX DY"},
        {"explode", false, "unknown edit"},
    };
    for (const Case& c : edits) {
        tavproc::ProcessorPlan p;
        std::string error;
        bool ok = EditPlanParser::ParseProcessor(EditPlanParser::SplitWords(c.words), p, error);
        EXPECT_EQ(ok, c.ok) << c.words;
        EXPECT_NE((ok ? p.Describe() : error).find(c.described), std::string::npos)
            << c.words << ": " << (ok ? p.Describe() : error);
    }
    EXPECT_EQ(EditPlanParser::SplitWords("item \"water level\" # the tide"),
              (std::vector<std::string>{"item", "water level"}));
}

// The codes a plan hands to the factories, for a position and for a value item.
TEST(EditPlan, MapsToTheFactoryTypeCodes) {
    using K = tavproc::ProcessorPlan::Kind;
    struct Case {
        K kind;
        bool linear;
        int position, value;
    };
    const Case cases[] = {{K::Delete, true, 1, 1},      {K::Undelete, true, 2, 2},
                          {K::Move, true, 3, 4},        {K::Interpolate, false, 5, 7},
                          {K::Interpolate, true, 6, 8}, {K::Smooth, true, 11, 12},
                          {K::FillGaps, true, 13, 13}};
    for (const Case& c : cases) {
        tavproc::ProcessorPlan p;
        p.kind = c.kind;
        p.linear = c.linear;
        EXPECT_EQ(p.TypeCode(true), c.position);
        EXPECT_EQ(p.TypeCode(false), c.value);
    }
    tavproc::EditPlan plan;
    plan.selections.resize(1);
    plan.selections[0].kind = tavproc::SelectionPlan::Kind::Area;
    EXPECT_EQ(plan.SelectionTypeCode(), 5);
    plan.selections.resize(2);
    EXPECT_EQ(plan.SelectionTypeCode(), 6);
}

TEST(EditRunner, ResolvesItemsAndTimesAgainstTheFile) {
    tavproc::SurveyStore store;
    std::string error;
    ASSERT_TRUE(store.CreateInMemory("resolve", error));
    tavproc::ImportData data = tooltest::Import(std::string(LOG) + "$SDDPT,18.5,0.5\n", "nmea");
    ASSERT_TRUE(tavproc::ImportWriter::Write(data, *store.Access(), error)) << error;
    tavproc::EditRunner runner(*store.Access(), "resolve");
    double first =
        static_cast<double>(tavproc::TimeText::DaysFromCivil(2024, 6, 11)) * 86400.0 + 8 * 3600.0;

    auto plan = [](const std::string& item, const std::string& selection, const std::string& edit) {
        tavproc::EditPlan p;
        p.item = item;
        std::string error;
        tavproc::SelectionPlan s;
        EXPECT_TRUE(
            EditPlanParser::ParseSelection(EditPlanParser::SplitWords(selection), s, error));
        p.selections.push_back(s);
        EXPECT_TRUE(
            EditPlanParser::ParseProcessor(EditPlanParser::SplitWords(edit), p.processor, error));
        return p;
    };
    tavproc::ResolvedPlan r;
    ASSERT_TRUE(runner.Resolve(plan("", "points 08:00:01 +3", "smooth"), r, error)) << error;
    EXPECT_EQ(r.item, CDataId::Computation(1));
    EXPECT_TRUE(r.position);
    EXPECT_EQ(r.selectionType, 4);
    EXPECT_EQ(r.processorType, 11);
    EXPECT_DOUBLE_EQ(r.selections[0].timeMin, first + 1);
    EXPECT_DOUBLE_EQ(r.selections[0].timeMax, first + 3);

    ASSERT_TRUE(runner.Resolve(plan("depth", "range +0 +10", "move -0.5"), r, error)) << error;
    EXPECT_FALSE(r.position);
    EXPECT_EQ(r.processorType, 4);
    EXPECT_EQ(r.selections[0].type, 2); // values keep the time kinds

    // A position is edited through the point kinds, whose neighbours are (X, Y, time).
    ASSERT_TRUE(runner.Resolve(plan("", "range +0 +2", "smooth"), r, error)) << error;
    EXPECT_EQ(r.selections[0].type, 4);
    ASSERT_TRUE(runner.Resolve(plan("", "time +1", "interpolate"), r, error)) << error;
    EXPECT_EQ(r.selections[0].type, 3);

    struct Bad {
        std::string item, selection, edit, message;
    };
    const Bad bad[] = {
        {"depth", "area 0 0 1 1", "delete", "needs a position item"},
        {"", "time +1", "move 0.5", "takes DX and DY"},
        {"depth", "time +1", "move 1 1", "takes one amount"},
        {"tide", "time +1", "delete", "no item 'tide'"},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(runner.Resolve(plan(b.item, b.selection, b.edit), r, error)) << b.selection;
        EXPECT_NE(error.find(b.message), std::string::npos) << error;
    }
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_store.CreateInMemory("shell", error));
        tavproc::ImportData data = tooltest::Import(LOG, "nmea");
        ASSERT_TRUE(tavproc::ImportWriter::Write(data, *m_store.Access(), error)) << error;
    }
    tavproc::SurveyStore m_store;
};

TEST_F(ShellTest, BuildsSelectionsAndReportsErrorsAndGoesOn) {
    std::ostringstream out, err;
    tavproc::ShellSession session(m_store, out);
    std::istringstream in("help\n"
                          "select area 1 2 3 4\n"
                          "add point +2  # a spike\n"
                          "show\n"
                          "select circle\n"
                          "item nothing\n"
                          "info\n"
                          "quit\n"
                          "show\n");
    EXPECT_EQ(session.RunInteractive(in, err, false), 1);
    EXPECT_NE(out.str().find("apply EDIT"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("  area 1 2 3 4\n  point +2\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("blocks: 3"), std::string::npos);
    EXPECT_EQ(LineCount(err.str()), 2u) << err.str();
    EXPECT_NE(err.str().find("unknown selection 'circle'"), std::string::npos);
    EXPECT_TRUE(session.QuitRequested());
}

TEST_F(ShellTest, ScriptsStopAtTheFirstFailingLine) {
    std::ostringstream out, err;
    tavproc::ShellSession session(m_store, out);
    std::istringstream script("# clean the spikes\nselect time +1\napply nothing\nundo\n");
    EXPECT_EQ(session.RunScript(script, "clean.tav", err), 1);
    EXPECT_EQ(err.str(), "tavproc: clean.tav:3: unknown edit 'nothing' (delete, undelete, move, "
                         "interpolate, smooth, fill-gaps or revert)\n");
    std::istringstream empty("apply delete\n");
    std::ostringstream err2;
    tavproc::ShellSession fresh(m_store, out);
    EXPECT_EQ(fresh.RunScript(empty, "s", err2), 1);
    EXPECT_NE(err2.str().find("nothing selected"), std::string::npos);
}

// The executable, with the shell's commands on standard input.
TEST(Executable, ShellReadsStandardInput) {
    tooltest::TempFolder folder;
    WriteFile(folder / "day.nmea", LOG);
    WriteFile(folder / "commands",
              "select range +0 +2\nshow\nhelp select\napply delete\nundo\ninfo\n");
    std::string command = std::string(TAVPROC_EXE) + " shell " + folder / "day.nmea" + " < " +
                          folder / "commands" + " > " + folder / "out" + " 2> " + folder / "err";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(folder / "err");
    std::string out = ReadFile(folder / "out");
    EXPECT_NE(out.find("selected: range +0 +2"), std::string::npos) << out;
    EXPECT_NE(out.find("select KIND ARGS"), std::string::npos) << out;
    EXPECT_NE(out.find("applied: delete on position at range +0 +2; changed"), std::string::npos)
        << out;
    EXPECT_NE(out.find("undone: delete"), std::string::npos) << out;
    EXPECT_NE(out.find("blocks: 3, deleted: 0"), std::string::npos) << out;

    command = std::string(TAVPROC_EXE) + " info " + folder / "nowhere" + " 2> " + folder / "err";
    status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(LineCount(ReadFile(folder / "err")), 1u);
}

namespace {

// Ten fixes a second apart along X, with a spike at the sixth, and a depth at each.
std::string Track() {
    std::string csv = "time,x,y,depth\n";
    for (int i = 0; i < 10; ++i) {
        double y = i == 5 ? 2050.0 : 2000.0;
        csv += std::to_string(1000000000 + i) + "," + std::to_string(1000 + i) + "," +
               std::to_string(y) + "," + std::to_string(10.0 + i * 0.1) + "\n";
    }
    return csv;
}

} // namespace

class EditRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_store.CreateInMemory("road", error));
        ASSERT_TRUE(tavproc::ImportWriter::Write(tooltest::Import(Track(), "csv"),
                                                 *m_store.Access(), error))
            << error;
    }
    tavproc::Series Item(const char* name) {
        return tooltest::ReadSeries(*m_store.Access(), tooltest::FindItem(*m_store.Access(), name));
    }
    tavproc::SurveyStore m_store;
};

// Delete by area, undo, redo, interpolate and a value move, through the library's factories
// and history, each showing the changed window from its notification.
TEST_F(EditRoadTest, EditsUndoesAndRedoesThroughTheLibrary) {
    std::ostringstream out, err;
    tavproc::ShellSession session(m_store, out);
    std::istringstream script("select area 1000 2040 1010 2060\n"
                              "apply delete\n"
                              "undo\n"
                              "redo\n"
                              "select points +5 +5\n"
                              "apply interpolate linear\n"
                              "item depth\n"
                              "select range +0 +9\n"
                              "apply move -0.5\n");
    ASSERT_EQ(session.RunScript(script, "road", err), 0) << err.str();
    EXPECT_NE(out.str().find("applied: delete on position at area 1000 2040 1010 2060; changed "
                             "1 block of 'position' at 2001-09-09T01:46:45.000Z (window "
                             "2001-09-09T01:46:44.000Z to 2001-09-09T01:46:46.000Z)"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("undone: delete"), std::string::npos);
    EXPECT_NE(out.str().find("redone: delete"), std::string::npos);
    tavproc::Series position = Item("position");
    EXPECT_EQ(position.deleted[5], 1);
    EXPECT_NEAR(position.Y(5), 2000.0, 1e-9); // interpolated from its neighbours
    EXPECT_NEAR(position.X(5), 1005.0, 1e-9);
    tavproc::Series depth = Item("depth");
    EXPECT_NEAR(depth.Value(0), 9.5, 1e-9);
    EXPECT_NEAR(depth.Value(9), 10.4, 1e-9);
}

TEST_F(EditRoadTest, RefusesSelectionsThatSelectNothingAndEmptyHistories) {
    std::ostringstream out, err;
    tavproc::ShellSession session(m_store, out);
    struct Case {
        std::string line, message;
    };
    const Case cases[] = {
        {"undo", "nothing to undo"},
        {"redo", "nothing to redo"},
        {"select time +100\napply delete", "'time +100' selects nothing in 'position'"},
        {"select area 0 0 1 1\nadd point +1\napply delete", "'area 0 0 1 1' selects nothing"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.line + "\n");
        std::ostringstream e;
        EXPECT_EQ(session.RunScript(in, "s", e), 1) << c.line;
        EXPECT_NE(e.str().find(c.message), std::string::npos) << e.str();
    }
    EXPECT_EQ(Item("position").DeletedCount(), 0u);
}
