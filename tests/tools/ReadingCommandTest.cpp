// The reading commands (info, export, plot, and the shell's) on survey data files as users meet
// them: read-only, in use by an editor, damaged, with names that are not what they seem, and
// with a fill that would add blocks without end.
#include "ToolTestSupport.h"

#include "toolkit/common/PrintableText.h"
#include "toolkit/import/CsvImporter.h"
#include "toolkit/import/ImportWriter.h"
#include "toolkit/survey/SurveyStore.h"

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using tooltest::LineCount;
using tooltest::ReadFile;
using tooltest::Result;
using tooltest::RunTool;
using tooltest::WriteFile;

namespace {

const double T0 = 1000000000.0;

// Ten fixes a second apart along X, each with a depth.
std::string Track(int fixes = 10) {
    return tooltest::StraightTrack(T0, fixes, false);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Runs one SQL statement on the file with plain SQLite, as another program would.
void Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// The tool's executable running a shell on a file, fed through a pipe: another program holding
// the file open for editing while the test runs commands of its own.
class ShellProcess {
public:
    explicit ShellProcess(const std::string& file) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1]})
                ::close(fd);
            ::execl(TAVPROC_EXE, TAVPROC_EXE, "shell", file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~ShellProcess() {
        if (m_in >= 0)
            ::close(m_in);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }

    // Sends a command line and gives the first line of output that starts with `prefix`, or
    // everything read when the output ends before such a line.
    std::string Run(const std::string& line, const std::string& prefix) {
        const std::string text = line + "\n";
        if (::write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return "cannot write to the shell";
        std::string all, current;
        char c = 0;
        while (::read(m_out, &c, 1) == 1) {
            if (c != '\n') {
                current += c;
                continue;
            }
            if (current.rfind(prefix, 0) == 0)
                return current;
            all += current + "\n";
            current.clear();
        }
        return all + current;
    }
    // Ends the shell; its exit status.
    int Quit() {
        Run("quit", "\x01"); // reads until the shell has ended
        ::close(m_in);
        m_in = -1;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
};

class ReadingCommand : public ::testing::Test {
protected:
    void SetUp() override { Import(Track()); }
    void Import(const std::string& csv) {
        WriteFile(m_folder / "track.csv", csv);
        std::filesystem::remove(m_file);
        Result r = RunTool({"import", m_folder / "track.csv", "-o", m_file});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The reading commands, each with what its success prints.
    struct Command {
        std::vector<std::string> args;
        std::string output; // the file it writes, if any
    };
    std::vector<Command> Commands() const {
        return {{{"info", m_file}, ""},
                {{"export", m_file, "-o", m_folder / "out.csv"}, m_folder / "out.csv"},
                {{"plot", m_file, "-o", m_folder / "out.svg"}, m_folder / "out.svg"}};
    }

    tooltest::TempFolder m_folder;
    const std::string m_file = m_folder / "day.survey";
};

} // namespace

// A file without write permission, and a file another program has open for editing, are read:
// reading takes no write access and no editing lock.
TEST_F(ReadingCommand, ReadsAReadOnlyFileAndLeavesItAsItWas) {
    ASSERT_EQ(::chmod(m_file.c_str(), 0444), 0);
    const std::string before = ReadFile(m_file);
    for (const Command& c : Commands()) {
        Result r = RunTool(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        if (c.args[0] == "info") {
            EXPECT_NE(r.out.find("blocks: 10, deleted: 0"), std::string::npos) << r.out;
        } else if (c.args[0] == "export") {
            EXPECT_EQ(LineCount(ReadFile(c.output)), 12u); // a comment, a header, ten rows
        }
    }
    EXPECT_TRUE(ReadFile(m_file) == before);
    EXPECT_FALSE(Exists(m_file + "-wal"));
    EXPECT_FALSE(Exists(m_file + "-shm"));
}

TEST_F(ReadingCommand, ReadsTheLastCommitWhileAShellEditsTheFile) {
    ShellProcess shell(m_file);
    EXPECT_EQ(shell.Run("select range +0 +2", "selected:"), "selected: range +0 +2");
    EXPECT_EQ(shell.Run("apply delete", "applied:").rfind("applied: delete on position", 0), 0u);

    Result info = RunTool({"info", m_file});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("blocks: 10, deleted: 3"), std::string::npos) << info.out;
    Result e = RunTool({"export", m_file, "--time", "seconds", "-o", m_folder / "out.csv"});
    ASSERT_EQ(e.status, 0) << e.err;
    tavproc::ImportData back = tooltest::Import(ReadFile(m_folder / "out.csv"), "csv");
    const tavproc::ImportSeries* position = back.Find("position");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->deleted, (std::vector<unsigned char>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    Result p = RunTool({"plot", m_file, "-o", m_folder / "out.svg"});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_NE(ReadFile(m_folder / "out.svg").find("7 kept, 3 deleted"), std::string::npos);

    // The edit under way is the shell's: an edit of this program is still refused.
    Result edit = RunTool({"edit", m_file, "--time", "+5", "delete"});
    EXPECT_EQ(edit.status, 1);
    EXPECT_NE(edit.err.find("open for editing in another program"), std::string::npos) << edit.err;
    EXPECT_EQ(shell.Quit(), 0);
}

// Damage in an item's blocks fails every reading command, the shell's too, with one line naming
// the file, the item and the damage; nothing is written.
TEST_F(ReadingCommand, DamagedBlocksFailEveryReadingCommand) {
    Sql(m_file, "UPDATE chunks SET data = x'00' WHERE first_time <= 1000000005 AND "
                "last_time >= 1000000005 AND item = (SELECT id FROM items WHERE kind = 2 AND "
                "number = 1)");
    std::vector<Command> commands = Commands();
    commands.push_back({{"edit", m_file, "--dry-run", "--time", "+1", "delete"}, ""});
    for (const char* line : {"info", "export shell.csv", "plot shell.svg"}) {
        const std::string script = m_folder.Write("script", line);
        std::string written =
            std::string(line).find(' ') == std::string::npos
                ? ""
                : m_folder / std::string(line).substr(std::string(line).find(' ') + 1);
        commands.push_back({{"run", m_file, script}, written});
    }
    for (const Command& c : commands) {
        SCOPED_TRACE(c.args[0] + (c.args[0] == "run" ? " " + ReadFile(c.args[2]) : ""));
        Result r = RunTool(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("cannot read item 'position' of survey data file '" + m_file + "'"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("damaged (its chunk of blocks from time 1000000000 holds 1 byte "
                             "of values where its 10 blocks of the item need 160)"),
                  std::string::npos)
            << r.err;
        if (!c.output.empty()) {
            EXPECT_FALSE(Exists(c.output)) << c.output;
        }
    }
}

TEST_F(ReadingCommand, APageOverwrittenFailsTheInfo) {
    Import(Track(20000));
    std::string bytes = ReadFile(m_file);
    const std::size_t page = 4096;
    std::mt19937 random(5);
    for (std::size_t i = 0; i < 4000; ++i)
        bytes[bytes.size() / 2 / page * page + i] = static_cast<char>(random());
    WriteFile(m_file, bytes);
    Result r = RunTool({"info", m_file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("cannot read item '"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("of survey data file '" + m_file + "': it is damaged"), std::string::npos)
        << r.err;
}

// Names with control characters (from a CSV header) are printed escaped wherever they appear:
// the info report, the export's header and the messages.
TEST_F(ReadingCommand, ControlCharactersInNamesArePrintedEscaped) {
    WriteFile(m_folder / "names.csv", "time,de\x1bmpth\x07\n" + std::to_string(T0) + ",1\n" +
                                          std::to_string(T0 + 1) + ",2\n");
    std::filesystem::remove(m_file);
    Result import = RunTool({"import", m_folder / "names.csv", "-o", m_file});
    ASSERT_EQ(import.status, 0) << import.err;
    const std::string shown = "de\\x1Bmpth\\x07";
    EXPECT_NE(import.out.find("  " + shown + ": 2 records\n"), std::string::npos) << import.out;
    EXPECT_EQ(import.out.find_first_of("\x1b\x07"), std::string::npos) << import.out;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string text; // in the output or, for a failure, in the message
    };
    const Case cases[] = {
        {{"info", m_file}, 0, "computation 1 '" + shown + "'"},
        {{"export", m_file}, 0, "time," + shown + "," + shown + "_deleted\n"},
        {{"export", m_file, "--item", "no\x1b[2Jthing"}, 1, "no item 'no\\x1B[2Jthing'"},
        {{"edit", m_file, "--item", "de\x1bmpth\x07", "--time", "+5", "delete"},
         1,
         "'time +5' selects nothing in '" + shown + "'"},
    };
    for (const Case& c : cases) {
        Result r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string& text = c.status == 0 ? r.out : r.err;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_EQ((r.out + r.err).find_first_of("\x1b\x07"), std::string::npos) << r.out << r.err;
        if (c.status != 0) {
            EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        }
    }
    Result plot = RunTool({"plot", m_file, "-o", m_folder / "names.svg"});
    ASSERT_EQ(plot.status, 0) << plot.err;
    const std::string svg = ReadFile(m_folder / "names.svg");
    EXPECT_NE(svg.find(shown), std::string::npos);
    EXPECT_EQ(svg.find_first_of("\x1b\x07"), std::string::npos);
    WriteFile(m_folder / "script", "item de\x1bmpth\x07\ninfo\n");
    Result run = RunTool({"run", m_file, m_folder / "script"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("item: " + shown + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find_first_of("\x1b\x07"), std::string::npos) << run.out;
}

// Two edited items of one name: the name finds neither (the message lists both), the numbers
// find each.
TEST_F(ReadingCommand, AmbiguousNamesAreRefusedWithTheCandidates) {
    tavproc::ImportData data;
    data.source = "two depths";
    data.format = "CSV";
    for (double offset : {0.0, 100.0}) {
        tavproc::ImportSeries s;
        s.name = "depth";
        s.elements = {"depth"};
        for (int i = 0; i < 10; ++i) {
            s.times.push_back(T0 + i);
            s.values.push_back(offset + i);
            s.deleted.push_back(0);
        }
        data.series.push_back(s);
    }
    const std::string file = m_folder / "two.survey";
    {
        tavproc::SurveyStore store;
        std::string error;
        ASSERT_TRUE(store.Create(file, false, error)) << error;
        ASSERT_TRUE(tavproc::ImportWriter::Write(data, *store.Access(), error)) << error;
        ASSERT_TRUE(store.Commit(error)) << error;
    }
    const std::string listed = "'depth' names 2 items in " + file +
                               ": computation 1, computation 2 (name one by its number";
    const std::string before = ReadFile(file);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export", file, "--item", "depth"},
          std::vector<std::string>{"plot", file, "--item", "depth", "-o", m_folder / "p.svg"},
          std::vector<std::string>{"edit", file, "--item", "depth", "--time", "+1", "delete"}}) {
        Result r = RunTool(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(listed), std::string::npos) << r.err;
    }
    WriteFile(m_folder / "script", "item depth\n");
    Result run = RunTool({"run", file, m_folder / "script"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(listed), std::string::npos) << run.err;
    EXPECT_TRUE(ReadFile(file) == before);

    Result second = RunTool({"export", file, "--item", "2", "--time", "seconds"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("\n1000000000.000000,100,0\n"), std::string::npos) << second.out;
}

// The items of values as recorded are edited only when the user says so.
TEST_F(ReadingCommand, EditsOfRecordedItemsNeedRecordedOk) {
    const std::string before = ReadFile(m_file);
    const std::string refused = "holds the values as recorded, which edits leave alone";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string text;
    };
    const Case cases[] = {
        {{"edit", m_file, "--item", "device:1", "--time", "+1", "delete"}, 1, refused},
        {{"edit", m_file, "--item", "position as recorded", "--time", "+1", "delete"}, 1, refused},
        {{"edit", m_file, "--dry-run", "--item", "device:2", "--time", "+1", "delete"}, 1, refused},
        {{"edit", m_file, "--dry-run", "--recorded-ok", "--item", "device:2", "--time", "+1",
          "delete"},
         0,
         "processor type 1 on device 2"},
    };
    for (const Case& c : cases) {
        Result r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((c.status ? r.err : r.out).find(c.text), std::string::npos) << r.out << r.err;
    }
    WriteFile(m_folder / "script", "item device:1\n");
    Result run = RunTool({"run", m_file, m_folder / "script"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("give 'item --recorded-ok device:1'"), std::string::npos) << run.err;
    EXPECT_TRUE(ReadFile(m_file) == before);

    // Said so, the recorded depth at +1 is deleted, and nothing else.
    Result ok =
        RunTool({"edit", m_file, "--recorded-ok", "--item", "device:2", "--time", "+1", "delete"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    WriteFile(m_folder / "script",
              "item --recorded-ok device:2\nselect time +2\napply delete\nitem depth\n");
    run = RunTool({"run", m_file, m_folder / "script"});
    ASSERT_EQ(run.status, 0) << run.err;
    tavproc::SurveyStore store;
    std::string error;
    ASSERT_TRUE(store.OpenForReading(m_file, error)) << error;
    tavproc::Series recorded = tooltest::ReadSeries(*store.Access(), CDataId::Device(2));
    EXPECT_EQ(recorded.deleted, (std::vector<unsigned char>{0, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(tooltest::ReadSeries(*store.Access(), CDataId::Computation(2)).DeletedCount(), 0u);
}

// A fill counts the blocks it adds before it runs: the dry run says how many, and a fill of more
// than its limit (by default a million; 'fill-gaps max N') is refused before anything is written.
TEST_F(ReadingCommand, AFillStatesItsCountAndStaysWithinItsLimit) {
    // Fixes at T0 + 0..9, a gap of five fixes, T0 + 15..24, and then, after one wrong time stamp
    // a hundred million seconds on, T0 + 1e8 + 0..4.
    std::string csv = "time,x,y\n";
    std::vector<double> times;
    for (int i = 0; i < 25; ++i)
        if (i < 10 || i >= 15)
            times.push_back(T0 + i);
    for (int i = 0; i < 5; ++i)
        times.push_back(T0 + 1e8 + i);
    for (double t : times)
        csv += std::to_string(t) + ",1000,2000\n";
    Import(csv);
    const std::string before = ReadFile(m_file);
    // The blocks a gap from a to b takes at an interval of 1 s: the steps across it, less the
    // block that closes it.
    auto blocks = [](double a, double b) { return static_cast<long long>(b - a) - 1; };
    const std::string small = std::to_string(blocks(T0 + 9, T0 + 15));
    const std::string both = std::to_string(blocks(T0 + 9, T0 + 15) + blocks(T0 + 24, T0 + 1e8));
    struct Case {
        std::vector<std::string> edit;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {{"--dry-run", "--range", "+2", "+20", "fill-gaps"},
         0,
         "would add " + small + " blocks in 1 gap at the usual interval of 1 s (at most 1000000)",
         ""},
        {{"--dry-run", "--range", "+2", "+100000002", "fill-gaps"},
         1,
         "would add " + both + " blocks in 2 gaps",
         "fill-gaps would add " + both +
             " blocks in 2 gaps, more than the 1000000 one fill may "
             "add: the gap from 2001-09-09T01:47:04.000Z to 2004-11-09T11:33:20.000Z"},
        {{"--range", "+2", "+100000002", "fill-gaps"}, 1, "", "more than the 1000000"},
        {{"--range", "+2", "+20", "fill-gaps", "max", "4"}, 1, "", "more than the 4 one fill"},
        {{"--range", "+2", "+20", "fill-gaps", "max", "x"}, 2, "", "'fill-gaps' takes MAX"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"edit", m_file};
        args.insert(args.end(), c.edit.begin(), c.edit.end());
        Result r = RunTool(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_TRUE(ReadFile(m_file) == before);
    }
    Result r = RunTool({"edit", m_file, "--range", "+2", "+20", "fill-gaps", "max", small});
    ASSERT_EQ(r.status, 0) << r.err;
    tavproc::SurveyStore store;
    std::string error;
    ASSERT_TRUE(store.OpenForReading(m_file, error)) << error;
    EXPECT_EQ(tooltest::ReadSeries(*store.Access(), CDataId::Computation(1)).Size(),
              times.size() + std::stoul(small));
}

// A header of more columns than a table may have is refused before its columns take memory.
TEST(ReadingCommandTables, AHeaderOfTooManyColumnsIsRefused) {
    tooltest::TempFolder folder;
    std::string csv = "time";
    csv.reserve(12 * tavproc::CsvImporter::MAX_COLUMNS);
    for (std::size_t i = 0; i < tavproc::CsvImporter::MAX_COLUMNS; ++i)
        csv += ",c" + std::to_string(i);
    csv += "\n" + std::to_string(T0) + ",1\n";
    WriteFile(folder / "wide.csv", csv);
    Result r = RunTool({"import", "--check", folder / "wide.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("the header of " + folder / "wide.csv" +
                         " (line 1) has more than 100000 columns"),
              std::string::npos)
        << r.err;
}

TEST(PrintableText, EscapesControlCharactersAndKeepsTheRest) {
    const std::pair<std::string, std::string> cases[] = {
        {"water level", "water level"},
        {"a\\b", "a\\b"},
        {"two\nlines\r\tand", "two\\nlines\\r\\tand"},
        {"\x1b[2J\x07\x7f", "\\x1B[2J\\x07\\x7F"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"Tiefe \xc3\xa4\xe2\x82\xac \xf0\x9f\x8c\x8a",
         "Tiefe \xc3\xa4\xe2\x82\xac \xf0\x9f\x8c\x8a"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\u009B31m"},
        {"\xe2\x80\xae"
         "txt.exe",
         "\\u202Etxt.exe"},
        {"latin \xe9 \xff", "latin \\xE9 \\xFF"},
        {"cut \xe2\x82", "cut \\xE2\\x82"},
        {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tavproc::PrintableText::Escape(c.first), c.second) << c.second;
}
