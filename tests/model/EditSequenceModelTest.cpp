// Random sequences of edits, undos and redos on small series, driven through the factories as a
// host drives them and checked after every step against a plain reference model of the data
// written here, independently of the library: a vector of rows per item, changed by this file's
// own arithmetic.
//
// The model keeps the exact semantics of undo by inverse attributes: undoing a delete clears the
// mark (also on a block that was deleted before), undoing an undelete sets it, undoing a shift
// subtracts it again. After every sequence everything is undone; the positions then equal the
// start within rounding, and the deleted marks equal the start when no delete or undelete of the
// sequence found its blocks already in the state it writes.
#include "TavProcessors.h"
#include "support/NotificationSpy.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using TavProc::TavDataProcessor;
using TavProc::TavDataSelection;

namespace {

enum ProcessorType {
    DELETE = 1,
    UNDELETE = 2,
    POSITION_MOVE = 3,
    VALUE_MOVE = 4,
    FILTER = 9,
    MULTI_PROCESSOR = 10,
};

constexpr std::size_t HISTORY_DEPTH = 100;
constexpr double TOLERANCE = 1e-9;

// ------------------------------------------------------------------------------------------------
// The reference model.

struct Row {
    double t;
    double x;
    double y;
    bool deleted;
};
using Series = std::vector<Row>; // sorted by time

// A time selection of one model item at one time.
struct Leaf {
    int item;
    double time;
};

// One edit as the host describes it.
struct Edit {
    int type = FILTER;
    std::vector<Leaf> leaves;   // one: a time selection; more: a multi selection of them
    double a = 0.0;             // X shift, or the value shift
    double b = 0.0;             // Y shift
    unsigned short element = 0; // element of a value move (0 X, 1 Y)
    std::vector<Edit> children; // of a multi processor
};

// The change record a selection must report.
struct Record {
    int item;
    double from;
    double to;
    bool edited;
};

struct Outcome {
    bool ok = true;
    std::vector<Record> records;
    bool redundantFlagWrite = false; // a delete mark written where it already stood
};

// The operation code a processor made by the host carries.
int OperationOf(const Edit& e) {
    switch (e.type) {
    case DELETE:
        return 1;
    case POSITION_MOVE:
        return 2;
    case MULTI_PROCESSOR:
        return e.children.empty() ? 0 : OperationOf(e.children.back());
    default:
        return 0;
    }
}

class Model {
public:
    std::vector<Series> items;

    // The edit run (undo false) or taken back (undo true) as the processors must do it.
    Outcome Apply(const Edit& e, bool undo) {
        Outcome out;
        Run(e, undo, out);
        return out;
    }

private:
    void Run(const Edit& e, bool undo, Outcome& out) {
        if (e.type == FILTER) {
            out.ok = false; // does nothing, reports nothing
            return;
        }
        if (e.type == MULTI_PROCESSOR) {
            // Children run first to last and are taken back last to first.
            for (std::size_t k = 0; k < e.children.size(); ++k)
                Run(e.children[undo ? e.children.size() - 1 - k : k], undo, out);
            return;
        }
        // Each child of a multi selection updates on its own, in turn, and reports its own
        // record; the window is that of the data as the child finds it.
        for (const Leaf& leaf : e.leaves) {
            Series& s = items[leaf.item];
            Record r{leaf.item, WindowMin(s, leaf.time), WindowMax(s, leaf.time), false};
            int i = SelectedAt(s, leaf.time);
            if (i >= 0) {
                Write(e, undo, s[i], out);
                r.edited = true;
            }
            out.records.push_back(r);
        }
    }

    void Write(const Edit& e, bool undo, Row& row, Outcome& out) {
        const double sign = undo ? -1.0 : 1.0;
        switch (e.type) {
        case DELETE:
        case UNDELETE: {
            // The undo writes the opposite mark; it does not restore the one that stood before.
            bool mark = (e.type == DELETE) != undo;
            if (row.deleted == mark)
                out.redundantFlagWrite = true;
            row.deleted = mark;
            break;
        }
        case POSITION_MOVE:
            row.x += sign * e.a;
            row.y += sign * e.b;
            break;
        case VALUE_MOVE:
            (e.element == 0 ? row.x : row.y) += sign * e.a;
            break;
        }
    }

    // The block at the time, else the first after it, deleted or not; -1 when none.
    static int SelectedAt(const Series& s, double t) {
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i].t >= t)
                return static_cast<int>(i);
        return -1;
    }
    // The nearest block before the time that is not deleted, else the time itself.
    static double WindowMin(const Series& s, double t) {
        double from = t;
        for (const Row& r : s)
            if (r.t < t && !r.deleted)
                from = r.t;
        return from;
    }
    static double WindowMax(const Series& s, double t) {
        for (const Row& r : s)
            if (r.t > t && !r.deleted)
                return r.t;
        return t;
    }
};

// The undo history as the model sees it: the same two stacks, depth 100, of edit descriptions.
class ModelHistory {
public:
    std::deque<Edit> undo;
    std::deque<Edit> redo;
    bool dropped = false; // an edit fell off the bottom

    void Add(const Edit& e) {
        undo.push_back(e);
        while (undo.size() > HISTORY_DEPTH) {
            undo.pop_front();
            dropped = true;
        }
        redo.clear();
    }
};

// ------------------------------------------------------------------------------------------------
// The library side, as a host drives it.

// The history the host keeps.
// TODO(undo): replace by TavProc::UndoRedoProcessing once it is on main; until then this keeps
// the same two stacks and rules.
class HostHistory {
public:
    void AddToUndoStack(TavDataProcessor* p) {
        m_undo.emplace_back(p);
        while (m_undo.size() > HISTORY_DEPTH)
            m_undo.pop_front();
        m_redo.clear();
    }
    void Undo() {
        if (!m_undo.empty() && m_undo.back()->UndoProcessing()) {
            m_redo.push_back(std::move(m_undo.back()));
            m_undo.pop_back();
        }
    }
    void Redo() {
        if (!m_redo.empty() && m_redo.back()->DoProcessing()) {
            m_undo.push_back(std::move(m_redo.back()));
            m_redo.pop_back();
        }
    }
    bool IsUndoStackEmpty() const { return m_undo.empty(); }
    bool IsRedoStackEmpty() const { return m_redo.empty(); }

private:
    std::deque<std::unique_ptr<TavDataProcessor>> m_undo;
    std::deque<std::unique_ptr<TavDataProcessor>> m_redo;
};

// Where a model item lives: two files, the first with two items, the second with one.
struct Place {
    tavtest::SurveyFile* file;
    CDataId id;
};

class Host {
public:
    explicit Host(std::vector<Place> places) : m_places(std::move(places)) {}

    // The processor of an edit, made and initialised through the factories; the caller owns it.
    TavDataProcessor* Make(const Edit& e) const {
        TavDataProcessor* p = TavProc::TavDataProcessorCreator().MakeProcessor(e.type);
        if (e.type == MULTI_PROCESSOR) {
            for (const Edit& child : e.children)
                p->AddProcessor(Make(child));
            return p;
        }
        std::unique_ptr<TavDataSelection> selection;
        if (e.leaves.size() == 1) {
            selection.reset(TimeSelection(e.leaves[0]));
        } else {
            selection.reset(TavProc::TavDataSelectionCreator().MakeSelection(
                TavDataSelection::MULTI, "", CDataId(), 0, 0, TavDataSelection::NO_ARRAY_INDEX));
            for (const Leaf& leaf : e.leaves)
                selection->AddSelection(TimeSelection(leaf));
        }
        p->Init(*selection, Attributes(e));
        return p;
    }

    const Place& At(int item) const { return m_places[item]; }
    std::size_t Count() const { return m_places.size(); }

private:
    TavDataSelection* TimeSelection(const Leaf& leaf) const {
        const Place& place = m_places[leaf.item];
        TavDataSelection* s = TavProc::TavDataSelectionCreator().MakeSelection(
            TavDataSelection::TIME, place.file->Name(), place.id, 0, 1,
            TavDataSelection::NO_ARRAY_INDEX);
        s->SetTimeMin(leaf.time);
        return s;
    }

    static CAttributeMap Attributes(const Edit& e) {
        CAttributeMap map;
        switch (e.type) {
        case DELETE:
            map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1));
            break;
        case UNDELETE:
            map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(0));
            break;
        case POSITION_MOVE:
            map.AppendNew(ATTR_SHIFTX, CTavDouble(e.a));
            map.AppendNew(ATTR_SHIFTY, CTavDouble(e.b));
            break;
        case VALUE_MOVE:
            map.AppendNew(ATTR_VALUESHIFT, CTavDouble(e.a));
            map.AppendNew(ATTR_ELTINDEX, CTavDouble(e.element));
            break;
        }
        return map;
    }

    std::vector<Place> m_places;
};

// ------------------------------------------------------------------------------------------------
// Comparing the two.

bool Near(double a, double b) {
    return std::fabs(a - b) <= TOLERANCE * (1.0 + std::fabs(b));
}

// Empty when the library's item holds exactly the model's rows; else what differs.
std::string CompareItem(const Place& place, const Series& want, int item, bool flags) {
    std::vector<Row> got;
    const ItemSchema* schema = place.file->Access().GetItemSchema(place.id);
    place.file->Access().ForEachBlock(place.id, [&](const CDataBlock& b) {
        double x = 0, y = 0;
        unsigned short s = 0;
        b.GetDataAsDouble(schema->GetX(), x, s, 1, false);
        b.GetDataAsDouble(schema->GetY(), y, s, 1, false);
        got.push_back({b.m_time, x, y, (b.GetStatus() & CDataBlock::STATUS_DELETED) != 0});
        return true;
    });
    std::ostringstream diff;
    if (got.size() != want.size())
        diff << "item " << item << ": " << got.size() << " blocks, model " << want.size() << "\n";
    for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
        const Row& g = got[i];
        const Row& w = want[i];
        if (g.t != w.t || !Near(g.x, w.x) || !Near(g.y, w.y) || (flags && g.deleted != w.deleted))
            diff << "item " << item << " block " << i << ": (" << g.t << ", " << g.x << ", " << g.y
                 << (g.deleted ? ", deleted" : "") << "), model (" << w.t << ", " << w.x << ", "
                 << w.y << (w.deleted ? ", deleted" : "") << ")\n";
    }
    return diff.str();
}

std::string CompareData(const Host& host, const std::vector<Series>& want, bool flags = true) {
    std::string diff;
    for (std::size_t i = 0; i < host.Count(); ++i)
        diff += CompareItem(host.At(static_cast<int>(i)), want[i], static_cast<int>(i), flags);
    return diff;
}

// Empty when the spy holds exactly the one notification the model expects (or none).
std::string CompareNotifications(const tavtest::NotificationSpy& spy, const Host& host,
                                 const Outcome* expected, int operation) {
    std::ostringstream diff;
    if (!expected) {
        if (spy.Count() != 0)
            diff << spy.Count() << " notifications, model none\n";
        return diff.str();
    }
    if (spy.Count() != 1) {
        diff << spy.Count() << " notifications, model 1\n";
        return diff.str();
    }
    const tavtest::NotificationSpy::Received& got = spy.Last();
    if (got.operation != operation)
        diff << "operation " << got.operation << ", model " << operation << "\n";
    if (got.updates.size() != expected->records.size()) {
        diff << got.updates.size() << " records, model " << expected->records.size() << "\n";
        return diff.str();
    }
    for (std::size_t i = 0; i < got.updates.size(); ++i) {
        const NFData::DataUpdate& g = got.updates[i];
        const Record& w = expected->records[i];
        const Place& place = host.At(w.item);
        std::vector<CDataId> ids;
        if (w.edited)
            ids.push_back(place.id);
        if (g.startTime != w.from || g.endTime != w.to || g.fileName != place.file->Name() ||
            g.dataIds != ids)
            diff << "record " << i << ": " << g.startTime << " to " << g.endTime << " in "
                 << g.fileName << " (" << g.dataIds.size() << " items), model item " << w.item
                 << " " << w.from << " to " << w.to << (w.edited ? " edited" : "") << "\n";
    }
    return diff.str();
}

// ------------------------------------------------------------------------------------------------
// Random sequences.

class Generator {
public:
    explicit Generator(unsigned seed) : m_rng(seed) {}

    int Below(int n) { return static_cast<int>(m_rng() % static_cast<unsigned>(n)); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_rng) < p; }
    double Uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(m_rng);
    }

    // A short series of irregular times with a few deleted blocks.
    Series MakeSeries() {
        Series s;
        double t = 100 + Below(10);
        for (int n = 4 + Below(8); n > 0; --n) {
            s.push_back({t, Uniform(-50, 50), Uniform(-50, 50), Chance(0.2)});
            t += 1 + Below(3) * 2;
        }
        return s;
    }

    Leaf MakeLeaf(const std::vector<Series>& items) {
        int item = Below(static_cast<int>(items.size()));
        const Series& s = items[item];
        const Row& r = s[Below(static_cast<int>(s.size()))];
        int pick = Below(100);
        double time = r.t; // a block's own time
        if (pick >= 70 && pick < 85)
            time = r.t - 0.5; // between blocks: the later one
        else if (pick >= 85 && pick < 92)
            time = s.front().t - 3; // before the first block
        else if (pick >= 92)
            time = s.back().t + 0.25; // after the last: nothing
        return {item, time};
    }

    Edit MakeEdit(const std::vector<Series>& items, int depth = 0) {
        Edit e;
        int pick = Below(100);
        if (pick < 20)
            e.type = DELETE;
        else if (pick < 35)
            e.type = UNDELETE;
        else if (pick < 60)
            e.type = POSITION_MOVE;
        else if (pick < 82)
            e.type = VALUE_MOVE;
        else if (pick < 86)
            e.type = FILTER;
        else
            e.type = MULTI_PROCESSOR;
        if (e.type == MULTI_PROCESSOR) {
            for (int n = Below(depth == 0 ? 4 : 3); n > 0; --n) {
                Edit child = MakeEdit(items, depth + 1);
                // A filter never succeeds, so a composite holding one could never be undone; a
                // host does not build such a composite.
                if (child.type != FILTER && (child.type != MULTI_PROCESSOR || depth == 0))
                    e.children.push_back(child);
            }
            return e;
        }
        e.leaves.push_back(MakeLeaf(items));
        if (Chance(0.25))
            for (int n = 1 + Below(2); n > 0; --n)
                e.leaves.push_back(MakeLeaf(items));
        e.a = Uniform(-10, 10);
        e.b = Uniform(-10, 10);
        e.element = static_cast<unsigned short>(Below(2));
        return e;
    }

private:
    std::mt19937 m_rng;
};

std::string Describe(const Edit& e) {
    static const char* const names[] = {"?", "delete", "undelete", "move", "value",
                                        "?", "?",      "?",        "?",    "filter"};
    std::ostringstream out;
    if (e.type == MULTI_PROCESSOR) {
        out << "multi{";
        for (const Edit& c : e.children)
            out << Describe(c) << ";";
        out << "}";
        return out.str();
    }
    out << names[e.type];
    if (e.type == POSITION_MOVE)
        out << "(" << e.a << "," << e.b << ")";
    if (e.type == VALUE_MOVE)
        out << "(" << e.a << " on " << e.element << ")";
    for (const Leaf& l : e.leaves)
        out << " " << l.item << "@" << l.time;
    return out.str();
}

struct SequenceResult {
    std::string failure; // empty when every step agreed
    bool flagsRestored = false;
    bool dropped = false; // edits fell off the bottom of the history
};

// One sequence of `steps` actions on fresh series, then every edit undone.
SequenceResult RunSequence(unsigned seed, int steps, double editRate, bool carefulHost) {
    Generator gen(seed);
    tavtest::SurveyFile fileA;
    tavtest::SurveyFile fileB;
    Model model;
    for (int i = 0; i < 3; ++i)
        model.items.push_back(gen.MakeSeries());
    auto add = [&](tavtest::SurveyFile& f, int number, const Series& s) {
        std::vector<tavtest::PositionRow> rows;
        for (const Row& r : s)
            rows.push_back({r.t, r.x, r.y, r.deleted});
        return Place{&f, f.AddPositions(number, rows)};
    };
    Host host({add(fileA, 1, model.items[0]), add(fileA, 2, model.items[1]),
               add(fileB, 1, model.items[2])});
    const std::vector<Series> start = model.items;

    HostHistory history;
    ModelHistory modelHistory;
    tavtest::NotificationSpy spy;
    std::vector<std::string> log;
    bool flagsLossy = false;

    auto fail = [&](const std::string& what) {
        std::ostringstream out;
        out << "seed " << seed << ", after:\n";
        for (std::size_t i = log.size() > 12 ? log.size() - 12 : 0; i < log.size(); ++i)
            out << "  " << i << ": " << log[i] << "\n";
        return SequenceResult{out.str() + what};
    };
    // After each action: the data, the notification and the state of both stacks.
    auto check = [&](const Outcome* expected, int operation) -> std::string {
        std::string diff = CompareData(host, model.items);
        diff += CompareNotifications(spy, host, expected, operation);
        if (history.IsUndoStackEmpty() != modelHistory.undo.empty() ||
            history.IsRedoStackEmpty() != modelHistory.redo.empty())
            diff += "history stacks differ from the model's\n";
        spy.Reset();
        return diff;
    };
    auto undo = [&]() -> std::string {
        log.push_back("undo");
        history.Undo();
        if (modelHistory.undo.empty())
            return check(nullptr, 0);
        Edit e = modelHistory.undo.back();
        Outcome out = model.Apply(e, true);
        if (out.ok) {
            modelHistory.redo.push_back(e);
            modelHistory.undo.pop_back();
        }
        return check(&out, OperationOf(e));
    };

    for (int step = 0; step < steps; ++step) {
        std::string diff;
        if (gen.Chance(editRate)) {
            Edit e = gen.MakeEdit(model.items);
            if (carefulHost) {
                // This host deletes only what stands and undeletes only what is deleted.
                for (int tries = 0; tries < 20; ++tries) {
                    Model trial = model;
                    if (!trial.Apply(e, false).redundantFlagWrite)
                        break;
                    e = gen.MakeEdit(model.items);
                }
            }
            log.push_back(Describe(e));
            std::unique_ptr<TavDataProcessor> p(host.Make(e));
            bool done = p->DoProcessing();
            Outcome out = model.Apply(e, false);
            flagsLossy = flagsLossy || out.redundantFlagWrite;
            if (done != out.ok)
                diff += "DoProcessing gave " + std::to_string(done) + "\n";
            // The host keeps what ran; a processor that failed is thrown away.
            if (done) {
                history.AddToUndoStack(p.release());
                modelHistory.Add(e);
            }
            diff += check(out.ok ? &out : nullptr, OperationOf(e));
        } else if (gen.Chance(0.55)) {
            diff = undo();
        } else {
            log.push_back("redo");
            history.Redo();
            if (modelHistory.redo.empty()) {
                diff = check(nullptr, 0);
            } else {
                Edit e = modelHistory.redo.back();
                Outcome out = model.Apply(e, false);
                flagsLossy = flagsLossy || out.redundantFlagWrite;
                if (out.ok) {
                    modelHistory.undo.push_back(e);
                    modelHistory.redo.pop_back();
                }
                diff = check(&out, OperationOf(e));
            }
        }
        if (!diff.empty())
            return fail(diff);
    }

    // Everything undone: the model, and the start within rounding.
    for (std::size_t n = modelHistory.undo.size(); n > 0; --n) {
        std::string diff = undo();
        if (!diff.empty())
            return fail(diff);
    }
    if (!history.IsUndoStackEmpty())
        return fail("the undo stack is not empty after every undo\n");
    SequenceResult result;
    result.dropped = modelHistory.dropped;
    if (!modelHistory.dropped) {
        bool flags = !flagsLossy;
        std::string diff = CompareData(host, start, flags);
        if (!diff.empty())
            return fail("after every undo, against the start:\n" + diff);
        result.flagsRestored = flags;
    }
    return result;
}

TEST(EditSequenceModel, TimeSelectionEditsUndoAndRedoAgreeWithTheModel) {
    int flagsRestored = 0;
    for (unsigned seq = 0; seq < 150; ++seq) {
        SequenceResult r = RunSequence(1000 + seq, 40, 0.55, seq % 3 == 0);
        ASSERT_TRUE(r.failure.empty()) << "sequence " << seq << ": " << r.failure;
        flagsRestored += r.flagsRestored;
    }
    // The careful hosts' sequences come back to the start in the marks too.
    EXPECT_GE(flagsRestored, 40);
}

// Long runs of edits push the oldest off the bottom of the history.
TEST(EditSequenceModel, HistoryDepthLimitAgreesWithTheModel) {
    for (unsigned seq = 0; seq < 3; ++seq) {
        SequenceResult r = RunSequence(5000 + seq, 170, 0.9, false);
        ASSERT_TRUE(r.failure.empty()) << "sequence " << seq << ": " << r.failure;
        EXPECT_TRUE(r.dropped) << "sequence " << seq;
    }
}

} // namespace
