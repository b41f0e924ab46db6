// Random sequences of edits, undos and redos on small series, driven through the factories and
// the undo history as a host drives them and checked after every step against the reference
// model (ReferenceModel), which computes what the data must become with its own arithmetic.
//
// Every selection kind of a survey data file (time, time range, point, point range, area, and
// multi selections of them) meets every edit (delete, undelete, moves, filter, multi processors,
// position and value interpolation and smoothing). After every step the data, the notifications
// (operation codes, records, windows, edited items) and both history stacks must agree with the
// model.
//
// In the model an undo puts back the blocks its run changed, each exactly as it was before that
// run: a delete of a block deleted before leaves it deleted after the undo, an undelete of one
// that was not deleted leaves it so, a shift comes back to the very value, and an undo through
// an area puts back the blocks its run moved, whatever its walk meets now. After every sequence
// everything is undone; the data then equal the start exactly, values and deleted marks, unless
// edits fell off the bottom of the history.
#include "TavProcessors.h"
#include "model/ReferenceModel.h"
#include "support/NotificationSpy.h"
#include "support/SurveyFile.h"
#include "undo/UndoRedoProcessing.h"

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
using namespace tavmodel;

namespace {

constexpr std::size_t HISTORY_DEPTH = 100;
constexpr double TOLERANCE = 1e-9;
constexpr int POSITION_ITEMS = 2; // items 0 and 1; item 2 has a value and an array element

// The history as the model sees it: the same two stacks, depth 100.
struct ModelHistory {
    std::deque<Instance> undo;
    std::deque<Instance> redo;
    bool dropped = false; // an edit fell off the bottom

    void Add(const Instance& p) {
        undo.push_back(p);
        while (undo.size() > HISTORY_DEPTH) {
            undo.pop_front();
            dropped = true;
        }
        redo.clear();
    }
};

// ------------------------------------------------------------------------------------------------
// The library side, as a host drives it.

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
        if (e.type == MULTI) {
            for (const Edit& child : e.children)
                p->AddProcessor(Make(child));
            return p;
        }
        std::unique_ptr<TavDataSelection> selection;
        if (!e.multiSelection) {
            selection.reset(MakeLeaf(e.leaves[0]));
        } else {
            selection.reset(TavProc::TavDataSelectionCreator().MakeSelection(
                TavDataSelection::MULTI, "", CDataId(), 0, 0, TavDataSelection::NO_ARRAY_INDEX));
            for (const Leaf& leaf : e.leaves)
                selection->AddSelection(MakeLeaf(leaf));
        }
        p->Init(*selection, Attributes(e));
        return p;
    }

    const Place& At(int item) const { return m_places[item]; }
    std::size_t Count() const { return m_places.size(); }

private:
    TavDataSelection* MakeLeaf(const Leaf& leaf) const {
        const Place& place = m_places[leaf.item];
        TavDataSelection* s = TavProc::TavDataSelectionCreator().MakeSelection(
            leaf.kind, place.file->Name(), place.id, leaf.x, leaf.y, leaf.array);
        s->SetTimeMin(leaf.tmin);
        s->SetTimeMax(leaf.tmax);
        s->SetXmin(leaf.xmin);
        s->SetXmax(leaf.xmax);
        s->SetYmin(leaf.ymin);
        s->SetYmax(leaf.ymax);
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
            if (e.entry != NO_INDEX)
                map.AppendNew(ATTR_ARRAYINDEX, CTavInt(e.entry));
            break;
        }
        return map;
    }

    std::vector<Place> m_places;
};

ItemSchema ArraySchema() {
    ItemSchema s;
    s.SetValueElement(s.AddElement("depth"));
    s.AddElement("beams", 3);
    return s;
}

// ------------------------------------------------------------------------------------------------
// Comparing the two.

bool Near(double a, double b, double tolerance) {
    return std::fabs(a - b) <= tolerance * (1.0 + std::fabs(b));
}

std::string RowText(const Row& r) {
    std::ostringstream out;
    out << "(" << r.t;
    for (double v : r.v)
        out << ", " << v;
    out << (r.deleted ? ", deleted)" : ")");
    return out.str();
}

// Empty when the library's items hold the model's rows (the values to within `tolerance`,
// relative); else what differs.
std::string CompareData(const Host& host, const std::vector<ItemModel>& want,
                        double tolerance = TOLERANCE) {
    std::ostringstream diff;
    for (std::size_t item = 0; item < host.Count(); ++item) {
        const Place& place = host.At(static_cast<int>(item));
        std::vector<Row> got;
        place.file->Access().ForEachBlock(place.id, [&](const CDataBlock& b) {
            got.push_back({b.m_time, b.GetValues(), b.IsDeleted()});
            return true;
        });
        const Series& rows = want[item].rows;
        if (got.size() != rows.size())
            diff << "item " << item << ": " << got.size() << " blocks, model " << rows.size()
                 << "\n";
        for (std::size_t i = 0; i < got.size() && i < rows.size(); ++i) {
            bool same = got[i].t == rows[i].t && got[i].v.size() == rows[i].v.size() &&
                        got[i].deleted == rows[i].deleted;
            for (std::size_t k = 0; same && k < rows[i].v.size(); ++k)
                same = Near(got[i].v[k], rows[i].v[k], tolerance);
            if (!same)
                diff << "item " << item << " block " << i << ": " << RowText(got[i]) << ", model "
                     << RowText(rows[i]) << "\n";
        }
    }
    return diff.str();
}

// Empty when the spy received exactly the notifications the model expects.
std::string CompareNotifications(const tavtest::NotificationSpy& spy, const Host& host,
                                 const std::vector<Notification>& want) {
    std::ostringstream diff;
    if (spy.Count() != want.size()) {
        diff << spy.Count() << " notifications, model " << want.size() << "\n";
        return diff.str();
    }
    for (std::size_t n = 0; n < want.size(); ++n) {
        const tavtest::NotificationSpy::Received& got = spy.All()[n];
        if (got.operation != want[n].operation)
            diff << "notification " << n << ": operation " << got.operation << ", model "
                 << want[n].operation << "\n";
        if (got.updates.size() != want[n].records.size()) {
            diff << "notification " << n << ": " << got.updates.size() << " records, model "
                 << want[n].records.size() << "\n";
            continue;
        }
        for (std::size_t i = 0; i < got.updates.size(); ++i) {
            const NFData::DataUpdate& g = got.updates[i];
            const Record& w = want[n].records[i];
            const Place& place = host.At(w.item);
            std::vector<CDataId> ids;
            if (w.edited)
                ids.push_back(place.id);
            if (g.startTime != w.from || g.endTime != w.to || g.fileName != place.file->Name() ||
                g.dataIds != ids)
                diff << "notification " << n << " record " << i << ": " << g.startTime << " to "
                     << g.endTime << " in " << g.fileName << " (" << g.dataIds.size()
                     << " items), model item " << w.item << " " << w.from << " to " << w.to
                     << (w.edited ? " edited" : "") << "\n";
        }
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
    ItemModel MakeItem(bool position) {
        ItemModel item{position, {}};
        double t = 100 + Below(10);
        for (int n = 5 + Below(9); n > 0; --n) {
            std::vector<double> v;
            for (int k = position ? 2 : 4; k > 0; --k)
                v.push_back(Uniform(-50, 50));
            item.rows.push_back({t, v, Chance(0.2)});
            t += 1 + Below(3) * 2;
        }
        return item;
    }

    Edit MakeEdit(const std::vector<ItemModel>& items, int depth = 0) {
        static const int weights[][2] = {
            {DELETE, 12},     {UNDELETE, 9},     {POSITION_MOVE, 14},  {VALUE_MOVE, 12},
            {FILTER, 3},      {MULTI, 10},       {POSITION_CUBIC, 6},  {POSITION_LINEAR, 6},
            {VALUE_CUBIC, 6}, {VALUE_LINEAR, 6}, {POSITION_SMOOTH, 8}, {VALUE_SMOOTH, 8}};
        int pick = Below(100);
        Edit e;
        for (const auto& w : weights) {
            if (pick < w[1]) {
                e.type = w[0];
                break;
            }
            pick -= w[1];
        }
        if (e.type == MULTI) {
            for (int n = Below(depth == 0 ? 4 : 3); n > 0; --n) {
                Edit child = MakeEdit(items, depth + 1);
                // A filter never succeeds, so a composite holding one could never be undone; a
                // host does not build such a composite.
                if (child.type != FILTER && (child.type != MULTI || depth == 0))
                    e.children.push_back(child);
            }
            return e;
        }
        if (IsStepProcessor(e.type))
            MakeStepSelection(e, items);
        else
            MakeEditSelection(e, items);
        e.a = Uniform(-10, 10);
        e.b = Uniform(-10, 10);
        return e;
    }

private:
    // Any kinds on any items (the spatial kinds on position items); a value move on an element
    // and entry that every item of the selection has.
    void MakeEditSelection(Edit& e, const std::vector<ItemModel>& items) {
        e.multiSelection = Chance(0.25);
        int count = e.multiSelection ? 1 + Below(3) : 1;
        bool allArray = true;
        for (int n = 0; n < count; ++n) {
            int item = Below(static_cast<int>(items.size()));
            int kind = items[item].position ? 1 + Below(5) : 1 + Below(2);
            e.leaves.push_back(MakeLeaf(items, kind, item, static_cast<unsigned short>(Below(2))));
            allArray = allArray && !items[item].position;
        }
        e.element = static_cast<unsigned short>(Below(2));
        e.entry = Chance(0.5) ? NO_INDEX : 0;
        if (allArray && e.element == 1 && Chance(0.5))
            e.entry = static_cast<unsigned short>(Below(3));
    }

    // Position processors walk spatial kinds of a position item; value processors time kinds of
    // any item. The children of a multi selection share the item and element.
    void MakeStepSelection(Edit& e, const std::vector<ItemModel>& items) {
        bool position = IsPositionProcessor(e.type);
        int item = position ? Below(POSITION_ITEMS) : Below(static_cast<int>(items.size()));
        unsigned short y = position ? 1 : static_cast<unsigned short>(Below(2));
        e.multiSelection = Chance(0.25);
        for (int n = e.multiSelection ? 1 + Below(3) : 1; n > 0; --n) {
            int kind = position ? 3 + Below(3) : 1 + Below(2);
            e.leaves.push_back(MakeLeaf(items, kind, item, y));
        }
    }

    double TimeNear(const Series& s) {
        const Row& r = s[Below(static_cast<int>(s.size()))];
        int pick = Below(100);
        if (pick < 70)
            return r.t; // a block's own time
        if (pick < 85)
            return r.t - 0.5; // between blocks: the later one
        if (pick < 92)
            return s.front().t - 3; // before the first block
        return s.back().t + 0.25;   // after the last: nothing
    }

    Leaf MakeLeaf(const std::vector<ItemModel>& items, int kind, int item, unsigned short y) {
        const Series& s = items[item].rows;
        Leaf leaf;
        leaf.kind = kind;
        leaf.item = item;
        leaf.x = 0;
        leaf.y = items[item].position && kind != TIME && kind != TIME_RANGE ? 1 : y;
        leaf.tmin = TimeNear(s);
        leaf.tmax = leaf.tmin;
        if (kind == TIME_RANGE || kind == POINT_RANGE) {
            int pick = Below(10);
            if (pick < 6)
                leaf.tmax = leaf.tmin + Below(12); // a run of a few blocks
            else if (pick < 8)
                leaf.tmax = leaf.tmin + 0.25; // often no block: between two
            else
                leaf.tmax = s.back().t + 5; // to the end
        }
        if (kind == TIME_RANGE && !items[item].position && leaf.y == 1 && Chance(0.6))
            leaf.array = static_cast<unsigned short>(Below(3));
        if (kind == AREA) {
            // The box of two blocks' positions, widened a little, its ends given either way.
            const Row& p = s[Below(static_cast<int>(s.size()))];
            const Row& q = s[Below(static_cast<int>(s.size()))];
            double pad = Uniform(0, 15);
            leaf.xmin = std::min(p.v[0], q.v[0]) - pad;
            leaf.xmax = std::max(p.v[0], q.v[0]) + pad;
            leaf.ymin = std::min(p.v[1], q.v[1]) - pad;
            leaf.ymax = std::max(p.v[1], q.v[1]) + pad;
            if (Chance(0.2))
                std::swap(leaf.xmin, leaf.xmax);
        }
        return leaf;
    }

    std::mt19937 m_rng;
};

std::string Describe(const Edit& e) {
    static const char* const names[] = {
        "?",         "delete",     "undelete", "move",  "value",      "pos-cubic", "pos-linear",
        "val-cubic", "val-linear", "filter",   "multi", "pos-smooth", "val-smooth"};
    static const char* const kinds[] = {"?", "time", "range", "point", "prange", "area"};
    std::ostringstream out;
    out << names[e.type];
    if (e.type == MULTI) {
        out << "{";
        for (const Edit& c : e.children)
            out << Describe(c) << "; ";
        out << "}";
        return out.str();
    }
    if (e.type == POSITION_MOVE)
        out << "(" << e.a << "," << e.b << ")";
    if (e.type == VALUE_MOVE)
        out << "(" << e.a << " on " << e.element << "/" << e.entry << ")";
    out << (e.multiSelection ? " multi[" : " ");
    for (const Leaf& l : e.leaves) {
        out << kinds[l.kind] << " " << l.item << "@" << l.tmin;
        if (l.kind == TIME_RANGE || l.kind == POINT_RANGE)
            out << ".." << l.tmax;
        if (l.kind == AREA)
            out << " x " << l.xmin << ".." << l.xmax << " y " << l.ymin << ".." << l.ymax;
        out << " y" << l.y;
        if (l.array != NO_INDEX)
            out << "[" << l.array << "]";
        out << "; ";
    }
    out << (e.multiSelection ? "]" : "");
    return out.str();
}

struct SequenceResult {
    std::string failure;     // empty when every step agreed
    bool restored = false;   // the values and deleted marks came back to the start exactly
    bool dropped = false;    // edits fell off the bottom of the history
    bool flagsLossy = false; // a delete or undelete found a block in the state it writes
    bool areaMoved = false;  // an undo's walk of an area met other blocks than its run
};

// One sequence of `steps` actions on fresh series, then every edit undone.
SequenceResult RunSequence(unsigned seed, int steps, double editRate, bool carefulHost) {
    Generator gen(seed);
    tavtest::SurveyFile fileA;
    tavtest::SurveyFile fileB;
    ReferenceModel model;
    for (int i = 0; i < 3; ++i)
        model.items.push_back(gen.MakeItem(i < POSITION_ITEMS));

    auto add = [&](tavtest::SurveyFile& f, int number, const ItemModel& item) {
        CDataId id = CDataId::Device(number);
        ItemSchema schema = item.position ? ItemSchema::Position() : ArraySchema();
        EXPECT_TRUE(f.Access().DefineItem(id, "item", schema));
        for (const Row& r : item.rows) {
            CDataBlock block(id, schema, r.t);
            for (std::size_t k = 0; k < r.v.size(); ++k) {
                bool ok =
                    item.position || k == 0
                        ? block.SetDataAsDouble(static_cast<unsigned short>(k), r.v[k])
                        : block.SetDataAsDouble(1, static_cast<unsigned short>(k - 1), r.v[k]);
                EXPECT_TRUE(ok);
            }
            block.SetStatus(r.deleted ? CDataBlock::STATUS_DELETED : 0);
            EXPECT_TRUE(f.Access().AddDataBlock(block));
        }
        return Place{&f, id};
    };
    Host host({add(fileA, 1, model.items[0]), add(fileA, 2, model.items[1]),
               add(fileB, 1, model.items[2])});
    const std::vector<ItemModel> start = model.items;

    TavProc::UndoRedoProcessing history;
    ModelHistory modelHistory;
    tavtest::NotificationSpy spy;
    std::vector<std::string> log;
    bool flagsLossy = false;
    bool areaMoved = false;

    std::vector<ItemModel> lastState; // the model's data before the last action
    auto fail = [&](const std::string& what) {
        std::ostringstream out;
        out << "seed " << seed << ", after:\n";
        for (std::size_t i = log.size() > 12 ? log.size() - 12 : 0; i < log.size(); ++i)
            out << "  " << i << ": " << log[i] << "\n";
        out << "the data before the last action:\n";
        for (std::size_t item = 0; item < lastState.size(); ++item) {
            out << "  item " << item << ":";
            for (const Row& r : lastState[item].rows)
                out << " " << RowText(r);
            out << "\n";
        }
        return SequenceResult{out.str() + what};
    };
    auto note = [&](const Outcome& out) {
        flagsLossy = flagsLossy || out.redundantFlagWrite;
        areaMoved = areaMoved || out.areaMoved;
    };
    // After each action: the data, the notifications and the state of both stacks.
    auto check = [&](const std::vector<Notification>& sent) -> std::string {
        std::string diff = CompareData(host, model.items);
        diff += CompareNotifications(spy, host, sent);
        if (history.IsUndoStackEmpty() != modelHistory.undo.empty() ||
            history.IsRedoStackEmpty() != modelHistory.redo.empty())
            diff += "history stacks differ from the model's\n";
        spy.Reset();
        return diff;
    };
    // Undo (or redo): the top of one stack moves to the other when it succeeds.
    auto move = [&](bool undo) -> std::string {
        log.push_back(undo ? "undo" : "redo");
        std::deque<Instance>& from = undo ? modelHistory.undo : modelHistory.redo;
        std::deque<Instance>& to = undo ? modelHistory.redo : modelHistory.undo;
        if (undo)
            history.Undo();
        else
            history.Redo();
        if (from.empty())
            return check({});
        Outcome out = model.Apply(from.back(), undo);
        note(out);
        if (out.ok) {
            to.push_back(from.back());
            from.pop_back();
        }
        return check(out.sent);
    };

    for (int step = 0; step < steps; ++step) {
        lastState = model.items;
        std::string diff;
        if (gen.Chance(editRate)) {
            Edit e = gen.MakeEdit(model.items);
            if (carefulHost) {
                // This host deletes only what stands and undeletes only what is deleted.
                for (int tries = 0; tries < 20; ++tries) {
                    ReferenceModel trial = model;
                    Instance p(e);
                    if (!trial.Apply(p, false).redundantFlagWrite)
                        break;
                    e = gen.MakeEdit(model.items);
                }
            }
            log.push_back(Describe(e));
            std::unique_ptr<TavDataProcessor> p(host.Make(e));
            bool done = p->DoProcessing();
            Instance instance(e);
            Outcome out = model.Apply(instance, false);
            note(out);
            if (done != out.ok)
                diff += "DoProcessing gave " + std::to_string(done) + "\n";
            // The host keeps what ran; a processor that failed is thrown away.
            if (done) {
                history.AddToUndoStack(p.release());
                modelHistory.Add(instance);
            }
            diff += check(out.sent);
        } else {
            diff = move(gen.Chance(0.55));
        }
        if (!diff.empty())
            return fail(diff);
    }

    // Everything undone: the model, and the start within rounding.
    for (std::size_t n = modelHistory.undo.size(); n > 0; --n) {
        lastState = model.items;
        std::string diff = move(true);
        if (!diff.empty())
            return fail(diff);
    }
    if (!history.IsUndoStackEmpty())
        return fail("the undo stack is not empty after every undo\n");
    SequenceResult result;
    result.dropped = modelHistory.dropped;
    result.flagsLossy = flagsLossy;
    result.areaMoved = areaMoved;
    if (!modelHistory.dropped) {
        std::string diff = CompareData(host, start, 0.0);
        if (!diff.empty())
            return fail("after every undo, against the start:\n" + diff);
        result.restored = true;
    }
    return result;
}

TEST(EditSequenceModel, EditsUndoAndRedoAgreeWithTheModel) {
    int restored = 0;
    int lossyRestored = 0;
    int areaRestored = 0;
    for (unsigned seq = 0; seq < 150; ++seq) {
        SequenceResult r = RunSequence(1000 + seq, 40, 0.55, seq % 3 == 0);
        ASSERT_TRUE(r.failure.empty()) << "sequence " << seq << ": " << r.failure;
        EXPECT_FALSE(r.dropped) << "sequence " << seq;
        restored += r.restored;
        lossyRestored += r.restored && r.flagsLossy;
        areaRestored += r.restored && r.areaMoved;
    }
    // Every sequence comes back to the start exactly, also those where a delete met a deleted
    // block (or an undelete a standing one) and those where an undo's area walk met other
    // blocks than its run: the cases that an undo by inverse attributes got wrong.
    EXPECT_EQ(restored, 150);
    EXPECT_GE(lossyRestored, 50);
    EXPECT_GE(areaRestored, 30);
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
