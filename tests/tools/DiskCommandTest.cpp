// The commands end to end on survey data files on disk: an import writes the file, edits commit
// whole or leave the file byte for byte as it was, sessions keep what they leave.
#include "ToolTestSupport.h"

#include "host/FileManager.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <sys/wait.h>

using tooltest::Files;
using tooltest::LineCount;
using tooltest::ReadFile;
using tooltest::ReadItem;
using tooltest::Result;
using tooltest::RunTool;
using tooltest::WriteFile;

namespace {

const double T0 = 1000000000.0;

// Ten fixes a second apart along X, a spike at the sixth, a depth at each.
std::string Track() {
    return tooltest::StraightTrack(T0, 10, true);
}

class DiskCommand : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(m_folder / "track.csv", Track());
        Result r = RunTool({"import", m_folder / "track.csv", "-o", m_file});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_NE(r.out.find("wrote " + m_file), std::string::npos) << r.out;
    }

    tooltest::TempFolder m_folder;
    const std::string m_file = m_folder / "day.survey";
};

} // namespace

TEST_F(DiskCommand, ImportWritesTheFileThatInfoExportAndPlotRead) {
    EXPECT_TRUE(tavproc::SurveyStore::IsSurveyFile(m_file));
    EXPECT_EQ(Files(m_folder.Path()), (std::vector<std::string>{"day.survey", "track.csv"}));
    Result again = RunTool({"import", m_folder / "track.csv", "-o", m_file});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;

    Result info = RunTool({"info", m_file});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("blocks: 10, deleted: 0"), std::string::npos) << info.out;

    Result plot = RunTool({"plot", m_file, "-o", m_folder / "track.svg"});
    EXPECT_EQ(plot.status, 0) << plot.err;
    EXPECT_NE(ReadFile(m_folder / "track.svg").find("<svg"), std::string::npos);

    // The export reads back into the values imported.
    Result e = RunTool({"export", m_file, "--time", "seconds", "-o", m_folder / "out.csv"});
    ASSERT_EQ(e.status, 0) << e.err;
    tavproc::ImportData back = tooltest::Import(ReadFile(m_folder / "out.csv"), "csv");
    tavproc::ImportData first = tooltest::Import(Track(), "csv");
    ASSERT_EQ(back.series.size(), first.series.size());
    for (std::size_t s = 0; s < first.series.size(); ++s) {
        EXPECT_EQ(back.series[s].name, first.series[s].name);
        EXPECT_EQ(back.series[s].times, first.series[s].times);
        ASSERT_EQ(back.series[s].values.size(), first.series[s].values.size());
        for (std::size_t i = 0; i < first.series[s].values.size(); ++i)
            EXPECT_NEAR(back.series[s].values[i], first.series[s].values[i], 1e-6);
    }
}

// --force replaces the file and the log another program left beside it, which would otherwise
// be read into the new file.
TEST_F(DiskCommand, ForcedImportReplacesTheFileAndALogLeftBesideIt) {
    WriteFile(m_folder / "short.csv", "time,depth\n1,10\n2,11\n3,12\n");
    const std::string other = m_folder / "other.survey";
    ASSERT_EQ(RunTool({"import", m_folder / "short.csv", "-o", other}).status, 0);
    DAX::FileManager manager;
    DAX::FileAccess* file = manager.OpenFile(other.c_str(), true, nullptr, true);
    ASSERT_NE(file, nullptr) << manager.GetLastError();
    file->SetParameterBlock(7, "a change in the log", false);
    ASSERT_TRUE(file->Commit());
    std::filesystem::copy_file(other + "-wal", m_file + "-wal");
    manager.CloseFile(file);

    Result r = RunTool({"import", "--force", m_folder / "short.csv", "-o", m_file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(m_file + "-wal"));
    Result info = RunTool({"info", m_file});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("computation 1 'depth'"), std::string::npos) << info.out;
}

TEST_F(DiskCommand, EditCommitsOneEditAndRunKeepsWhatTheSessionLeaves) {
    Result r = RunTool({"edit", m_file, "--point", "+5", "delete"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("applied: delete on position at point +5; changed 1 block of 'position' "
                         "at 2001-09-09T01:46:45.000Z (window 2001-09-09T01:46:44.000Z to "
                         "2001-09-09T01:46:46.000Z)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadItem(m_file, "position").deleted[5], 1);

    // A session: a value move undone, redone and undone again, and an interpolation kept.
    WriteFile(m_folder / "script", "item depth\nselect range +0 +9\napply move -0.5\nundo\nredo\n"
                                   "undo\nitem position\nselect points +5 +5\n"
                                   "apply interpolate linear\n");
    Result run = RunTool({"run", m_file, m_folder / "script"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("undone: move -0.5 on depth at range +0 +9; changed 10 blocks of "
                           "'depth', 2001-09-09T01:46:40.000Z to 2001-09-09T01:46:49.000Z (9 s; "
                           "window 2001-09-09T01:46:40.000Z to 2001-09-09T01:46:49.000Z)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("applied: interpolate linear"), std::string::npos) << run.out;
    tavproc::Series depth = ReadItem(m_file, "depth");
    ASSERT_EQ(depth.Size(), 10u);
    for (std::size_t i = 0; i < depth.Size(); ++i)
        EXPECT_NEAR(depth.Value(i), 10.0 + 0.1 * static_cast<double>(i), 1e-9) << i;
    tavproc::Series position = ReadItem(m_file, "position");
    EXPECT_NEAR(position.Y(5), 2000.0, 1e-9);
    EXPECT_EQ(Files(m_folder.Path()),
              (std::vector<std::string>{"day.survey", "script", "track.csv"}));
}

// Whatever goes wrong, the edit says what and why in one line, exits non-zero and leaves the
// file exactly as it was.
TEST_F(DiskCommand, EditFailuresLeaveTheFileByteForByte) {
    const std::string before = ReadFile(m_file);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--range", "+0", "+9", "explode"}, 2, "unknown edit 'explode'"},
        {{"--range", "+5", "+1", "delete"}, 2, "ends before"},
        {{"--time", "yesterday", "delete"}, 2, "'yesterday' is not a time"},
        {{"--time", "+100", "delete"}, 1, "'time +100' selects nothing in 'position'"},
        {{"--item", "nothing", "--time", "+1", "delete"}, 1, "no item 'nothing'"},
        {{"--item", "depth", "--area", "0", "0", "1", "1", "delete"}, 1, "needs a position"},
        {{"--item", "depth", "--range", "+0", "+9", "move", "1", "2"}, 1, "takes one amount"},
        {{"--range", "+1", "+8", "fill-gaps", "soon"}, 2, "'soon' is not a duration"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"edit", m_file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = RunTool(args);
        EXPECT_EQ(r.status, c.status) << c.message << ": " << r.err;
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(ReadFile(m_file) == before) << c.message;
    }

    // An edit whose processor fails half-way: the file refuses one block of the range.
    DAX::FileManager& manager = DAX::FileManager::GetFileManager();
    DAX::FileAccess* file = manager.OpenFile(m_file.c_str(), true, nullptr, true);
    ASSERT_NE(file, nullptr) << manager.GetLastError();
    file->SetUpdateRefusal([](const CDataId&, double t) { return t == T0 + 7; });
    Result r = RunTool({"edit", m_file, "--range", "+0", "+9", "delete"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("the edit failed: delete on position at range +0 +9"), std::string::npos)
        << r.err;
    EXPECT_EQ(file->GetDeletedCount(tavproc::SurveyLayout::PositionItem(*file)), 0u);
    manager.CloseFile(file);
    EXPECT_TRUE(ReadFile(m_file) == before);
    EXPECT_EQ(Files(m_folder.Path()), (std::vector<std::string>{"day.survey", "track.csv"}));
}

// In a session an edit that fails half-way is rolled back alone: the edit before it stays, and
// the history still takes that one back.
TEST_F(DiskCommand, ShellRollsBackAFailedEditAndGoesOnWithItsHistory) {
    DAX::FileManager& manager = DAX::FileManager::GetFileManager();
    DAX::FileAccess* file = manager.OpenFile(m_file.c_str(), true, nullptr, true);
    ASSERT_NE(file, nullptr) << manager.GetLastError();
    file->SetUpdateRefusal([](const CDataId&, double t) { return t == T0 + 7; });
    Result r = RunTool({"shell", m_file}, "select range +0 +3\napply delete\n"
                                          "select range +5 +9\napply move 1 0\n"
                                          "info\nundo\nundo\n");
    manager.CloseFile(file);
    EXPECT_EQ(r.status, 1); // a command failed and the input is no terminal
    EXPECT_NE(r.err.find("the edit failed: move 1 0 on position at range +5 +9"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("blocks: 10, deleted: 4"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("undone: delete on position at range +0 +3"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("nothing to undo"), std::string::npos) << r.err;
    tavproc::Series position = ReadItem(m_file, "position");
    EXPECT_EQ(position.DeletedCount(), 0u);
    for (std::size_t i = 0; i < position.Size(); ++i)
        EXPECT_EQ(position.X(i), 1000.0 + static_cast<double>(i)) << i;
}

// Undo and redo are one transaction each, as edits are: when the disk refuses the commit of an
// undo, the file keeps the edit, the shell says so, and the history still holds the edit as
// applied, so that a later undo takes it back once and a redo applies it once.
TEST_F(DiskCommand, ShellUndoAndRedoFollowWhatTheFileHolds) {
    DAX::FileManager& manager = DAX::FileManager::GetFileManager();
    DAX::FileAccess* file = manager.OpenFile(m_file.c_str(), true, nullptr, true);
    ASSERT_NE(file, nullptr) << manager.GetLastError();
    int commits = 0; // of pending changes: the move, the first undo, ...
    file->SetCommitRefusal([&commits] { return ++commits == 2; });
    Result r = RunTool({"shell", m_file}, "select range +0 +9\napply move 1 0\n"
                                          "undo\nexport " +
                                              (m_folder / "after-failed-undo.csv") +
                                              "\nundo\nredo\nundo\nredo\n");
    file->SetCommitRefusal(nullptr);
    manager.CloseFile(file);
    EXPECT_EQ(r.status, 1); // one command failed and the input is no terminal
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("the undo failed: move 1 0 on position at range +0 +9"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the disk refused the write"), std::string::npos) << r.err;
    // The export in between saw the moved track: the failed undo left nothing behind.
    tavproc::Series mid;
    {
        tavproc::SurveyStore store;
        std::string error;
        bool imported = false;
        ASSERT_TRUE(store.OpenOrImport(m_folder / "after-failed-undo.csv", {}, imported, error))
            << error;
        mid = tooltest::ReadSeries(*store.Access(),
                                   tavproc::SurveyLayout::PositionItem(*store.Access()));
    }
    ASSERT_EQ(mid.Size(), 10u);
    for (std::size_t i = 0; i < mid.Size(); ++i)
        EXPECT_NEAR(mid.X(i), 1001.0 + static_cast<double>(i), 1e-3) << i;
    // Then undo, redo, undo, redo, each once: moved by one, not by two.
    std::size_t undone = 0, redone = 0;
    for (std::size_t at = 0; (at = r.out.find("undone: move 1 0", at)) != std::string::npos; ++at)
        ++undone;
    for (std::size_t at = 0; (at = r.out.find("redone: move 1 0", at)) != std::string::npos; ++at)
        ++redone;
    EXPECT_EQ(undone, 2u) << r.out;
    EXPECT_EQ(redone, 2u) << r.out;
    tavproc::Series position = ReadItem(m_file, "position");
    ASSERT_EQ(position.Size(), 10u);
    for (std::size_t i = 0; i < position.Size(); ++i)
        EXPECT_EQ(position.X(i), 1001.0 + static_cast<double>(i)) << i;
}

// The same for edits made of steps (interpolation, smoothing), whose undone steps cannot be
// undone again: after a refused undo or redo the next one runs, and each gives the export that
// the edit before it, or the edit itself, gave.
TEST_F(DiskCommand, RefusedUndoAndRedoOfStepEditsCanBeMadeAgain) {
    for (const std::string edit : {"smooth", "interpolate linear", "interpolate cubic"}) {
        const std::string file = m_folder / "steps.survey";
        std::filesystem::copy_file(m_file, file, std::filesystem::copy_options::overwrite_existing);
        DAX::FileManager& manager = DAX::FileManager::GetFileManager();
        DAX::FileAccess* access = manager.OpenFile(file.c_str(), true, nullptr, true);
        ASSERT_NE(access, nullptr) << manager.GetLastError();
        int commits = 0; // the edit, a refused undo, an undo, a refused redo, a redo
        access->SetCommitRefusal([&commits] {
            ++commits;
            return commits == 2 || commits == 4;
        });
        auto out = [this](const char* name) { return m_folder / (std::string(name) + ".csv"); };
        Result r = RunTool({"shell", file},
                           "export " + out("before") + " --force\n" + "select range +3 +7\napply " +
                               edit + "\n" + "export " + out("applied") + " --force\n" +
                               "undo\nundo\nexport " + out("undone") +
                               " --force\nredo\nredo\nexport " + out("redone") + " --force\n");
        access->SetCommitRefusal(nullptr);
        manager.CloseFile(access);
        EXPECT_EQ(LineCount(r.err), 2u) << edit << ": " << r.err;
        EXPECT_NE(r.err.find("the undo failed: " + edit), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("the redo failed: " + edit), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("undone: " + edit), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("redone: " + edit), std::string::npos) << r.out;
        EXPECT_NE(ReadFile(out("applied")), ReadFile(out("before"))) << edit;
        // Picked +3 .. +7 on the line x = 1000 + i, y = 2000 but for the spike of 50 m at +5: an
        // interpolation (linear, or cubic through the four straight neighbours) puts them back
        // on the line, the mean of five takes a fifth of the spike into each of them.
        const double wantY = edit == "smooth" ? 2000.0 + 50.0 / 5.0 : 2000.0;
        std::istringstream rows(ReadFile(out("applied")));
        std::string row;
        int i = 0;
        while (std::getline(rows, row)) {
            if (row.empty() || row[0] == '#' || row.rfind("time", 0) == 0)
                continue;
            std::istringstream fields(row);
            std::string time, x, y;
            std::getline(fields, time, ',');
            std::getline(fields, x, ',');
            std::getline(fields, y, ',');
            const double y0 = i == 5 ? 2050.0 : 2000.0;
            EXPECT_NEAR(std::stod(x), 1000.0 + i, 1e-3) << edit << " at +" << i;
            EXPECT_NEAR(std::stod(y), i >= 3 && i <= 7 ? wantY : y0, 1e-3) << edit << " at +" << i;
            ++i;
        }
        EXPECT_EQ(i, 10) << edit;
        EXPECT_EQ(ReadFile(out("undone")), ReadFile(out("before"))) << edit;
        EXPECT_EQ(ReadFile(out("redone")), ReadFile(out("applied"))) << edit;
    }
}

// An edit that changed nothing is not kept on the history: undo takes back the edit before it.
TEST_F(DiskCommand, AnEditThatChangedNothingLeavesTheHistoryAsItWas) {
    Result r = RunTool({"shell", m_file}, "select range +8 +9\napply delete\n"
                                          "select range +2 +6\napply fill-gaps\n"
                                          "undo\nundo\n");
    EXPECT_NE(r.out.find("applied: fill-gaps on position at range +2 +6; changed nothing "
                         "(nothing to undo)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("undone: delete on position at range +8 +9"), std::string::npos) << r.out;
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("nothing to undo"), std::string::npos) << r.err;
    tavproc::Series position = ReadItem(m_file, "position");
    ASSERT_EQ(position.Size(), 10u);
    EXPECT_EQ(position.DeletedCount(), 0u);
}

// A time written as the tool prints it selects the block printed with it, also where the block's
// stored time lies a rounding step below the printed millisecond (as logger times moved by a
// clock offset were stored); further digits narrow the match to half of the last one.
TEST_F(DiskCommand, ATimeAsPrintedSelectsTheBlockPrintedWithIt) {
    // Fixes 0.1 s apart, each stored a micro-step below its millisecond: .765999..., .865999...
    std::string csv = "time,x,y\n";
    char line[96];
    for (int i = 0; i < 6; ++i) {
        std::snprintf(line, sizeof line, "%.9f,%d,2000\n", 1286281406.766 + 0.1 * i - 4e-7,
                      1000 + i);
        csv += line;
    }
    WriteFile(m_folder / "ms.csv", csv);
    const std::string file = m_folder / "ms.survey";
    ASSERT_EQ(RunTool({"import", m_folder / "ms.csv", "-o", file}).status, 0);
    struct Case {
        std::vector<std::string> selection;
        std::vector<int> deleted; // the fixes deleted, by index
    };
    const Case cases[] = {
        {{"--time", "2010-10-05T12:23:26.766Z"}, {0}},
        {{"--time", "2010-10-05T12:23:26.966Z"}, {2}},
        {{"--point", "2010-10-05T12:23:27.066Z"}, {3}},
        {{"--range", "2010-10-05T12:23:26.866Z", "2010-10-05T12:23:26.866Z"}, {1}},
        {{"--range", "2010-10-05T12:23:26.866Z", "2010-10-05T12:23:27.066Z"}, {1, 2, 3}},
        {{"--points", "2010-10-05T12:23:26.766Z", "2010-10-05T12:23:26.866Z"}, {0, 1}},
        // Seven digits: half of the last is 0.05 us, which the stored times miss: the time
        // selection takes the next block after it, the range holds none.
        {{"--time", "2010-10-05T12:23:26.7660000Z"}, {1}},
    };
    for (const Case& c : cases) {
        const std::string copy = m_folder / "case.survey";
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> args = {"edit", copy};
        args.insert(args.end(), c.selection.begin(), c.selection.end());
        args.push_back("delete");
        Result r = RunTool(args);
        ASSERT_EQ(r.status, 0) << c.selection[1] << ": " << r.err;
        tavproc::Series position = ReadItem(copy, "position");
        ASSERT_EQ(position.Size(), 6u);
        std::vector<int> deleted;
        for (std::size_t i = 0; i < position.Size(); ++i)
            if (position.deleted[i])
                deleted.push_back(static_cast<int>(i));
        EXPECT_EQ(deleted, c.deleted) << c.selection[0] << " " << c.selection[1];
    }
    Result none = RunTool({"edit", file, "--range", "2010-10-05T12:23:26.7660000Z",
                           "2010-10-05T12:23:26.7660000Z", "delete"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("selects nothing"), std::string::npos) << none.err;
}

// A move whose result would not be a finite number is refused before anything is written, and
// the message says which block and why; the amount is written as a person would read it.
TEST_F(DiskCommand, AMoveBeyondFiniteNumbersSaysWhy) {
    WriteFile(m_folder / "big.csv", "time,x,y,depth\n1000000000,1000,2000,5\n"
                                    "1000000001,1001,2000,1e308\n1000000002,1002,2000,7\n");
    const std::string file = m_folder / "big.survey";
    ASSERT_EQ(RunTool({"import", m_folder / "big.csv", "-o", file}).status, 0);
    const std::string before = ReadFile(file);
    Result r = RunTool({"edit", file, "--item", "depth", "--range", "+0", "+2", "move", "1e308"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("the edit failed: move 1e+308 on depth at range +0 +2 (the block of "
                         "'depth' at 1000000001.000 s would not hold a finite number"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(ReadFile(file) == before);
}

// The executable's shell on a disk file, driven through standard input.
TEST_F(DiskCommand, ShellEditsTheFileThroughStandardInput) {
    WriteFile(m_folder / "commands", "select points +5 +5\napply interpolate linear\n"
                                     "select range +0 +2\napply delete\nundo\nquit\n");
    std::string command = std::string(TAVPROC_EXE) + " shell " + m_file + " < " +
                          m_folder / "commands" + " > " + m_folder / "out" + " 2> " +
                          m_folder / "err";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(m_folder / "err");
    std::string out = ReadFile(m_folder / "out");
    EXPECT_NE(out.find("applied: interpolate linear on position at points +5 +5; changed 1 block "
                       "of 'position' at 2001-09-09T01:46:45.000Z (window "
                       "2001-09-09T01:46:44.000Z to 2001-09-09T01:46:46.000Z)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("undone: delete on position at range +0 +2"), std::string::npos) << out;
    EXPECT_TRUE(ReadFile(m_folder / "err").empty()); // no progress bar off a terminal
    tavproc::Series position = ReadItem(m_file, "position");
    EXPECT_EQ(position.DeletedCount(), 0u);
    EXPECT_NEAR(position.Y(5), 2000.0, 1e-9);
}

// The road of docs/tavproc.md for a table of time and one value, and for a track with a gap:
// import a CSV, one edit over a time range, export a CSV.
TEST(DiskRoad, ValuesAndTracksFromCsvThroughOneEditToCsv) {
    tooltest::TempFolder folder;
    std::string values = "time,value\n";
    std::string track = "time,x,y\n";
    for (int i = 0; i < 20; ++i) {
        values += std::to_string(T0 + i) + "," + (i % 2 ? "1" : "-1") + "\n";
        if (i < 5 || i >= 10) // a gap of five fixes
            track += std::to_string(T0 + i) + "," + std::to_string(100 + 2 * i) + ",500\n";
    }
    WriteFile(folder / "values.csv", values);
    WriteFile(folder / "track.csv", track);
    const std::string from = "2001-09-09T01:46:45Z", to = "2001-09-09T01:46:54Z"; // T0+5..T0+14
    struct Case {
        std::string input;
        std::vector<std::string> edit;
        std::function<void(const tavproc::Series&)> check;
    };
    const Case cases[] = {
        {"values.csv",
         {"smooth"},
         [](const tavproc::Series& s) {
             EXPECT_EQ(s.Value(2), -1.0); // outside the range
             for (std::size_t i = 6; i < 14; ++i)
                 EXPECT_LT(std::fabs(s.Value(i)), 1.0) << i;
         }},
        {"values.csv",
         {"interpolate", "linear"},
         [](const tavproc::Series& s) {
             // On the line between the blocks on either side (T0+4: -1, T0+15: 1).
             for (std::size_t i = 5; i <= 14; ++i)
                 EXPECT_NEAR(s.Value(i), -1.0 + 2.0 * (static_cast<double>(i) - 4.0) / 11.0, 1e-9)
                     << i;
         }},
        {"track.csv",
         {"fill-gaps"}, // over all but the first two fixes and the last
         [](const tavproc::Series& s) {
             ASSERT_EQ(s.Size(), 20u);
             EXPECT_NEAR(s.X(7), 114.0, 1e-9);
         }},
    };
    for (const Case& c : cases) {
        const std::string file = folder / "edited.survey";
        std::filesystem::remove(file);
        Result i = RunTool({"import", "--format", "csv", folder / c.input, "-o", file});
        ASSERT_EQ(i.status, 0) << i.err;
        std::vector<std::string> edit = {"edit", file, "--range", from, to};
        if (c.input == "track.csv")
            edit = {"edit", file, "--range", "+2", "+18"};
        edit.insert(edit.end(), c.edit.begin(), c.edit.end());
        Result e = RunTool(edit);
        ASSERT_EQ(e.status, 0) << e.err;
        Result x = RunTool({"export", file, "--force", "-o", folder / "out.csv"});
        ASSERT_EQ(x.status, 0) << x.err;
        tavproc::ImportData back = tooltest::Import(ReadFile(folder / "out.csv"), "csv");
        ASSERT_EQ(back.series.size(), 1u);
        tavproc::Series s;
        s.position = back.series[0].position;
        s.width = back.series[0].position ? 2 : 1;
        s.y = 1;
        s.times = back.series[0].times;
        s.values = back.series[0].values;
        c.check(s);
    }
}
