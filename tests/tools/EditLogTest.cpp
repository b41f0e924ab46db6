// The survey file remembers: every edit, undo and redo is written to its edit log in the edit's
// own transaction, the log is printed as text and JSON and written beside an export, and the
// last edits can be undone and redone after the file was closed, with the same result as in the
// session that made them.
#include "ToolTestSupport.h"
#include "support/BlockRows.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using tooltest::ReadFile;
using tooltest::Result;
using tooltest::RunTool;
using tooltest::WriteFile;

namespace {

const double T0 = 1000000000.0;

std::string At(int second) {
    return std::to_string(static_cast<long long>(T0) + second);
}

// 60 fixes a second apart with a depth and a heading (an angle, through north at 4) at each,
// none from 30 to 34 (a gap of five seconds that
// a fill closes with four blocks), a spike at 12, and a wobble that smoothing takes out.
std::string Track() {
    std::string csv = "time,x,y,depth,heading\n";
    for (int i = 0; i < 60; ++i) {
        if (i >= 31 && i <= 34)
            continue;
        const double wobble = (i % 3) * 0.25;
        csv += At(i) + "," + std::to_string(1000 + 2 * i + wobble) + "," +
               std::to_string(i == 12 ? 2080.0 : 2000.0 - wobble) + "," +
               std::to_string(10.0 + 0.1 * i + (i % 2) * 0.05) + "," +
               std::to_string((350 + 3 * i + (i % 2) * 2) % 360) + "\n";
    }
    return csv;
}

// One SQL query's rows, '|' between columns and a line each, read with plain SQLite as another
// program would.
std::string Query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open";
    }
    sqlite3_stmt* s = nullptr;
    std::string error;
    if (!tavtest::ShowBlocksAsRows(db, error)) {
        out = "error: " + error;
    } else if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        out = std::string("error: ") + sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const unsigned char* text = sqlite3_column_text(s, c);
                out +=
                    (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
            }
            out += "\n";
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

void Exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// Every block of the file, values as hex: the state an edit, undo or redo leaves, bit for bit.
std::string Blocks(const std::string& path) {
    return Query(path, "SELECT item, time, status, hex(data) FROM blocks ORDER BY item, time");
}

class EditLog : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("USER", "surveyor7", 1);
        WriteFile(m_folder / "track.csv", Track());
        Result r = RunTool({"import", m_folder / "track.csv", "-o", m_base});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // A copy of the imported file.
    std::string Copy(const std::string& name) {
        const std::string path = m_folder / name;
        std::filesystem::copy_file(m_base, path);
        return path;
    }

    // The export without its first line, which names the file.
    std::string Export(const std::string& path, const std::string& time = "seconds") {
        Result r = RunTool({"export", path, "--time", time});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, 20), "# tavproc export of ");
        return r.out.substr(r.out.find('\n') + 1);
    }

    Result Script(const std::string& path, const std::string& commands) {
        WriteFile(m_folder / "script", commands);
        return RunTool({"run", path, m_folder / "script"});
    }

    tooltest::TempFolder m_folder;
    const std::string m_base = m_folder / "base.survey";
};

// One edit of each kind, as the command line and the shell give them.
struct EditCase {
    const char* name;
    std::vector<std::string> command; // after "edit FILE"
    std::string shell;                // the same edit in the shell's words
    const char* selection;            // the selection as logged
    const char* edit;                 // the edit as logged
    const char* item;
    long blocks;            // blocks it changes, counted from the track; -1: not counted here
    const char* rules = ""; // the rules as logged, as JSON
};

void PrintTo(const EditCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<EditCase>& EditCases() {
    static const std::vector<EditCase> cases = {
        // Blocks 10 to 19: ten of them.
        {"delete",
         {"--range", At(10), At(19), "delete"},
         "select range " + At(10) + " " + At(19) + "\napply delete\n",
         "range 1000000010 1000000019",
         "delete",
         "position",
         10},
        {"move_position",
         {"--points", At(40), At(44), "move", "1.5", "-2"},
         "select points " + At(40) + " " + At(44) + "\napply move 1.5 -2\n",
         "points 1000000040 1000000044",
         "move 1.5 -2",
         "position",
         5},
        {"move_value",
         {"--item", "depth", "--range", At(0), At(5), "move", "0.25"},
         "item depth\nselect range " + At(0) + " " + At(5) + "\napply move 0.25\n",
         "range 1000000000 1000000005",
         "move 0.25",
         "depth",
         6},
        // The spike alone is off the line through its neighbours.
        {"interpolate_linear",
         {"--point", At(12), "interpolate", "linear"},
         "select point " + At(12) + "\napply interpolate linear\n",
         "point 1000000012",
         "interpolate linear",
         "position",
         1},
        {"interpolate_cubic",
         {"--item", "depth", "--range", At(20), At(23), "interpolate", "cubic"},
         "item depth\nselect range " + At(20) + " " + At(23) + "\napply interpolate cubic\n",
         "range 1000000020 1000000023",
         "interpolate cubic",
         "depth",
         -1},
        {"smooth",
         {"--points", At(2), At(25), "smooth"},
         "select points " + At(2) + " " + At(25) + "\napply smooth\n",
         "points 1000000002 1000000025",
         "smooth",
         "position",
         -1},
        // A rule: the spike at 12 is the block the detector finds.
        {"spikes_rule",
         {"--spikes", "6", "delete"},
         "find spikes 6\napply delete\n",
         "",
         "delete",
         "position",
         1,
         "[\"spikes 6\"]"},
        // Angles, edited round the circle by the tool's own processors.
        {"smooth_angle",
         {"--item", "heading", "--range", At(0), At(12), "smooth"},
         "item heading\nselect range " + At(0) + " " + At(12) + "\napply smooth\n",
         "range 1000000000 1000000012",
         "smooth",
         "heading",
         -1},
        {"move_angle",
         {"--item", "heading", "--range", At(1), At(6), "move", "15"},
         "item heading\nselect range " + At(1) + " " + At(6) + "\napply move 15\n",
         "range 1000000001 1000000006",
         "move 15",
         "heading",
         6},
        // The gap from 30 to 35 takes four blocks, in the edited item and in the recorded one.
        {"fill_gaps",
         {"--range", At(28), At(37), "fill-gaps"},
         "select range " + At(28) + " " + At(37) + "\napply fill-gaps\n",
         "range 1000000028 1000000037",
         "fill-gaps",
         "position",
         8},
    };
    return cases;
}

class EachEdit : public EditLog, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EachEdit, IsLoggedWithWhatWhenWhoAndHowManyBlocks) {
    const EditCase& c = GetParam();
    const std::string file = Copy("a.survey");
    std::vector<std::string> args = {"edit", file};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const auto before = std::chrono::system_clock::now();
    Result r = RunTool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto after = std::chrono::system_clock::now();
    ASSERT_EQ(RunTool({"undo", file}).status, 0);
    ASSERT_EQ(RunTool({"redo", file}).status, 0);

    const std::string rows =
        Query(file, "SELECT id, action, program, user, item_name, selection, edit, blocks, "
                    "ifnull(target, ''), state FROM edit_log ORDER BY id");
    const std::string blocks = c.blocks >= 0 ? std::to_string(c.blocks) : "";
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> out;
        std::istringstream in(rows);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }();
    ASSERT_EQ(lines.size(), 3u) << rows;
    const std::string common =
        std::string("|tavproc|surveyor7|") + c.item + "|" + c.selection + "|" + c.edit + "|";
    auto expectLine = [&](const std::string& line, const std::string& head,
                          const std::string& tail) {
        EXPECT_EQ(line.substr(0, head.size() + common.size()), head + common) << line;
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
        if (c.blocks >= 0 && head != "3|redo" && std::string(c.name) != "fill_gaps") {
            EXPECT_NE(line.find("|" + blocks + "|"), std::string::npos) << line;
        }
    };
    expectLine(lines[0], "1|edit", "||0"); // back on the history after the redo
    expectLine(lines[1], "2|undo", "|1|2");
    expectLine(lines[2], "3|redo", "|1|2");
    if (std::string(c.name) == "fill_gaps") {
        EXPECT_NE(lines[0].find("|8|"), std::string::npos) << lines[0];
        // Its undo takes the four blocks out of the edited item and marks their recorded copies;
        // its redo fills the gap again.
        EXPECT_NE(lines[1].find("|8|"), std::string::npos) << lines[1];
        EXPECT_NE(lines[2].find("|8|"), std::string::npos) << lines[2];
    }

    // When: the entry's time lies within the run of the command.
    const double when = std::stod(Query(file, "SELECT time FROM edit_log WHERE id = 1"));
    const double from = std::chrono::duration<double>(before.time_since_epoch()).count();
    const double to = std::chrono::duration<double>(after.time_since_epoch()).count();
    EXPECT_GE(when, std::floor(from * 1000) / 1000);
    EXPECT_LE(when, to);

    // The same from the shell: one entry for the edit, one for its undo.
    const std::string shell = Copy("b.survey");
    Result s = Script(shell, std::string(c.shell) + "undo\n");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(Query(shell, "SELECT action, item_name, selection, edit, ifnull(target, ''), state "
                           "FROM edit_log ORDER BY id"),
              std::string("edit|") + c.item + "|" + c.selection + "|" + c.edit + "||1\n" + "undo|" +
                  c.item + "|" + c.selection + "|" + c.edit + "|1|2\n");

    // Printed: text and JSON.
    Result text = RunTool({"log", file});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("#1 "), std::string::npos);
    EXPECT_NE(text.out.find(" edit by surveyor7 (tavproc), can be undone\n  " +
                            std::string(c.edit) + " on " + c.item),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("#2 "), std::string::npos);
    EXPECT_NE(text.out.find(" undo of #1 by surveyor7"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" redo of #1 by surveyor7"), std::string::npos) << text.out;
    Result json = RunTool({"log", "--json", file});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.substr(0, 2), "[\n");
    EXPECT_NE(json.out.find("\"action\": \"undo\", \"target\": 1, \"item\": \"" +
                            std::string(c.item) + "\""),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"selection\": \"" + std::string(c.selection) + "\", \"rules\": " +
                            (*c.rules ? std::string(c.rules) : "[]") + ", \"resolved\": "),
              std::string::npos)
        << json.out;
    EXPECT_EQ(json.out.substr(json.out.size() - 4), "}\n]\n");
}

// Undo after the file was closed and opened again puts back what the undo in the session puts
// back, byte for byte in the export and bit for bit in the blocks; so does the redo after it.
TEST_P(EachEdit, UndoAfterReopeningEqualsUndoInTheSession) {
    const EditCase& c = GetParam();
    const std::string inSession = Copy("session.survey");
    const std::string reopened = Copy("reopened.survey");
    const std::string original = Export(m_base);

    ASSERT_EQ(Script(inSession, std::string(c.shell) + "undo\n").status, 0);
    std::vector<std::string> args = {"edit", reopened};
    args.insert(args.end(), c.command.begin(), c.command.end());
    ASSERT_EQ(RunTool(args).status, 0);
    const std::string edited = Export(reopened);
    Result undo = RunTool({"undo", reopened});
    ASSERT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.out.substr(0, 8), "undone: ") << undo.out;
    EXPECT_EQ(Export(reopened), Export(inSession));
    EXPECT_EQ(Blocks(reopened), Blocks(inSession));
    // The undo returns to the import (a fill's takes its blocks out of the edited item).
    EXPECT_EQ(Export(reopened), original);

    // Redo: after reopening, as in the session.
    ASSERT_EQ(Script(inSession, "redo\n").status, 0);
    Result redo = RunTool({"redo", reopened});
    ASSERT_EQ(redo.status, 0) << redo.err;
    EXPECT_EQ(Blocks(reopened), Blocks(inSession));
    EXPECT_EQ(Export(reopened), edited);

    // And the other way round: undone in the session, redone after reopening.
    const std::string other = Copy("other.survey");
    ASSERT_EQ(Script(other, std::string(c.shell) + "undo\n").status, 0);
    ASSERT_EQ(RunTool({"redo", other}).status, 0);
    EXPECT_EQ(Blocks(other), Blocks(inSession));

    // Nothing left to redo; a second undo after the first takes nothing more.
    Result none = RunTool({"redo", reopened});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("nothing to redo"), std::string::npos) << none.err;
}

INSTANTIATE_TEST_SUITE_P(Kinds, EachEdit, ::testing::ValuesIn(EditCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The history is 100 edits deep, after reopening as in the session: of 150 edits, 100 are
// undone, and the file then holds the first 50.
TEST_F(EditLog, HundredOfHundredFiftyEditsAreUndoneAfterReopening) {
    std::string edits;
    std::string first50;
    for (int i = 0; i < 150; ++i) {
        // Moves of spans that overlap, so that an undo in the wrong order would show.
        const int from = (i * 7) % 50;
        const std::string line = "select points " + At(from) + " " + At(from + 5) +
                                 "\napply move " + std::to_string(1 + i % 4) + " -" +
                                 std::to_string(i % 3) + "\n";
        edits += line;
        if (i < 50)
            first50 += line;
    }
    std::string undos;
    for (int i = 0; i < 100; ++i)
        undos += "undo\n";

    const std::string inSession = Copy("session.survey");
    const std::string reopened = Copy("reopened.survey");
    const std::string truth = Copy("truth.survey");
    ASSERT_EQ(Script(inSession, edits + undos).status, 0);
    ASSERT_EQ(Script(reopened, edits).status, 0);
    ASSERT_EQ(Script(truth, first50).status, 0);
    // Undone in two more sessions: the history is the file's.
    ASSERT_EQ(Script(reopened, undos.substr(0, 60 * 5)).status, 0);
    ASSERT_EQ(Script(reopened, undos.substr(0, 40 * 5)).status, 0);
    EXPECT_EQ(Export(reopened), Export(inSession));
    EXPECT_EQ(Export(reopened), Export(truth));
    EXPECT_EQ(Blocks(reopened), Blocks(inSession));
    for (const std::string& file : {inSession, reopened}) {
        Result more = RunTool({"undo", file});
        EXPECT_EQ(more.status, 1);
        EXPECT_NE(more.err.find("nothing to undo"), std::string::npos) << more.err;
    }
    // Only the edits on the history keep images: the 100 undone.
    EXPECT_EQ(Query(reopened, "SELECT count(DISTINCT entry) FROM edit_image_chunks"), "100\n");
    EXPECT_EQ(Query(reopened, "SELECT count(*) FROM edit_log"), "250\n");

    // A new edit drops the redo of the undone ones.
    ASSERT_EQ(RunTool({"edit", reopened, "--time", At(3), "delete"}).status, 0);
    EXPECT_EQ(Query(reopened, "SELECT count(DISTINCT entry) FROM edit_image_chunks"), "1\n");
    Result redo = RunTool({"redo", reopened});
    EXPECT_EQ(redo.status, 1);
    EXPECT_NE(redo.err.find("nothing to redo"), std::string::npos) << redo.err;
}

// The edit log goes beside an export, as `log` prints it; not to standard output.
TEST_F(EditLog, ExportWritesTheLogBesideTheData) {
    const std::string file = Copy("a.survey");
    ASSERT_EQ(RunTool({"edit", file, "--time", At(3), "delete"}).status, 0);
    ASSERT_EQ(RunTool({"undo", file}).status, 0);
    Result r = RunTool({"export", file, "-o", m_folder / "out.csv", "--log"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote " + std::string(m_folder / "out.log")), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(m_folder / "out.log"), RunTool({"log", file}).out);
    const std::string csv = ReadFile(m_folder / "out.csv");
    EXPECT_EQ(csv.substr(csv.find('\n') + 1), Export(file, "iso"));

    Result again = RunTool({"export", file, "-o", m_folder / "out.csv", "--log"});
    EXPECT_EQ(again.status, 1); // the rules of every output: no replacing without --force
    EXPECT_EQ(RunTool({"export", file, "-o", m_folder / "out.csv", "--log", "--force"}).status, 0);
    Result out = RunTool({"export", file, "--log"});
    EXPECT_EQ(out.status, 2);
    EXPECT_NE(out.err.find("give the CSV file"), std::string::npos) << out.err;
    EXPECT_EQ(RunTool({"log", m_base}).out, "no edits logged\n");
}

// A file of schema version 1, as this program wrote it before the log: a fresh import with its
// blocks one to a row of table blocks and without the tables of the edit log. Readers read it
// as it is; an edit brings it to the current version first.
TEST_F(EditLog, VersionOneFilesUpgradeWhenOpenedForEditingOnly) {
    const std::string file = Copy("old.survey");
    Exec(file, "CREATE TABLE main.blocks (item INTEGER NOT NULL REFERENCES items (id), "
               "time REAL NOT NULL, status INTEGER NOT NULL, origin_kind INTEGER, "
               "origin_number INTEGER, data BLOB NOT NULL, PRIMARY KEY (item, time)) "
               "WITHOUT ROWID");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        std::vector<tavtest::BlockRow> rows;
        std::string error;
        EXPECT_TRUE(tavtest::ReadBlockRows(db, rows, error)) << error;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO main.blocks VALUES (?1, ?2, ?3, NULL, NULL, ?4)", -1,
                           &s, nullptr);
        for (const tavtest::BlockRow& r : rows) {
            sqlite3_bind_int64(s, 1, r.item);
            sqlite3_bind_double(s, 2, r.time);
            sqlite3_bind_int64(s, 3, r.status);
            sqlite3_bind_blob(s, 4, r.data.data(), static_cast<int>(r.data.size()), SQLITE_STATIC);
            EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        ASSERT_FALSE(rows.empty());
    }
    const std::string imported = Blocks(file);
    Exec(file, "DROP TABLE chunks; DROP TABLE edit_image_chunks; DROP INDEX edit_log_history; "
               "DROP TABLE edit_log; PRAGMA user_version = 1; VACUUM");
    const std::string blocks = Blocks(file);
    ASSERT_EQ(Query(file, "PRAGMA user_version"), "1\n");
    ASSERT_EQ(blocks, imported);
    const std::string bytes = ReadFile(file);

    for (const std::vector<std::string>& reading :
         {std::vector<std::string>{"log", file},
          {"info", file},
          {"export", file},
          {"edit", file, "--dry-run", "--time", At(3), "delete"}}) {
        Result r = RunTool(reading);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(RunTool({"log", file}).out, "no edits logged\n");
    EXPECT_EQ(Query(file, "PRAGMA user_version"), "1\n");
    EXPECT_EQ(Query(file, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'edit%'"), "0\n");
    EXPECT_EQ(Blocks(file), blocks);
    EXPECT_EQ(ReadFile(file), bytes);

    ASSERT_EQ(RunTool({"edit", file, "--time", At(3), "delete"}).status, 0);
    EXPECT_EQ(Query(file, "PRAGMA user_version"), "3\n");
    EXPECT_EQ(Query(file, "SELECT count(*) FROM sqlite_master WHERE name IN ('blocks', 'chunks')"),
              "1\n");
    EXPECT_EQ(Query(file, "SELECT action, edit, blocks FROM edit_log"), "edit|delete|1\n");
    ASSERT_EQ(RunTool({"undo", file}).status, 0);
    EXPECT_EQ(Blocks(file), blocks);
}

// An edit and its log entry are one transaction: a program killed at any moment of an edit
// leaves the file before the edit and without its entry, or after it and with it.
TEST_F(EditLog, AKillNeverLeavesAnEditWithoutItsEntry) {
    std::string csv = "time,x,y\n";
    const int count = 60000;
    for (int i = 0; i < count; ++i)
        csv += At(i) + "," + std::to_string(1000 + i) + ",2000\n";
    WriteFile(m_folder / "long.csv", csv);
    const std::string base = m_folder / "long.survey";
    ASSERT_EQ(RunTool({"import", m_folder / "long.csv", "-o", base}).status, 0);
    const std::string deleted = "SELECT count(*) FROM blocks WHERE status & 128";
    const std::string logged = "SELECT count(*), ifnull(sum(blocks), 0) FROM edit_log";

    int before = 0, after = 0;
    for (int delayMs : {0, 5, 20, 50, 100, 200, 400, 800, 1600}) {
        const std::string file = m_folder / ("kill" + std::to_string(delayMs) + ".survey");
        std::filesystem::copy_file(base, file);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string from = At(0), to = At(count - 1);
            ::freopen("/dev/null", "w", stdout);
            ::freopen("/dev/null", "w", stderr);
            ::execl(TAVPROC_EXE, TAVPROC_EXE, "edit", file.c_str(), "--range", from.c_str(),
                    to.c_str(), "delete", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(Query(file, "PRAGMA integrity_check"), "ok\n");
        const std::string d = Query(file, deleted), l = Query(file, logged);
        if (d == "0\n") {
            EXPECT_EQ(l, "0|0\n") << delayMs << " ms";
            ++before;
        } else {
            EXPECT_EQ(d, std::to_string(count) + "\n") << delayMs << " ms";
            EXPECT_EQ(l, "1|" + std::to_string(count) + "\n") << delayMs << " ms";
            ++after;
        }
    }
    // The kills fell on both sides of the commit (a file that the run could not reach in time
    // is one before).
    EXPECT_GT(before, 0);

    // An edit of many blocks is undone and redone after reopening from its images, written and
    // read in chunks of many images a row.
    const std::string whole = m_folder / "whole.survey";
    std::filesystem::copy_file(base, whole);
    const std::string imported = Blocks(whole);
    ASSERT_EQ(
        RunTool({"edit", whole, "--points", At(0), At(count - 1), "move", "0.5", "-1"}).status, 0);
    const std::string moved = Blocks(whole);
    EXPECT_EQ(Query(whole, "SELECT sum(count) FROM edit_image_chunks"),
              std::to_string(count) + "\n");
    ASSERT_EQ(RunTool({"undo", whole}).status, 0);
    EXPECT_EQ(Blocks(whole), imported);
    ASSERT_EQ(RunTool({"redo", whole}).status, 0);
    EXPECT_EQ(Blocks(whole), moved);
    std::cout << "killed before the commit " << before << " times, after it " << after << "\n";
}

} // namespace

namespace {

// 80 GGA fixes a second apart from 08:00:00, none from 08:00:40 to 08:00:44 (a gap that a fill
// closes), a spike at 08:00:20 and a wobble across the track.
std::string Log() {
    std::string log;
    for (int i = 0; i < 80; ++i) {
        if (i >= 40 && i <= 44)
            continue;
        char line[160];
        const double lat = 27.0 + i * 0.005 + (i == 20 ? 0.05 : 0.0);
        const double lon = 15.0 + (i % 3) * 0.0003;
        std::snprintf(line, sizeof line,
                      "$GPGGA,080%d%02d.00,54%07.4f,N,010%07.4f,E,1,12,0.8,12.3,M,38.1,M,,\n",
                      i / 60, i % 60, lat, lon);
        log += line;
    }
    return log;
}

class Revert : public EditLog {
protected:
    void SetUp() override {
        EditLog::SetUp();
        WriteFile(m_folder / "day.nmea", Log());
        Result r = RunTool({"import", m_folder / "day.nmea", "-o", m_day, "--date", "2024-06-11"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string m_day = m_folder / "day.survey";
};

} // namespace

// A revert after a mixture of edits gives back the fresh import, block for block, in the
// reverted span; the blocks a fill added stay. It is logged and undone as any other edit.
TEST_F(Revert, AfterAMixtureOfEditsGivesBackTheImport) {
    const std::string edited = m_folder / "edited.survey";
    std::filesystem::copy_file(m_day, edited);
    ASSERT_EQ(Script(edited, "select points 08:00:05 08:00:15\napply smooth\n"
                             "select point 08:00:20\napply interpolate linear\n"
                             "select range 08:00:25 08:00:30\napply delete\n"
                             "select points 08:00:28 08:00:35\napply move 2.5 -1\n"
                             "select range 08:00:36 08:00:48\napply fill-gaps\n"
                             "select range 08:00:50 08:00:55\napply delete\n")
                  .status,
              0);
    ASSERT_EQ(RunTool({"edit", edited, "--range", "08:00:52", "08:00:53", "undelete"}).status, 0);
    const std::string beforeMove = Blocks(edited);
    ASSERT_EQ(
        RunTool({"edit", edited, "--points", "08:00:60", "08:01:10", "move", "-3", "4"}).status, 0);
    const std::string fresh = Export(m_day);
    const std::string mixture = Export(edited);
    ASSERT_NE(mixture, fresh);
    const std::string before = Blocks(edited);

    // The blocks of the edited position that differ from the import, counted from the files.
    auto positionRows = [&](const std::string& path) {
        return Query(path, "SELECT b.time, b.status, hex(b.data) FROM blocks b JOIN items i ON "
                           "b.item = i.id WHERE i.kind = 2 AND i.number = 1 ORDER BY b.time");
    };
    std::size_t differing = 0;
    {
        std::istringstream a(positionRows(m_day)), b(positionRows(edited));
        std::map<std::string, std::string> imported;
        for (std::string line; std::getline(a, line);)
            imported[line.substr(0, line.find('|'))] = line;
        for (std::string line; std::getline(b, line);) {
            auto it = imported.find(line.substr(0, line.find('|')));
            differing += it != imported.end() && it->second != line;
        }
    }
    ASSERT_GT(differing, 20u);

    Result r = Script(edited, "select range 08:00:00 08:00:30\nadd points 08:00:31 08:01:19\n"
                              "apply revert\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("applied: revert on position at range 08:00:00 08:00:30 + points "
                         "08:00:31 08:01:19; changed "),
              std::string::npos)
        << r.out;
    // The import again; the five blocks the fill added are gone, from the recorded item too.
    EXPECT_EQ(Export(edited), fresh);
    EXPECT_EQ(Query(edited, "SELECT count(*) FROM blocks WHERE status & 32"), "0\n");
    EXPECT_EQ(Query(edited, "SELECT edit, selection, blocks, state FROM edit_log ORDER BY id DESC "
                            "LIMIT 1"),
              "revert|range 08:00:00 08:00:30 + points 08:00:31 08:01:19|" +
                  std::to_string(differing + 5 + 5) + "|0\n");
    const std::string after = Blocks(edited);

    // Undone in the session and after reopening, redone after reopening: bit for bit.
    const std::string other = m_folder / "other.survey";
    std::filesystem::copy_file(edited, other);
    ASSERT_EQ(Script(edited, "undo\n").status, 0);
    EXPECT_EQ(Blocks(edited), before);
    ASSERT_EQ(RunTool({"undo", other}).status, 0);
    EXPECT_EQ(Blocks(other), before);
    ASSERT_EQ(RunTool({"redo", other}).status, 0);
    EXPECT_EQ(Blocks(other), after);
    // Under it, the edits before it still undo in order, the last one first.
    ASSERT_EQ(RunTool({"undo", other}).status, 0);
    ASSERT_EQ(RunTool({"undo", other}).status, 0);
    EXPECT_EQ(Blocks(other), beforeMove);
}

// The deleted marks go back as the import set them (a CSV's deleted column); a recorded item is
// not reverted, nor an item without a recorded one.
TEST_F(Revert, PutsBackTheDeletedMarksAsImported) {
    std::string csv = "time,x,y,position_deleted\n";
    for (int i = 0; i < 10; ++i)
        csv +=
            At(i) + "," + std::to_string(500 + i) + ",700," + (i == 3 || i == 7 ? "1" : "0") + "\n";
    WriteFile(m_folder / "marks.csv", csv);
    const std::string file = m_folder / "marks.survey";
    ASSERT_EQ(RunTool({"import", m_folder / "marks.csv", "-o", file}).status, 0);
    // The recorded blocks keep the marks of the import in their own bit.
    EXPECT_EQ(Query(file, "SELECT b.time - 1000000000, b.status FROM blocks b JOIN items i ON "
                          "b.item = i.id WHERE i.kind = 1 AND b.status != 0 ORDER BY b.time"),
              "3.0|16384\n7.0|16384\n");
    const std::string fresh = Export(file);
    ASSERT_EQ(RunTool({"edit", file, "--time", At(3), "undelete"}).status, 0);
    ASSERT_EQ(RunTool({"edit", file, "--time", At(5), "delete"}).status, 0);
    ASSERT_EQ(RunTool({"edit", file, "--range", At(2), At(8), "move", "1", "1"}).status, 0);
    // Blocks 2 to 8 were moved, 3 and 5 also marked otherwise: seven go back. A dry run says so
    // and leaves the file as it was.
    const std::string edited = Blocks(file);
    Result dry = RunTool({"edit", file, "--dry-run", "--range", At(0), At(9), "revert"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("would change 7 blocks of 'position'"), std::string::npos) << dry.out;
    EXPECT_EQ(Blocks(file), edited);
    EXPECT_EQ(Query(file, "SELECT count(*) FROM edit_log WHERE edit = 'revert'"), "0\n");
    Result revert = RunTool({"edit", file, "--range", At(0), At(9), "revert"});
    ASSERT_EQ(revert.status, 0) << revert.err;
    EXPECT_NE(revert.out.find("changed 7 blocks of 'position'"), std::string::npos) << revert.out;
    EXPECT_EQ(Export(file), fresh);

    // In one session a revert stands on the history between the library's edits.
    const std::string session = m_folder / "session.survey";
    const std::string cli = m_folder / "cli.survey";
    std::filesystem::copy_file(file, session);
    std::filesystem::copy_file(file, cli);
    const std::string start = Blocks(file);
    ASSERT_EQ(Script(session, "select range " + At(2) + " " + At(6) + "\napply move 1 2\n" +
                                  "select range " + At(4) + " " + At(8) + "\napply revert\n" +
                                  "apply delete\nundo\nundo\nundo\n")
                  .status,
              0);
    EXPECT_EQ(Blocks(session), start);
    ASSERT_EQ(Script(session, "redo\nredo\n").status, 0);
    ASSERT_EQ(RunTool({"edit", cli, "--range", At(2), At(6), "move", "1", "2"}).status, 0);
    ASSERT_EQ(RunTool({"edit", cli, "--range", At(4), At(8), "revert"}).status, 0);
    EXPECT_EQ(Blocks(session), Blocks(cli));
    ASSERT_EQ(RunTool({"redo", session}).status, 0);
    ASSERT_EQ(RunTool({"edit", cli, "--range", At(4), At(8), "delete"}).status, 0);
    EXPECT_EQ(Blocks(session), Blocks(cli));

    Result recorded =
        RunTool({"edit", file, "--recorded-ok", "--item", "device:1", "--time", At(3), "revert"});
    EXPECT_EQ(recorded.status, 1);
    EXPECT_NE(recorded.err.find("has no recorded values to revert to"), std::string::npos)
        << recorded.err;
}

// Replay takes the logged edits (undos, redos and reverts among them) to a fresh import of the
// same log, with the same result; what the other file cannot take is told and left out.
TEST_F(Revert, ReplayOntoAFreshImportGivesTheOriginalFile) {
    const std::string original = m_folder / "original.survey";
    std::filesystem::copy_file(m_day, original);
    ASSERT_EQ(Script(original, "find spikes 6\napply delete\nclear\n"
                               "select points 08:00:05 08:00:15\napply smooth\n"
                               "select point +20\napply interpolate cubic\n"
                               "select range 08:00:25 08:00:30\napply delete\nundo\nredo\n"
                               "select points 08:00:28 08:00:35\napply move 2.5 -1\n"
                               "select range 08:00:36 08:00:48\napply fill-gaps\nundo\nredo\n"
                               "select area 0 0 1e9 1e9\napply move 0 1\n"
                               "select range 08:00:50 08:00:55\napply delete\nundo\n")
                  .status,
              0);
    ASSERT_EQ(RunTool({"edit", original, "--points", "08:00:29", "08:00:31", "revert"}).status, 0);
    ASSERT_EQ(RunTool({"undo", original}).status, 0);
    ASSERT_EQ(RunTool({"edit", original, "--points", "08:01:00", "08:01:05", "revert"}).status, 0);

    const std::string fresh = m_folder / "fresh.survey";
    ASSERT_EQ(
        RunTool({"import", m_folder / "day.nmea", "-o", fresh, "--date", "2024-06-11"}).status, 0);
    Result r = RunTool({"replay", original, "--to", fresh});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.out, "replayed 16 of 16 entries of " + original + " on " + fresh + "\n");
    EXPECT_EQ(Export(fresh), Export(original));
    EXPECT_EQ(Blocks(fresh), Blocks(original));
    // The history came along: the undone delete is redone in both.
    ASSERT_EQ(RunTool({"redo", original}).status, 1);
    ASSERT_EQ(RunTool({"undo", original}).status, 0);
    ASSERT_EQ(RunTool({"undo", fresh}).status, 0);
    EXPECT_EQ(Blocks(fresh), Blocks(original));

    // A file without the item: its edit, and the undo of it, are told and left out.
    const std::string other = Copy("other.survey");
    ASSERT_EQ(Script(other, "item depth\nselect range +0 +3\napply move 1\n"
                            "item position\nselect range +0 +2\napply delete\n"
                            "item depth\nselect range +0 +3\napply delete\n")
                  .status,
              0);
    ASSERT_EQ(RunTool({"undo", other}).status, 0);
    // The same track without the depth.
    std::string track;
    {
        std::istringstream in(Track());
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> cells = {""};
            for (char c : line)
                if (c == ',')
                    cells.push_back("");
                else
                    cells.back() += c;
            track += cells[0] + "," + cells[1] + "," + cells[2] + "\n";
        }
    }
    WriteFile(m_folder / "track-only.csv", track);
    const std::string target = m_folder / "target.survey";
    ASSERT_EQ(RunTool({"import", m_folder / "track-only.csv", "-o", target}).status, 0);
    Result partial = RunTool({"replay", other, "--to", target});
    EXPECT_EQ(partial.status, 1);
    EXPECT_NE(partial.out.find("replayed 1 of 4 entries"), std::string::npos) << partial.out;
    EXPECT_NE(partial.out.find("not replayed: #1 edit (move 1 on depth at range +0 +3): "),
              std::string::npos)
        << partial.out;
    EXPECT_NE(partial.out.find("not replayed: #4 undo (delete on depth at range +0 +3): its "
                               "edit #3 was not replayed"),
              std::string::npos)
        << partial.out;
    EXPECT_NE(partial.err.find("3 of 4 entries could not be replayed"), std::string::npos)
        << partial.err;
    EXPECT_EQ(Query(target, "SELECT count(*) FROM blocks WHERE status & 128"), "3\n");
    EXPECT_EQ(RunTool({"replay", target, "--to", target}).status, 2);
}
