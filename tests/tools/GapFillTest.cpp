#include "ToolTestSupport.h"

#include "host/CDataBlock.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"

#include <cmath>
#include <map>

// fill-gaps through the tool, on small tables: every exported value is compared with the
// straight line in time between the kept blocks around each gap, at the sampling interval (one
// second in every table here), and undo and redo give the exports before and after byte for
// byte.

using tooltest::ReadFile;
using tooltest::Result;
using tooltest::RunTool;
using tooltest::WriteFile;

namespace {

constexpr double T0 = 1700000000.0;

// One block of a table: a time (seconds after T0), a value (X for a position; Y is derived) and
// a deleted mark.
struct Row {
    double t;
    double v;
    bool deleted = false;
};

// Y of a position, a different line from X so that the two are checked apart.
double YOf(double x, double t) {
    return 5000.0 - 0.5 * x + 0.25 * t;
}

// A row of an export: the time and the cells after it.
struct Exported {
    double t;
    std::vector<std::string> cells;
};

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    for (char c : line) {
        if (c == ',') {
            cells.push_back(cell);
            cell.clear();
        } else if (c != '\r') {
            cell += c;
        }
    }
    cells.push_back(cell);
    return cells;
}

// The header and rows of an export written with --time seconds.
std::vector<Exported> ParseExport(const std::string& text, std::string& header) {
    std::vector<Exported> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.compare(0, 5, "time,") == 0) {
            header = line;
            continue;
        }
        std::vector<std::string> cells = Split(line);
        Exported row{std::stod(cells[0]), {cells.begin() + 1, cells.end()}};
        rows.push_back(row);
    }
    return rows;
}

std::string TableOf(const std::vector<Row>& rows, bool position) {
    std::string text = position ? "time,x,y,deleted\n" : "time,depth,depth_deleted\n";
    char line[160];
    for (const Row& r : rows) {
        if (position)
            std::snprintf(line, sizeof line, "%.3f,%.3f,%.3f,%d\n", T0 + r.t, r.v, YOf(r.v, r.t),
                          r.deleted ? 1 : 0);
        else
            std::snprintf(line, sizeof line, "%.3f,%.6f,%d\n", T0 + r.t, r.v, r.deleted ? 1 : 0);
        text += line;
    }
    return text;
}

// Blocks every second from `from` to `to`, their value `f(t)`.
template <typename F> void AddRun(std::vector<Row>& rows, int from, int to, F f) {
    for (int t = from; t <= to; ++t)
        rows.push_back({static_cast<double>(t), f(static_cast<double>(t))});
}

// What the fill promises: in each interval between two consecutive blocks of the span longer
// than 1.5 usual intervals (1 s here), where both blocks are kept, the gap is at most `maxGap`
// long (0: any), two kept blocks lie before it and one after it: new blocks every second after
// the first block, as many as the gap holds whole seconds less the one that closes it, on the
// straight line in time between the two blocks.
std::map<double, double> Expected(const std::vector<Row>& rows, double first, double last,
                                  double maxGap) {
    std::map<double, double> added;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const Row& a = rows[i];
        const Row& b = rows[i + 1];
        if (a.t < first || b.t > last || b.t - a.t <= 1.5 || a.deleted || b.deleted)
            continue;
        if (maxGap > 0.0 && b.t - a.t > maxGap)
            continue;
        int before = 0;
        for (std::size_t k = 0; k < i; ++k)
            before += rows[k].deleted ? 0 : 1;
        bool after = false;
        for (std::size_t k = i + 2; k < rows.size(); ++k)
            after = after || !rows[k].deleted;
        if (before < 2 || !after)
            continue;
        const int count = static_cast<int>(std::floor(b.t - a.t + 0.5)) - 1;
        for (int k = 1; k <= count; ++k) {
            const double t = a.t + k;
            added[t] = a.v + (b.v - a.v) * (t - a.t) / (b.t - a.t);
        }
    }
    return added;
}

struct Case {
    const char* name;
    bool position;
    std::vector<Row> rows;
    double first, last; // the range given
    std::string maxGap; // as given to fill-gaps; empty for none
    double maxSeconds;
    std::size_t open; // gaps listed as left open
};

std::vector<Row> Runs(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<Row> rows;
    for (const auto& r : runs)
        AddRun(rows, r.first, r.second, [](double t) {
            // Piecewise, so that no gap's line is the table's own formula.
            return t < 12.0 ? 1000.0 + 2.0 * t : 1040.0 - 1.5 * (t - 12.0) + 0.1 * t * t;
        });
    return rows;
}

std::vector<Row> WithDeleted(std::vector<Row> rows, std::initializer_list<double> times) {
    for (Row& r : rows)
        for (double t : times)
            if (r.t == t)
                r.deleted = true;
    return rows;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (bool position : {true, false}) {
        cases.push_back({"one gap", position, Runs({{0, 9}, {15, 24}}), 0, 24, "", 0, 0});
        cases.push_back({"several gaps", position, Runs({{0, 9}, {13, 20}, {26, 35}, {38, 45}}), 0,
                         45, "", 0, 0});
        // A single block between two gaps: the second gap follows a filled one.
        cases.push_back({"gap right after a filled one", position,
                         Runs({{0, 9}, {12, 12}, {16, 16}, {19, 28}}), 0, 28, "", 0, 0});
        cases.push_back({"gaps longer than the longest to fill", position,
                         Runs({{0, 9}, {12, 20}, {40, 50}, {53, 60}}), 0, 60, "10s", 10, 1});
        // A deleted block inside a gap: the intervals beside it stay open and the block stays
        // as it is; a deleted block before the gap is no block the gap touches.
        cases.push_back({"deleted block inside a gap", position,
                         WithDeleted(Runs({{0, 9}, {13, 13}, {17, 30}}), {13, 4}), 0, 30, "", 0,
                         2});
        // The first interval has not two kept blocks before it, the last no block after it.
        cases.push_back({"gaps at the ends", position, Runs({{0, 0}, {3, 10}, {14, 20}, {24, 24}}),
                         0, 24, "", 0, 2});
        // The range ends inside the data: the gap after its end is not its own.
        cases.push_back(
            {"part of the data", position, Runs({{0, 9}, {13, 20}, {26, 35}}), 0, 20, "", 0, 0});
    }
    return cases;
}

struct Exports {
    std::string before, after, undone, redone, out;
};

// Imports the table, then a session: the fill, its undo and its redo, exporting after each.
Exports RunFill(const tooltest::TempFolder& folder, const Case& c) {
    const std::string table = folder / "table.csv";
    const std::string file = folder / "fill.survey";
    std::filesystem::remove(file);
    WriteFile(table, TableOf(c.rows, c.position));
    Result i = RunTool({"import", "--format", "csv", table, "-o", file});
    EXPECT_EQ(i.status, 0) << i.err;
    auto name = [&](const char* n) { return folder / (std::string(n) + ".csv"); };
    const std::string item = c.position ? "position" : "depth";
    char range[96];
    std::snprintf(range, sizeof range, "select range %.3f %.3f\n", T0 + c.first, T0 + c.last);
    // A fill that fills nothing is not on the history: there is nothing to undo.
    const bool fills = !Expected(c.rows, c.first, c.last, c.maxSeconds).empty();
    std::string script = "item " + item + "\nexport " + name("before") + " --force\n" + range +
                         "apply fill-gaps" + (c.maxGap.empty() ? "" : " " + c.maxGap) + "\n" +
                         "export " + name("after") + " --force\n";
    if (fills)
        script += "undo\nexport " + name("undone") + " --force\nredo\nexport " + name("redone") +
                  " --force\n";
    WriteFile(folder / "script", script);
    Result r = RunTool({"run", file, folder / "script"});
    EXPECT_EQ(r.status, 0) << r.err;
    Exports e;
    e.out = r.out;
    // The exports of the shell write ISO times; the checks read seconds from a second export.
    e.before = ReadFile(name("before"));
    e.after = ReadFile(name("after"));
    e.undone = fills ? ReadFile(name("undone")) : e.before;
    e.redone = fills ? ReadFile(name("redone")) : e.after;
    if (!fills) {
        EXPECT_TRUE(e.after == e.before) << "a fill that fills nothing changed the export";
    }
    return e;
}

std::string ExportSeconds(const std::string& file) {
    Result x = RunTool({"export", file, "--time", "seconds"});
    EXPECT_EQ(x.status, 0) << x.err;
    return x.out;
}

} // namespace

TEST(GapFill, EveryValueIsOnTheLineAndUndoRedoGiveTheExportsBack) {
    tooltest::TempFolder folder;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(std::string(c.name) + (c.position ? " (position)" : " (value)"));
        Exports e = RunFill(folder, c);
        EXPECT_TRUE(e.undone == e.before) << "undo does not give the export before";
        EXPECT_TRUE(e.redone == e.after) << "redo does not give the export after";

        std::string header;
        std::vector<Exported> rows = ParseExport(ExportSeconds(folder / "fill.survey"), header);
        const std::map<double, double> added = Expected(c.rows, c.first, c.last, c.maxSeconds);
        ASSERT_EQ(rows.size(), c.rows.size() + added.size()) << e.out;
        EXPECT_EQ(header, c.position ? (added.empty() ? "time,x,y,position_deleted"
                                                      : "time,x,y,position_deleted,position_filled")
                                     : (added.empty() ? "time,depth,depth_deleted"
                                                      : "time,depth,depth_deleted,depth_filled"));
        std::map<double, Row> kept;
        for (const Row& r : c.rows)
            kept[r.t] = r;
        std::size_t filledRows = 0;
        for (const Exported& row : rows) {
            const double t = std::round((row.t - T0) * 1000.0) / 1000.0;
            const bool isNew = added.count(t) > 0;
            ASSERT_TRUE(isNew || kept.count(t)) << "a block at +" << t << " that is no one's";
            const double v = isNew ? added.at(t) : kept.at(t).v;
            const bool deleted = !isNew && kept.at(t).deleted;
            const std::size_t marks = c.position ? 2 : 1;
            EXPECT_NEAR(std::stod(row.cells[0]), v, c.position ? 1e-3 : 1e-6) << "+" << t;
            // Y of the table is affine in X and t, so on the line in t between two blocks it is
            // the line between their Y.
            if (c.position) {
                EXPECT_NEAR(std::stod(row.cells[1]), YOf(v, t), 1e-3) << "+" << t;
            }
            EXPECT_EQ(row.cells[marks], deleted ? "1" : "0") << "+" << t;
            if (!added.empty()) {
                EXPECT_EQ(row.cells[marks + 1], isNew ? "1" : "0") << "+" << t;
                filledRows += isNew;
            }
        }
        EXPECT_EQ(filledRows, added.size());
        std::size_t open = 0;
        for (std::size_t at = e.out.find("): "); at != std::string::npos;
             at = e.out.find("): ", at + 1))
            ++open;
        EXPECT_EQ(open, c.open) << e.out;
    }
}

// What the fill says, what info counts, and the recorded item: its recorded blocks never change,
// the copies the fill adds are marked, and an undo marks them taken back.
TEST(GapFill, InfoCountsTheFilledBlocksAndTheRecordedItemKeepsItsBlocks) {
    tooltest::TempFolder folder;
    const std::string file = folder / "track.survey";
    // A deleted block beside a gap and one inside a run: neither may be written over.
    std::vector<Row> rows = WithDeleted(Runs({{0, 9}, {15, 24}, {30, 40}}), {5, 30});
    WriteFile(folder / "t.csv", TableOf(rows, true));
    ASSERT_EQ(RunTool({"import", "--format", "csv", folder / "t.csv", "-o", file}).status, 0);
    Result f = RunTool({"edit", file, "--range", "+0", "+40", "fill-gaps"});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.out.find("filled 1 gap with 5 new blocks; 1 gap left open:"), std::string::npos)
        << f.out;
    EXPECT_NE(f.out.find("the block at 2023-11-14T22:13:50.000Z after it is deleted"),
              std::string::npos)
        << f.out;
    Result info = RunTool({"info", file});
    EXPECT_NE(info.out.find("blocks: 36, deleted: 2, added by gap fills: 5"), std::string::npos)
        << info.out;
    EXPECT_NE(
        info.out.find("'position as recorded': 36 blocks (31 recorded, 5 added by gap fills)"),
        std::string::npos)
        << info.out;

    {
        tavproc::SurveyStore store;
        std::string error;
        ASSERT_TRUE(store.Open(file, error)) << error;
        const CDataId device = tooltest::FindItem(*store.Access(), "device:1");
        std::size_t recorded = 0, copies = 0;
        store.Access()->ForEachBlock(device, [&](const CDataBlock& b) {
            const double t = std::round(b.m_time - T0);
            if (b.GetStatus() & tavproc::SurveyLayout::STATUS_FILLED) {
                EXPECT_TRUE(t > 9.0 && t < 15.0) << t;
                ++copies;
                return true;
            }
            // As imported: the table's x and y, and in the status only the import's deleted
            // marks, kept for a revert in a bit of their own (the deleted marks are the edited
            // item's).
            ++recorded;
            double x = 0.0, y = 0.0;
            unsigned short s = 0;
            b.GetDataAsDouble(0, x, s, 1, false);
            b.GetDataAsDouble(1, y, s, 1, false);
            for (const Row& r : rows)
                if (r.t == t) {
                    EXPECT_EQ(b.GetStatus(),
                              r.deleted ? tavproc::SurveyLayout::IMPORTED_DELETED : 0)
                        << t;
                    EXPECT_NEAR(x, r.v, 1e-9) << t;
                    EXPECT_NEAR(y, YOf(r.v, r.t), 1e-3) << t;
                }
            return true;
        });
        EXPECT_EQ(recorded, rows.size());
        EXPECT_EQ(copies, 5u);
    }

    WriteFile(folder / "again", "select range +0 +40\napply fill-gaps\n");
    // The fill above is already in the file; a second one finds no gap it may fill.
    Result again = RunTool({"run", file, folder / "again"});
    EXPECT_NE(again.out.find("changed nothing (nothing to undo)"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("no gap filled; 1 gap left open:"), std::string::npos) << again.out;
}

TEST(GapFill, AnUndoneFillIsCountedAsTakenBack) {
    tooltest::TempFolder folder;
    const std::string file = folder / "track.survey";
    WriteFile(folder / "t.csv", TableOf(Runs({{0, 9}, {15, 24}}), true));
    ASSERT_EQ(RunTool({"import", "--format", "csv", folder / "t.csv", "-o", file}).status, 0);
    WriteFile(folder / "s", "select range +0 +24\napply fill-gaps\nundo\ninfo\nredo\ninfo\n");
    Result r = RunTool({"run", file, folder / "s"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t undone = r.out.find("undone:");
    const std::size_t redone = r.out.find("redone:");
    ASSERT_NE(undone, std::string::npos);
    ASSERT_NE(redone, std::string::npos);
    const std::string afterUndo = r.out.substr(undone, redone - undone);
    EXPECT_NE(afterUndo.find("blocks: 20, deleted: 0\n"), std::string::npos) << afterUndo;
    EXPECT_NE(afterUndo.find("25 blocks (20 recorded, 5 added by gap fills, 5 of them taken back "
                             "by undo)"),
              std::string::npos)
        << afterUndo;
    const std::string afterRedo = r.out.substr(redone);
    EXPECT_NE(afterRedo.find("blocks: 25, deleted: 0, added by gap fills: 5"), std::string::npos)
        << afterRedo;
    EXPECT_NE(afterRedo.find("25 blocks (20 recorded, 5 added by gap fills)\n"), std::string::npos)
        << afterRedo;
}

// The export of a filled file read back keeps the fill marks in both items.
TEST(GapFill, TheCsvRoundTripKeepsTheFillMarks) {
    tooltest::TempFolder folder;
    for (bool position : {true, false}) {
        const std::string file = folder / "a.survey";
        const std::string back = folder / "b.survey";
        std::filesystem::remove(file);
        std::filesystem::remove(back);
        WriteFile(folder / "t.csv", TableOf(WithDeleted(Runs({{0, 9}, {15, 24}}), {3}), position));
        ASSERT_EQ(RunTool({"import", "--format", "csv", folder / "t.csv", "-o", file}).status, 0);
        std::vector<std::string> edit = {"edit", file, "--range", "+0", "+24", "fill-gaps"};
        if (!position)
            edit.insert(edit.begin() + 2, {"--item", "depth"});
        ASSERT_EQ(RunTool(edit).status, 0);
        const std::string first = ExportSeconds(file);
        WriteFile(folder / "e.csv", first);
        Result i = RunTool({"import", "--format", "csv", folder / "e.csv", "-o", back});
        ASSERT_EQ(i.status, 0) << i.err;
        const std::string second = ExportSeconds(back);
        // Everything but the first comment line, which names the file.
        EXPECT_EQ(first.substr(first.find('\n')), second.substr(second.find('\n')));
        Result info = RunTool({"info", back});
        EXPECT_NE(info.out.find("deleted: 1, added by gap fills: 5"), std::string::npos)
            << info.out;
        EXPECT_NE(info.out.find("25 blocks (20 recorded, 5 added by gap fills)"), std::string::npos)
            << info.out;
    }
}

TEST(GapFill, TheLongestGapIsTakenFromTheCommandLineAndTheShell) {
    tooltest::TempFolder folder;
    const std::string file = folder / "track.survey";
    WriteFile(folder / "t.csv", TableOf(Runs({{0, 9}, {15, 24}, {29, 40}}), true));
    ASSERT_EQ(RunTool({"import", "--format", "csv", folder / "t.csv", "-o", file}).status, 0);
    struct Line {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    const Line lines[] = {
        {{"--max-gap", "1min", "fill-gaps", "max", "3"}, 1, "more than the 3 one fill may add"},
        {{"--max-gap", "5.5", "fill-gaps"}, 0, "filled 1 gap with 4 new blocks; 1 gap left open"},
        {{"--max-gap", "1min", "fill-gaps"}, 0, "filled 1 gap with 5 new blocks"},
        {{"fill-gaps", "2h"}, 0, "no gap filled"},
        {{"--max-gap", "0", "fill-gaps"}, 2, "'0' is not a duration"},
        {{"--max-gap", "5", "delete"}, 2, "--max-gap goes with fill-gaps"},
        {{"fill-gaps", "5", "6"}, 2, "'fill-gaps' takes MAX"},
    };
    for (const Line& l : lines) {
        std::vector<std::string> args = {"edit", file, "--range", "+0", "+40"};
        args.insert(args.end(), l.args.begin(), l.args.end());
        Result r = RunTool(args);
        EXPECT_EQ(r.status, l.status) << l.said << ": " << r.err;
        EXPECT_NE((r.out + r.err).find(l.said), std::string::npos) << r.out << r.err;
    }
    WriteFile(folder / "s", "select range +0 +40\napply fill-gaps 3min\n");
    Result r = RunTool({"run", file, folder / "s"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("applied: fill-gaps 3min on position"), std::string::npos) << r.out;
}

// The undo of a fill takes out only the blocks the fill added: the edits before it stay.
TEST(GapFill, UndoOfAFillKeepsTheEditsBeforeIt) {
    tooltest::TempFolder folder;
    const std::string file = folder / "track.survey";
    WriteFile(folder / "t.csv", TableOf(Runs({{0, 9}, {15, 24}}), true));
    ASSERT_EQ(RunTool({"import", "--format", "csv", folder / "t.csv", "-o", file}).status, 0);
    WriteFile(folder / "s", "select point +3\napply delete\nselect range +16 +18\napply move 1 2\n"
                            "export " +
                                folder / "a.csv" +
                                "\nselect range +0 +24\napply fill-gaps\nundo\nexport " +
                                folder / "b.csv" + "\n");
    Result r = RunTool({"run", file, folder / "s"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("filled 1 gap with 5 new blocks"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFile(folder / "a.csv") == ReadFile(folder / "b.csv"));
    EXPECT_NE(ReadFile(folder / "b.csv").find(",1\n"), std::string::npos); // the delete stays
}

// The usual interval that tells a gap is the median of the intervals between the item's kept
// blocks: neither the shortest nor the most frequent one. The fill of each gap steps at the
// interval between the two kept blocks before the block that opens it, as many steps as the gap
// holds, rounded, less the one that closes it, on the straight line between the blocks around
// it.
TEST(GapFill, TheUsualIntervalIsTheMedianOfTheKeptIntervals) {
    tooltest::TempFolder folder;
    struct MedianCase {
        const char* name;
        std::vector<double> times; // seconds after T0, written to the millisecond
        double gapStart;           // the one gap expected to be filled, from this block
    };
    // 12 intervals of 1 s, 8 of 2 s, 4 of 3 s and one of 5 s: the median is 2 s, so the 2 s and
    // 3 s intervals are no gaps (the most frequent, 1 s, would make them all gaps); the 5 s one
    // is, filled at the 3 s before it (33 to 36).
    std::vector<double> few;
    for (int t = 0; t <= 11; ++t)
        few.push_back(t);
    for (int t = 13; t <= 27; t += 2)
        few.push_back(t);
    for (int t = 30; t <= 39; t += 3)
        few.push_back(t);
    few.push_back(44);
    few.push_back(45);
    // Two intervals in five of 1 s, the others of 2 s, each with a jitter of up to 49 ms: more
    // distinct intervals than the fill counts by value. The median is about 2 s, so no interval
    // but the one of 10 s is a gap.
    std::vector<double> jittered = {0.0};
    for (int i = 0; i < 120; ++i)
        jittered.push_back(jittered.back() +
                           (i == 60     ? 10.0
                            : i % 5 < 2 ? 1.0
                                        : 2.0) +
                           0.001 * ((i * 37) % 50));
    const double jitteredGap = jittered[60];
    const MedianCase cases[] = {
        {"a few distinct intervals", few, 39.0},
        {"many distinct intervals", jittered, jitteredGap},
    };
    auto xOf = [](double t) { return 1000.0 + 2.0 * t + 0.01 * t * t; };
    for (const MedianCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder / "median.survey";
        std::filesystem::remove(file);
        std::vector<Row> rows;
        for (double t : c.times)
            rows.push_back({t, xOf(t)});
        const std::string table = TableOf(rows, true);
        WriteFile(folder / "m.csv", table);
        ASSERT_EQ(RunTool({"import", "--format", "csv", folder / "m.csv", "-o", file}).status, 0);
        // The times and positions as the file holds them: read back from the text written.
        std::vector<double> at, x;
        {
            std::string header;
            for (const Exported& e : ParseExport(table, header)) {
                at.push_back(e.t);
                x.push_back(std::stod(e.cells[0]));
            }
        }
        std::size_t a = 0;
        while (std::fabs(at[a] - (T0 + c.gapStart)) > 1e-6)
            ++a;
        const double step = at[a - 1] - at[a - 2];
        const double gap = at[a + 1] - at[a];
        const int count = static_cast<int>(std::floor(gap / step + 0.5)) - 1;
        ASSERT_GE(count, 1);

        char from[32], to[32];
        std::snprintf(from, sizeof from, "%.3f", at.front());
        std::snprintf(to, sizeof to, "%.3f", at.back());
        Result r = RunTool({"edit", file, "--range", from, to, "fill-gaps"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("filled 1 gap with " + std::to_string(count) +
                             (count == 1 ? " new block" : " new blocks")),
                  std::string::npos)
            << r.out;
        std::string header;
        std::vector<Exported> out = ParseExport(ExportSeconds(file), header);
        ASSERT_EQ(out.size(), rows.size() + static_cast<std::size_t>(count));
        for (int k = 1; k <= count; ++k) {
            const Exported& e = out[a + static_cast<std::size_t>(k)];
            const double t = at[a] + k * step;
            EXPECT_NEAR(e.t, t, 1e-3) << k;
            EXPECT_NEAR(std::stod(e.cells[0]), x[a] + (x[a + 1] - x[a]) * (t - at[a]) / gap, 1e-3)
                << k;
            EXPECT_EQ(e.cells.back(), "1") << k; // the fill mark
        }
    }
}
