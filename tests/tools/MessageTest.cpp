// What the tool says: after an edit how many blocks of which item changed, the first and the
// last of them, and the notification window; what a dry run would change; the items there are
// when one is unknown; counts in singular and plural; every gap on request; the logger clock
// offset an import applied.
#include "ToolTestSupport.h"

#include <cstdio>
#include <sstream>

using tooltest::ReadFile;
using tooltest::Result;
using tooltest::RunTool;
using tooltest::WriteFile;

namespace {

const double T0 = 1000000000.0; // 2001-09-09T01:46:40Z

// "2001-09-09T01:46:4S.000Z" for T0 + s, s < 20.
std::string At(int s) {
    char text[40];
    std::snprintf(text, sizeof text, "2001-09-09T01:46:%02d.000Z", 40 + s);
    return text;
}

// Twelve rows a second apart: a track and a depth, the depth's fourth block deleted.
std::string Table() {
    std::string csv = "time,x,y,depth,depth_deleted\n";
    for (int i = 0; i < 12; ++i)
        csv += std::to_string(T0 + i) + "," + std::to_string(1000 + i) + ",2000," +
               std::to_string(10 + (i % 3)) + "," + (i == 3 ? "1" : "0") + "\n";
    return csv;
}

// The rows of an export, without its comment line.
std::vector<std::string> Rows(const std::string& csv) {
    std::vector<std::string> rows;
    std::istringstream in(csv);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            rows.push_back(line);
    return rows;
}

class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(m_folder / "t.csv", Table());
        ASSERT_EQ(RunTool({"import", "--format", "csv", m_folder / "t.csv", "-o", m_file}).status,
                  0);
    }
    std::string Export() { return RunTool({"export", m_file, "--time", "seconds"}).out; }

    tooltest::TempFolder m_folder;
    const std::string m_file = m_folder / "t.survey";
};

} // namespace

TEST_F(Messages, AnEditSaysHowManyBlocksOfWhichItemChangedAndTheWindow) {
    struct Case {
        std::vector<std::string> edit;
        std::string item;
        std::size_t changed;
        int first, last;          // seconds after T0 of the first and the last changed block
        int windowFrom, windowTo; // the notification window: a kept block beyond each end
    };
    const std::vector<Case> cases = {
        // One block: "1 block ... at".
        {{"--point", "+5", "delete"}, "position", 1, 5, 5, 4, 6},
        // A range of values whose fourth block is deleted already: the delete leaves it alone.
        {{"--item", "depth", "--range", "+2", "+6", "delete"}, "depth", 4, 2, 6, 1, 7},
        // A move of values over the deleted block moves it too.
        {{"--item", "depth", "--range", "+2", "+6", "move", "1"}, "depth", 5, 2, 6, 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit.back());
        std::filesystem::remove(m_file);
        SetUp();
        const std::vector<std::string> before = Rows(Export());
        std::vector<std::string> words = {"edit", m_file};
        words.insert(words.end(), c.edit.begin(), c.edit.end());
        Result r = RunTool(words);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> after = Rows(Export());
        // The count is that of the export's rows that differ.
        ASSERT_EQ(before.size(), after.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < before.size(); ++i)
            differ += before[i] != after[i];
        EXPECT_EQ(differ, c.changed);
        const std::string window = "window " + At(c.windowFrom) + " to " + At(c.windowTo) + ")";
        const std::string want =
            c.changed == 1 ? "changed 1 block of '" + c.item + "' at " + At(c.first) + " (" + window
                           : "changed " + std::to_string(c.changed) + " blocks of '" + c.item +
                                 "', " + At(c.first) + " to " + At(c.last) + " (" +
                                 std::to_string(c.last - c.first) + " s; " + window;
        EXPECT_NE(r.out.find(want), std::string::npos) << r.out << "\nwant: " << want;
    }
}

TEST_F(Messages, UndoAndRedoSayTheSameBlocks) {
    struct Case {
        std::string edit;
        std::size_t changed; // the range +2 +6 holds five blocks, the one at +3 deleted
    };
    for (const Case& c : {Case{"move 1", 5}, Case{"delete", 4}}) {
        SCOPED_TRACE(c.edit);
        std::filesystem::remove(m_file);
        SetUp();
        WriteFile(m_folder / "s",
                  "item depth\nselect range +2 +6\napply " + c.edit + "\nundo\nredo\n");
        Result r = RunTool({"run", m_file, m_folder / "s"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string what = "changed " + std::to_string(c.changed) + " blocks of 'depth', " +
                                 At(2) + " to " + At(6) + " (4 s; window " + At(1) + " to " +
                                 At(7) + ")";
        for (const char* word : {"applied: ", "undone: ", "redone: "})
            EXPECT_NE(r.out.find(std::string(word) + c.edit + " on depth at range +2 +6; " + what),
                      std::string::npos)
                << r.out;
    }
}

TEST_F(Messages, ADryRunSaysWhatItWouldChangeAndLeavesTheFile) {
    const std::string file = ReadFile(m_file);
    Result dry =
        RunTool({"edit", m_file, "--dry-run", "--item", "depth", "--range", "+2", "+6", "delete"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(
        dry.out.find("would change 4 blocks of 'depth', " + At(2) + " to " + At(6) + " (4 s)"),
        std::string::npos)
        << dry.out;
    EXPECT_EQ(ReadFile(m_file), file);

    // Nothing to change: a delete of the deleted block.
    Result none =
        RunTool({"edit", m_file, "--dry-run", "--item", "depth", "--time", "+3", "delete"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_NE(none.out.find("would change no block of 'depth'"), std::string::npos) << none.out;

    // An edit that would fail says why, with the status of the edit.
    Result fails = RunTool({"edit", m_file, "--dry-run", "--range", "+20", "+30", "delete"});
    EXPECT_EQ(fails.status, 1);
    EXPECT_NE(fails.out.find("would fail: 'range +20 +30' selects nothing"), std::string::npos)
        << fails.out;
    EXPECT_EQ(ReadFile(m_file), file);
}

TEST_F(Messages, AnUnknownItemListsTheItemsThereAre) {
    const std::string items = "(its items: 'position', 'depth')";
    WriteFile(m_folder / "s", "item nothing\n");
    const std::vector<std::vector<std::string>> commands = {
        {"edit", m_file, "--item", "nothing", "--time", "+1", "delete"},
        {"export", m_file, "--item", "nothing"},
        {"plot", m_file, "--item", "nothing", "-o", m_folder / "x.svg"},
        {"run", m_file, m_folder / "s"},
    };
    for (const auto& command : commands) {
        Result r = RunTool(command);
        EXPECT_EQ(r.status, 1) << command[0];
        EXPECT_NE(r.err.find("no item 'nothing' in " + m_file + " " + items), std::string::npos)
            << r.err;
    }
}

TEST(MessageCounts, CountsTakeSingularAndPlural) {
    tooltest::TempFolder folder;
    WriteFile(folder / "one.csv", "time,x,y,depth\n1000000000,1,2,3\n");
    Result one =
        RunTool({"import", "--format", "csv", folder / "one.csv", "-o", folder / "one.survey"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("position: 1 fix\n"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("depth: 1 record\n"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("1 comment or header line\n"), std::string::npos) << one.out;
    Result info = RunTool({"info", folder / "one.survey"});
    EXPECT_NE(info.out.find("'position as recorded': 1 block\n"), std::string::npos) << info.out;

    WriteFile(folder / "two.csv", "time,x,y,depth\n1000000000,1,2,3\n1000000001,1,2,3\n");
    Result two = RunTool({"import", "--format", "csv", folder / "two.csv", "--check"});
    EXPECT_NE(two.out.find("position: 2 fixes\n"), std::string::npos) << two.out;
    EXPECT_NE(two.out.find("depth: 2 records\n"), std::string::npos) << two.out;
}

TEST(MessageCounts, InfoListsEveryGapWhenAskedTo) {
    tooltest::TempFolder folder;
    // Seven gaps of 3 s in a series a second apart.
    std::string csv = "time,depth\n";
    double t = 1000000000.0;
    for (int gap = 0; gap < 8; ++gap) {
        for (int i = 0; i < 4; ++i, t += 1.0)
            csv += std::to_string(t) + ",5\n";
        t += 2.0;
    }
    WriteFile(folder / "d.csv", csv);
    struct Case {
        std::vector<std::string> words;
        int status;
        std::size_t listed;
        std::string more;
    };
    const std::vector<Case> cases = {
        {{}, 0, 5, "... and 2 more (info --gaps all lists every gap)"},
        {{"--gaps", "all"}, 0, 7, ""},
        {{"--gaps", "2"}, 0, 2, "... and 5 more"},
        {{"--gaps", "lots"}, 2, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"info", folder / "d.csv"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        Result r = RunTool(words);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0)
            continue;
        EXPECT_NE(r.out.find("gaps over 1.5 intervals: 7, 21 s in all"), std::string::npos)
            << r.out;
        std::size_t listed = 0;
        for (std::size_t at = r.out.find(" (3 s)\n"); at != std::string::npos;
             at = r.out.find(" (3 s)\n", at + 1))
            ++listed;
        EXPECT_EQ(listed, c.listed) << r.out;
        if (!c.more.empty())
            EXPECT_NE(r.out.find(c.more), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out.find("more"), std::string::npos) << r.out;
    }
    // The shell's info takes the same words.
    WriteFile(folder / "s", "info --gaps all\n");
    Result shell = RunTool({"run", folder / "d.csv", folder / "s"});
    ASSERT_EQ(shell.status, 0) << shell.err;
    EXPECT_EQ(shell.out.find("more"), std::string::npos) << shell.out;
    WriteFile(folder / "s", "info --gaps some\n");
    EXPECT_EQ(RunTool({"run", folder / "d.csv", folder / "s"}).status, 1);
}

TEST(MessageCounts, TheImportSummaryGivesTheLoggerClockOffset) {
    tooltest::TempFolder folder;
    // The receiver's 13:01:47 is logged at 13:02:28.703: the receiver is 41.703 s behind. The
    // two GLL without a time and the VTG take the logger's time moved by that.
    WriteFile(folder / "day.nmea",
              "10/05/2010,13:02:18.703,$GPGLL,4651.400,N,09154.600,W\n"
              "10/05/2010,13:02:28.703,$GPGGA,130147,4651.413,N,09154.568,W,1,9,0.3,196,M,-32,M\n"
              "10/05/2010,13:02:38.750,$GPVTG,57,T,58,M,8.8,N,16.2,K\n"
              "10/05/2010,13:02:48.500,$GPGLL,4651.430,N,09154.540,W\n");
    Result r = RunTool({"import", folder / "day.nmea", "--check"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("logger clock offset: -41.703 s (receiver minus logger), applied to 3 "
                         "sentences timed by the logger\n"),
              std::string::npos)
        << r.out;
    Result logger = RunTool({"import", folder / "day.nmea", "--check", "--logger-clock"});
    EXPECT_NE(logger.out.find("times from the logger clock (--logger-clock)"), std::string::npos)
        << logger.out;
    EXPECT_EQ(logger.out.find("logger clock offset"), std::string::npos) << logger.out;
}
