// Every edit through the tool on what the selections pick: a table of selections (every kind,
// lists, overlaps, the ends of the data, deleted blocks inside and beside) crossed with the
// edits, on a position and on a value item. Each exported value is compared with what the
// manual (docs/tavproc.md, "What an edit changes") says, computed here from its words; the undo
// gives back the export before the edit byte for byte and the redo the one after it.
#include "ToolTestSupport.h"

#include "toolkit/common/TimeText.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

using tooltest::ReadFile;
using tooltest::Result;
using tooltest::RunTool;
using tooltest::WriteFile;

namespace {

const double T0 = 1000000000.0;

// The fixture: a position and a depth a second apart from +0 to +39, with no block from +20 to
// +23 (a dropout), a spike thrown 8 m north at +15, deleted positions at +8 and +30, deleted
// depths at +12 and +33.
bool HasBlock(int i) {
    return i < 20 || i > 23;
}
double X(int i) {
    return std::round((574000.0 + 2.5 * i + 0.3 * std::sin(1.3 * i)) * 1000.0) / 1000.0;
}
double Y(int i) {
    return std::round((5185000.0 + 1.5 * i + 0.2 * std::cos(0.7 * i) + (i == 15 ? 8.0 : 0.0)) *
                      1000.0) /
           1000.0;
}

std::string Fixed(double v, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

std::string FixtureCsv() {
    std::string csv = "time,x,y,position_deleted,depth,depth_deleted\n";
    for (int i = 0; i < 40; ++i)
        if (HasBlock(i))
            csv += Fixed(T0 + i, 0) + "," + Fixed(X(i), 3) + "," + Fixed(Y(i), 3) + "," +
                   (i == 8 || i == 30 ? "1" : "0") + "," +
                   Fixed(12.0 + 0.1 * i + 0.05 * std::sin(2.1 * i), 4) + "," +
                   (i == 12 || i == 33 ? "1" : "0") + "\n";
    return csv;
}

// An area around the track from block `first` to block `last` (the spike at +15 lies north of
// it).
std::string Area(int first, int last) {
    return "area " + Fixed((X(first - 1) + X(first)) / 2, 3) + " " + Fixed(Y(first) - 1.0, 3) +
           " " + Fixed((X(last) + X(last + 1)) / 2, 3) + " " + Fixed(Y(last) + 1.0, 3);
}

// An export: its header and rows, the cells as written.
struct Csv {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    static Csv Parse(const std::string& text) {
        Csv csv;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            if (line.empty() || line[0] == '#')
                continue;
            std::vector<std::string> cells;
            std::size_t from = 0;
            for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos;
                 from = comma + 1)
                cells.push_back(line.substr(from, comma - from));
            cells.push_back(line.substr(from));
            if (csv.header.empty())
                csv.header = cells;
            else
                csv.rows.push_back(cells);
        }
        return csv;
    }
    std::size_t Column(const std::string& name) const {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == name)
                return i;
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
};

// One block of an item as the export shows it: x and y of a position, or the value in v[0].
struct Block {
    double t = 0.0;
    std::array<double, 2> v{};
    bool deleted = false;
    std::array<std::string, 2> text; // the cells as exported
};

struct Item {
    bool position = true;
    std::vector<Block> blocks;

    std::size_t Dims() const { return position ? 2 : 1; }

    static Item Read(const Csv& csv, bool position) {
        Item item;
        item.position = position;
        const std::size_t time = csv.Column("time");
        const std::size_t first = csv.Column(position ? "x" : "depth");
        const std::size_t second = position ? csv.Column("y") : first;
        const std::size_t deleted = csv.Column(position ? "position_deleted" : "depth_deleted");
        for (const std::vector<std::string>& row : csv.rows) {
            if (row.size() != csv.header.size() || row[first].empty())
                continue;
            Block b;
            EXPECT_TRUE(tavproc::TimeText::ParseTime(row[time], b.t)) << row[time];
            b.v = {std::stod(row[first]), std::stod(row[second])};
            b.text = {row[first], row[second]};
            b.deleted = row[deleted] == "1";
            item.blocks.push_back(b);
        }
        return item;
    }
};

double Time(const std::string& word) {
    EXPECT_EQ(word[0], '+') << word;
    return T0 + std::stod(word.substr(1));
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t from = 0;
    for (std::size_t space; (space = text.find(' ', from)) != std::string::npos; from = space + 1)
        words.push_back(text.substr(from, space - from));
    words.push_back(text.substr(from));
    return words;
}

// What a selection picks, by the manual's table: the block at T, else the first after it; every
// block from T1 to T2; every point inside the rectangle; deleted blocks included.
std::set<std::size_t> Pick(const Item& item, const std::string& selection) {
    std::vector<std::string> w = Words(selection);
    std::set<std::size_t> picked;
    const std::vector<Block>& b = item.blocks;
    if (w[0] == "time" || w[0] == "point") {
        for (std::size_t i = 0; i < b.size(); ++i)
            if (b[i].t >= Time(w[1])) {
                picked.insert(i);
                break;
            }
    } else if (w[0] == "range" || w[0] == "points") {
        for (std::size_t i = 0; i < b.size(); ++i)
            if (b[i].t >= Time(w[1]) && b[i].t <= Time(w[2]))
                picked.insert(i);
    } else {
        const double x1 = std::stod(w[1]), y1 = std::stod(w[2]);
        const double x2 = std::stod(w[3]), y2 = std::stod(w[4]);
        for (std::size_t i = 0; i < b.size(); ++i)
            if (b[i].v[0] >= x1 && b[i].v[0] <= x2 && b[i].v[1] >= y1 && b[i].v[1] <= y2)
                picked.insert(i);
    }
    return picked;
}

// The cubic through four points (s, value), read at s (Lagrange's form).
double Cubic(const std::array<double, 4>& s, const std::array<double, 4>& v, double at) {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        double term = v[i];
        for (int j = 0; j < 4; ++j)
            if (j != i)
                term *= (at - s[j]) / (s[i] - s[j]);
        sum += term;
    }
    return sum;
}

// The manual's "What an edit changes", block by block. `after` starts as a copy of `before`.
struct Expected {
    Item after;
    bool changed = false;
};

Expected Apply(const Item& before, const std::set<std::size_t>& picked, const std::string& edit,
               bool single) {
    Expected e{before, false};
    const std::vector<Block>& b = before.blocks;
    std::vector<Block>& out = e.after.blocks;
    const std::size_t n = b.size();
    auto kept = [&](std::size_t i) { return !b[i].deleted; };
    auto isPicked = [&](std::size_t i) { return picked.count(i) != 0; };
    std::vector<std::string> w = Words(edit);

    if (w[0] == "delete" || w[0] == "undelete")
        for (std::size_t i : picked)
            out[i].deleted = w[0] == "delete";
    if (w[0] == "move")
        for (std::size_t i : picked)
            for (std::size_t d = 0; d + 1 < w.size(); ++d)
                out[i].v[d] += std::stod(w[d + 1]);

    if (w[0] == "interpolate") {
        // Replaced by the straight line in time between the nearest kept blocks before and after
        // it that are not picked; cubic: through those two and the kept block beyond each.
        for (std::size_t i : picked) {
            std::optional<std::size_t> b0, a0, b1, a1;
            for (std::size_t j = i; j-- > 0;)
                if (kept(j) && !isPicked(j)) {
                    b0 = j;
                    break;
                }
            for (std::size_t j = i + 1; j < n; ++j)
                if (kept(j) && !isPicked(j)) {
                    a0 = j;
                    break;
                }
            if (!b0 || !a0)
                continue;
            for (std::size_t j = *b0; j-- > 0;)
                if (kept(j)) {
                    b1 = j;
                    break;
                }
            for (std::size_t j = *a0 + 1; j < n; ++j)
                if (kept(j)) {
                    a1 = j;
                    break;
                }
            const Block &B0 = b[*b0], &A0 = b[*a0];
            const double u = (b[i].t - B0.t) / (A0.t - B0.t);
            if (w[1] == "linear" || !b1 || !a1) {
                for (std::size_t d = 0; d < before.Dims(); ++d)
                    out[i].v[d] = B0.v[d] + u * (A0.v[d] - B0.v[d]);
            } else if (!before.position) {
                out[i].v[0] = Cubic({b[*b1].t, B0.t, A0.t, b[*a1].t},
                                    {b[*b1].v[0], B0.v[0], A0.v[0], b[*a1].v[0]}, b[i].t);
            } else {
                // Along the chord from b0 to a0 at a uniform rate in time; across it the cubic in
                // time through the distances of the four neighbours from the chord.
                const double dx = A0.v[0] - B0.v[0], dy = A0.v[1] - B0.v[1];
                const double len = std::hypot(dx, dy);
                const double nx = -dy / len, ny = dx / len;
                auto across = [&](const Block& q) {
                    return (q.v[0] - B0.v[0]) * nx + (q.v[1] - B0.v[1]) * ny;
                };
                const double d = Cubic({b[*b1].t, B0.t, A0.t, b[*a1].t},
                                       {across(b[*b1]), 0.0, 0.0, across(b[*a1])}, b[i].t);
                out[i].v[0] = B0.v[0] + u * dx + d * nx;
                out[i].v[1] = B0.v[1] + u * dy + d * ny;
            }
        }
    }

    if (w[0] == "smooth") {
        // The mean of itself and the two kept blocks before and after it, picked or not, as
        // they were before the edit; without two on each side it keeps its value; deleted
        // blocks are neither changed nor counted.
        std::vector<std::size_t> k;
        for (std::size_t i = 0; i < n; ++i)
            if (kept(i))
                k.push_back(i);
        for (std::size_t p = 2; p + 2 < k.size(); ++p)
            if (isPicked(k[p]))
                for (std::size_t d = 0; d < before.Dims(); ++d) {
                    double sum = 0.0;
                    for (std::size_t q = p - 2; q <= p + 2; ++q)
                        sum += b[k[q]].v[d];
                    out[k[p]].v[d] = sum / 5.0;
                }
    }

    if (w[0] == "fill-gaps") {
        // Blocks in the gaps between two picked kept blocks with no block between them, at the
        // usual interval (the one between the two kept blocks before the run) on the straight
        // line across the gap; one picked block: the longer of the intervals around it.
        auto add = [&](std::size_t from, std::size_t to, double step) {
            const double gap = b[to].t - b[from].t;
            if (gap <= 1.5 * step)
                return;
            const int count = static_cast<int>(gap / step + 0.5) - 1;
            for (int c = 1; c <= count; ++c) {
                Block nb;
                nb.t = b[from].t + c * step;
                for (std::size_t d = 0; d < 2; ++d)
                    nb.v[d] = b[from].v[d] + (b[to].v[d] - b[from].v[d]) * (c * step) / gap;
                out.push_back(nb);
            }
        };
        auto keptBefore = [&](std::size_t i, int count) -> std::optional<std::size_t> {
            for (std::size_t j = i; j-- > 0;)
                if (kept(j) && --count == 0)
                    return j;
            return std::nullopt;
        };
        auto keptAfter = [&](std::size_t i) -> std::optional<std::size_t> {
            for (std::size_t j = i + 1; j < n; ++j)
                if (kept(j))
                    return j;
            return std::nullopt;
        };
        if (single && picked.size() == 1) {
            std::size_t a = *picked.begin();
            auto e0 = keptBefore(a, 1);
            auto l0 = keptAfter(a);
            if (kept(a) && e0 && l0) {
                if (b[a].t - b[*e0].t > b[*l0].t - b[a].t)
                    add(*e0, a, b[*l0].t - b[a].t);
                else
                    add(a, *l0, b[a].t - b[*e0].t);
            }
        } else {
            for (std::size_t i = 0; i + 1 < n; ++i) {
                if (!isPicked(i) || !isPicked(i + 1) || !kept(i) || !kept(i + 1))
                    continue;
                std::size_t first = i;
                while (first > 0 && isPicked(first - 1) && kept(first - 1))
                    --first;
                auto r0 = keptBefore(first, 1);
                auto r1 = keptBefore(first, 2);
                add(i, i + 1, b[*r0].t - b[*r1].t);
            }
        }
        std::sort(out.begin(), out.end(), [](const Block& l, const Block& r) { return l.t < r.t; });
    }

    e.changed = out.size() != b.size();
    for (std::size_t i = 0; i < std::min(out.size(), n) && !e.changed; ++i)
        e.changed = out[i].deleted != b[i].deleted || out[i].v != b[i].v;
    return e;
}

// Checks an exported item against the expected one: the blocks the edit leaves as they were
// show the very same cells; the others their expected values to the export's precision.
void ExpectItem(const Item& got, const Item& want, const Item& before, const std::string& what) {
    ASSERT_EQ(got.blocks.size(), want.blocks.size()) << what;
    std::map<double, const Block*> old;
    for (const Block& b : before.blocks)
        old[b.t] = &b;
    for (std::size_t i = 0; i < got.blocks.size(); ++i) {
        const Block &g = got.blocks[i], &w = want.blocks[i];
        const std::string at = what + " at +" + Fixed(w.t - T0, 0);
        ASSERT_NEAR(g.t, w.t, 1e-6) << at;
        EXPECT_EQ(g.deleted, w.deleted) << at;
        auto o = old.find(w.t);
        const bool same = o != old.end() && o->second->v == w.v;
        for (std::size_t d = 0; d < want.Dims(); ++d) {
            if (same)
                EXPECT_EQ(g.text[d], o->second->text[d]) << at;
            else
                EXPECT_NEAR(g.v[d], w.v[d], want.position ? 6e-4 : 1e-9 * std::abs(w.v[d])) << at;
        }
    }
}

struct Case {
    std::string item; // "position" or "depth"
    std::vector<std::string> selections;
    std::string edit;
};

class PickEdit : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(m_folder / "track.csv", FixtureCsv());
        Result r = RunTool({"import", m_folder / "track.csv", "-o", m_pristine});
        ASSERT_EQ(r.status, 0) << r.err;
        // The export before any edit, of the file the cases edit.
        std::filesystem::copy_file(m_pristine, m_case);
        WriteFile(m_folder / "export", "export " + m_folder / "base.csv" + "\n");
        ASSERT_EQ(RunTool({"run", m_case, m_folder / "export"}).status, 0);
    }

    // Runs the case in a script (export, edit, export, undo, export, redo, export) and through
    // `tavproc edit`, and checks both against the manual.
    void Check(const Case& c) {
        const std::string what = c.item + ": " + Join(c.selections) + " " + c.edit;
        SCOPED_TRACE(what);
        const std::string& file = m_case;
        std::filesystem::copy_file(m_pristine, file,
                                   std::filesystem::copy_options::overwrite_existing);
        const bool position = c.item == "position";
        const std::string before = ReadFile(m_folder / "base.csv");
        const Item old = Item::Read(Csv::Parse(before), position);
        std::set<std::size_t> picked;
        for (const std::string& s : c.selections)
            for (std::size_t i : Pick(old, s))
                picked.insert(i);
        ASSERT_FALSE(picked.empty());
        const Expected want = Apply(
            old, picked, c.edit, c.selections.size() == 1 && Words(c.selections[0])[0] != "area");

        std::string script =
            "export " + m_folder / "before.csv" + " --force\nitem " + c.item + "\n";
        for (std::size_t i = 0; i < c.selections.size(); ++i)
            script += (i ? "add " : "select ") + c.selections[i] + "\n";
        script += "apply " + c.edit + "\nexport " + m_folder / "after.csv" + " --force\n";
        // The undo of a fill leaves the new blocks in the edited item (docs/tavproc.md, Limits).
        const bool undoable = want.changed && c.edit != "fill-gaps";
        if (undoable)
            script += "undo\nexport " + m_folder / "undone.csv" + " --force\nredo\nexport " +
                      m_folder / "redone.csv" + " --force\n";
        WriteFile(m_folder / "script", script);
        Result r = RunTool({"run", file, m_folder / "script"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("(nothing to undo)") == std::string::npos, want.changed) << r.out;
        EXPECT_EQ(ReadFile(m_folder / "before.csv"), before);
        const std::string after = ReadFile(m_folder / "after.csv");
        ExpectItem(Item::Read(Csv::Parse(after), position), want.after, old, what);
        // The other item is not touched.
        EXPECT_EQ(Item::Read(Csv::Parse(after), !position).blocks.size(),
                  Item::Read(Csv::Parse(before), !position).blocks.size());
        if (undoable) {
            EXPECT_EQ(ReadFile(m_folder / "undone.csv"), before);
            EXPECT_EQ(ReadFile(m_folder / "redone.csv"), after);
        }

        // The command line builds the same edit.
        std::filesystem::copy_file(m_pristine, file,
                                   std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> args = {"edit", file, "--item", c.item};
        for (const std::string& s : c.selections) {
            std::vector<std::string> w = Words(s);
            args.push_back("--" + w[0]);
            args.insert(args.end(), w.begin() + 1, w.end());
        }
        for (const std::string& word : Words(c.edit))
            args.push_back(word);
        Result e = RunTool(args);
        ASSERT_EQ(e.status, 0) << e.err;
        WriteFile(m_folder / "export", "export " + m_folder / "edited.csv" + " --force\n");
        ASSERT_EQ(RunTool({"run", file, m_folder / "export"}).status, 0);
        EXPECT_EQ(ReadFile(m_folder / "edited.csv"), after);
    }

    static std::string Join(const std::vector<std::string>& words) {
        std::string s;
        for (const std::string& w : words)
            s += (s.empty() ? "" : " + ") + w;
        return s;
    }

    tooltest::TempFolder m_folder;
    std::string m_pristine = m_folder / "pristine.survey";
    std::string m_case = m_folder / "case.survey";
};

TEST_F(PickEdit, PositionEditsChangeWhatIsPicked) {
    const std::vector<std::vector<std::string>> picks = {
        {"time +7"},
        {"point +7"},
        {"time +20.5"},    // in the dropout: the block after it
        {"range +3 +12"},  // the deleted +8 inside
        {"points +9 +14"}, // the deleted +8 beside
        {"range +0 +3"},
        {"points +36 +39"},
        {"points +3 +6", "points +9 +12"},  // one kept (+7) and one deleted (+8) between
        {"points +3 +7", "points +9 +12"},  // only the deleted +8 between
        {"points +3 +8", "range +6 +10"},   // overlapping
        {"points +2 +4", "points +30 +34"}, // far apart, a deleted block first
        {"time +5", "point +5"},            // one block twice
        {Area(12, 18)},                     // the spike at +15 outside, between two runs
        {Area(27, 33)},                     // the deleted +30 inside
        {Area(12, 18), "points +17 +19"},
    };
    const std::vector<std::string> edits = {
        "delete", "undelete", "move 1.5 -2", "interpolate linear", "interpolate cubic", "smooth"};
    for (const std::vector<std::string>& p : picks)
        for (const std::string& e : edits)
            Check({"position", p, e});
}

TEST_F(PickEdit, ValueEditsChangeWhatIsPicked) {
    const std::vector<std::vector<std::string>> picks = {
        {"time +7"},
        {"time +20.5"},
        {"range +10 +14"}, // the deleted +12 inside
        {"range +13 +16"}, // the deleted +12 beside
        {"range +0 +2"},
        {"range +37 +39"},
        {"range +3 +6", "range +8 +11"},    // one kept block (+7) between
        {"range +3 +8", "range +6 +10"},    // overlapping
        {"range +30 +32", "range +34 +36"}, // only the deleted +33 between
        {"range +17 +19", "range +24 +26"}, // the dropout between, no block
    };
    const std::vector<std::string> edits = {
        "delete", "undelete", "move 0.25", "interpolate linear", "interpolate cubic", "smooth"};
    for (const std::vector<std::string>& p : picks)
        for (const std::string& e : edits)
            Check({"depth", p, e});
}

// Gap filling fills the gaps between picked blocks, never over a block, deleted or not.
TEST_F(PickEdit, GapFillingFillsOnlyBetweenPickedBlocks) {
    const std::vector<std::vector<std::string>> picks = {
        {"range +12 +28"},
        {"points +15 +19", "points +24 +27"}, // no block between the two: the dropout is inside
        {"points +12 +16", "points +17 +29"},
        {"points +12 +14", "points +26 +28"}, // nothing but kept blocks between the members
        {"range +27 +33"},                    // the deleted +30 is no gap
        {Area(17, 26)},
        {Area(27, 33)},
        {"time +19"},  // one block: the longer interval around it, after it
        {"point +24"}, // before it
    };
    for (const std::vector<std::string>& p : picks)
        Check({"position", p, "fill-gaps"});
}

// A pick that holds no block selects nothing, and the file is left as it was.
TEST_F(PickEdit, PicksThatHoldNoBlockSelectNothing) {
    const std::string before = ReadFile(m_pristine);
    struct Refused {
        std::vector<std::string> args;
        std::string message;
    };
    const Refused cases[] = {
        {{"--points", "+20.5", "+22.5", "delete"}, "'points +20.5 +22.5' selects nothing"},
        {{"--range", "+20.5", "+22.5", "smooth"}, "'range +20.5 +22.5' selects nothing"},
        {{"--item", "depth", "--range", "+20.5", "+22.5", "delete"},
         "'range +20.5 +22.5' selects nothing in 'depth'"},
        {{"--time", "+50", "interpolate"}, "'time +50' selects nothing in 'position'"},
        {{"--points", "+3", "+5", "--points", "+21", "+22", "move", "1", "1"},
         "'points +21 +22' selects nothing"},
        {{"--area", "0", "0", "1", "1", "--point", "+3", "delete"},
         "'area 0 0 1 1' selects nothing"},
    };
    for (const Refused& c : cases) {
        std::vector<std::string> args = {"edit", m_pristine};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = RunTool(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(m_pristine), before) << c.message;
    }
    // Fills that find no gap they may fill (at the start of the data, where no two kept blocks
    // lie before the run; beside a deleted block) change nothing and say so.
    const std::vector<std::string> fills[] = {
        {"--area", Words(Area(0, 3))[1], Words(Area(0, 3))[2], Words(Area(0, 3))[3],
         Words(Area(0, 3))[4], "fill-gaps"},
        {"--time", "+29", "fill-gaps"},
    };
    for (const std::vector<std::string>& f : fills) {
        std::vector<std::string> args = {"edit", m_pristine};
        args.insert(args.end(), f.begin(), f.end());
        Result r = RunTool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("no gap filled"), std::string::npos) << r.out;
        EXPECT_EQ(ReadFile(m_pristine), before) << f.back();
    }
}

} // namespace
