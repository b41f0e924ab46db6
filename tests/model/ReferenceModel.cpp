#include "model/ReferenceModel.h"

#include <algorithm>
#include <cmath>

namespace tavmodel {

namespace {

int OperationOf(const Edit& e) {
    switch (e.type) {
    case DELETE:
        return 1;
    case POSITION_MOVE:
        return 2;
    case MULTI:
        return e.children.empty() ? 0 : OperationOf(e.children.back());
    default:
        return 0; // the other kinds set no operation code
    }
}

bool IsRange(int kind) {
    return kind == TIME_RANGE || kind == POINT_RANGE;
}

bool IsTimeKind(int kind) {
    return kind == TIME || kind == TIME_RANGE;
}

// The cubic through four samples (s, d), evaluated at `at` in Lagrange's form; false when two
// sample times are equal.
bool Cubic(const double s[4], const double d[4], double at, double& value) {
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (s[i] == s[j])
                return false;
    value = 0.0;
    for (int i = 0; i < 4; ++i) {
        double term = d[i];
        for (int j = 0; j < 4; ++j)
            if (j != i)
                term *= (at - s[j]) / (s[i] - s[j]);
        value += term;
    }
    return true;
}

} // namespace

Instance::Instance(const Edit& e) : edit(e), leaves(e.leaves.size()) {
    for (const Edit& child : e.children)
        children.emplace_back(child);
}

int ReferenceModel::Slot(int item, unsigned short element, unsigned short entry) const {
    if (items[item].position)
        return element;
    return element == 0 ? 0 : 1 + (entry == NO_INDEX ? 0 : entry);
}

double ReferenceModel::Read(int item, int row, unsigned short element, unsigned short entry) const {
    return items[item].rows[row].v[Slot(item, element, entry)];
}

Outcome ReferenceModel::Apply(Instance& p, bool undo) {
    Outcome out;
    out.ok = Run(p, undo, nullptr, out);
    return out;
}

bool ReferenceModel::Run(Instance& p, bool undo, std::vector<Record>* parent, Outcome& out) {
    const Edit& e = p.edit;
    if (e.type == FILTER)
        return false; // does nothing, sends nothing
    if (IsStepProcessor(e.type))
        return RunSteps(p, undo, parent, out);
    std::vector<Record> records;
    bool ok = true;
    if (e.type == MULTI) {
        // Children run first to last and are taken back last to first; their records climb to
        // the topmost processor.
        for (std::size_t k = 0; k < p.children.size(); ++k)
            ok = Run(p.children[undo ? p.children.size() - 1 - k : k], undo, &records, out) && ok;
    } else {
        RunEdit(p, undo, records, out);
    }
    if (parent)
        parent->insert(parent->end(), records.begin(), records.end());
    else
        out.sent.push_back({OperationOf(e), records});
    return ok;
}

// ------------------------------------------------------------------------------------------------
// Selections.

int ReferenceModel::FirstAtOrAfter(int item, double t) const {
    const Series& s = items[item].rows;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i].t >= t)
            return static_cast<int>(i);
    return -1;
}

// The nearest block before `t` that is not deleted, else `t` itself.
double ReferenceModel::LastLiveBefore(int item, double t) const {
    double found = t;
    for (const Row& r : items[item].rows)
        if (r.t < t && !r.deleted)
            found = r.t;
    return found;
}

double ReferenceModel::FirstLiveAfter(int item, double t) const {
    for (const Row& r : items[item].rows)
        if (r.t > t && !r.deleted)
            return r.t;
    return t;
}

// The rows a walk of the selection visits, in order, deleted ones included.
std::vector<int> ReferenceModel::Walk(const Leaf& leaf) const {
    const Series& s = items[leaf.item].rows;
    std::vector<int> rows;
    int first = FirstAtOrAfter(leaf.item, leaf.tmin);
    switch (leaf.kind) {
    case TIME:
    case POINT:
        if (first >= 0)
            rows.push_back(first);
        break;
    case TIME_RANGE:
    case POINT_RANGE:
        // A point range takes its first block even beyond the end of the range.
        if (first < 0 || (leaf.kind == TIME_RANGE && s[first].t > leaf.tmax))
            break;
        rows.push_back(first);
        for (int i = first + 1; i < static_cast<int>(s.size()) && s[i].t <= leaf.tmax; ++i)
            rows.push_back(i);
        break;
    case AREA: {
        // Bounds given with a minimum above the maximum are turned round; borders are inside.
        double x0 = std::min(leaf.xmin, leaf.xmax), x1 = std::max(leaf.xmin, leaf.xmax);
        double y0 = std::min(leaf.ymin, leaf.ymax), y1 = std::max(leaf.ymin, leaf.ymax);
        for (int i = 0; i < static_cast<int>(s.size()); ++i) {
            double x = Read(leaf.item, i, leaf.x, NO_INDEX);
            double y = Read(leaf.item, i, leaf.y, NO_INDEX);
            if (x >= x0 && x <= x1 && y >= y0 && y <= y1)
                rows.push_back(i);
        }
        break;
    }
    }
    return rows;
}

// Whether a range walk that visited `rows` ended on a block beyond the range (rather than at
// the end of the data), which leaves deleted blocks excluded from the item's searches.
bool ReferenceModel::EndsBeyond(const Leaf& leaf, const std::vector<int>& rows) const {
    return IsRange(leaf.kind) && !rows.empty() &&
           rows.back() + 1 < static_cast<int>(items[leaf.item].rows.size());
}

ReferenceModel::Point ReferenceModel::NeighbourPoint(const Leaf& leaf, int row) const {
    const Row& r = items[leaf.item].rows[row];
    if (IsTimeKind(leaf.kind)) {
        unsigned short entry = leaf.kind == TIME_RANGE ? leaf.array : NO_INDEX;
        return {r.t, Read(leaf.item, row, leaf.y, entry), r.t};
    }
    return {Read(leaf.item, row, leaf.x, NO_INDEX), Read(leaf.item, row, leaf.y, NO_INDEX), r.t};
}

// Up to two blocks before the first of the selection that are not deleted, nearest first. False,
// with the list as it was, when the selection's first step fails (or it has no such query).
bool ReferenceModel::Before(const Leaf& leaf, std::vector<Point>& points) const {
    if (leaf.kind == AREA)
        return false;
    const Series& s = items[leaf.item].rows;
    int first = FirstAtOrAfter(leaf.item, leaf.tmin);
    if (first < 0 || (leaf.kind == TIME_RANGE && s[first].t > leaf.tmax))
        return false;
    points.clear();
    for (int i = first - 1; i >= 0 && points.size() < 2; --i)
        if (!s[i].deleted)
            points.push_back(NeighbourPoint(leaf, i));
    return !points.empty();
}

// Up to two blocks after the selection that are not deleted, nearest first. The range kinds
// count from their last block at or before the end of the range, found with deleted blocks
// included or not as the item's searches stand (`includeDeleted`).
bool ReferenceModel::After(const Leaf& leaf, bool includeDeleted,
                           std::vector<Point>& points) const {
    if (leaf.kind == AREA)
        return false;
    const Series& s = items[leaf.item].rows;
    int from = -1;
    if (IsRange(leaf.kind)) {
        for (int i = 0; i < static_cast<int>(s.size()); ++i)
            if (s[i].t <= leaf.tmax && (includeDeleted || !s[i].deleted))
                from = i;
    } else {
        from = FirstAtOrAfter(leaf.item, leaf.tmin);
    }
    if (from < 0)
        return false;
    points.clear();
    for (int i = from + 1; i < static_cast<int>(s.size()) && points.size() < 2; ++i)
        if (!s[i].deleted)
            points.push_back(NeighbourPoint(leaf, i));
    return !points.empty();
}

Record ReferenceModel::OneBlockRecord(int item, double t) const {
    return {item, LastLiveBefore(item, t), FirstLiveAfter(item, t), true};
}

// One selection's Update with the edit's attributes: the blocks written and the record handed on.
Record ReferenceModel::UpdateLeaf(const Leaf& leaf, LeafMemory& memory, const Edit& e, bool undo,
                                  std::vector<std::pair<int, int>>& imaged, Outcome& out) {
    ItemModel& item = items[leaf.item];
    std::vector<int> rows = Walk(leaf);
    if (leaf.kind == AREA) {
        // The area is searched afresh by every walk: an undo's walk finds the blocks inside it
        // now, which need not be those its run changed (it puts back those alone).
        if (undo && rows != memory.lastRun)
            out.areaMoved = true;
        if (!undo)
            memory.lastRun = rows;
    }
    Record r{leaf.item, memory.notifyMin, memory.notifyMax,
             undo ? !memory.images.empty() : !rows.empty()};
    if (leaf.kind != AREA)
        r.from = LastLiveBefore(leaf.item, leaf.tmin);
    else if (!rows.empty())
        r.from = LastLiveBefore(leaf.item, item.rows[rows.front()].t);
    if (leaf.kind == TIME || leaf.kind == POINT)
        r.to = FirstLiveAfter(leaf.item, leaf.tmin);

    for (int i : undo ? std::vector<int>() : rows) {
        Row& row = item.rows[i];
        // The row as it was before this run, unless an earlier selection of the run wrote it.
        if (std::none_of(imaged.begin(), imaged.end(), [&](const std::pair<int, int>& k) {
                return k == std::make_pair(leaf.item, i);
            })) {
            memory.images.emplace_back(i, row);
            imaged.emplace_back(leaf.item, i);
        }
        switch (e.type) {
        case DELETE:
        case UNDELETE: {
            bool mark = e.type == DELETE;
            if (row.deleted == mark)
                out.redundantFlagWrite = true;
            row.deleted = mark;
            break;
        }
        case POSITION_MOVE:
            if (item.position) {
                row.v[0] += e.a;
                row.v[1] += e.b;
            }
            break;
        case VALUE_MOVE:
            row.v[Slot(leaf.item, e.element, e.entry)] += e.a;
            break;
        }
    }

    // The end of the window is found by the step that ends the walk (after the writes of a run,
    // which do not move it).
    if (IsRange(leaf.kind) && !rows.empty())
        r.to = EndsBeyond(leaf, rows) ? FirstLiveAfter(leaf.item, leaf.tmax) : leaf.tmax;
    if (leaf.kind == AREA && !rows.empty()) {
        // To the first block after the last one inside that is not deleted, over deleted ones.
        r.to = item.rows[rows.back()].t;
        for (std::size_t i = rows.back() + 1; i < item.rows.size(); ++i) {
            r.to = item.rows[i].t;
            if (!item.rows[i].deleted)
                break;
        }
    }
    memory.notifyMin = r.from;
    memory.notifyMax = r.to;
    // The undo puts back the rows of its run as the selection hands on its record, after its
    // walk.
    if (undo) {
        for (const auto& image : memory.images)
            item.rows[image.first] = image.second;
        memory.images.clear();
    }
    return r;
}

void ReferenceModel::RunEdit(Instance& p, bool undo, std::vector<Record>& records, Outcome& out) {
    std::vector<std::pair<int, int>> imaged; // (item, row) written in this run
    if (!undo)
        for (LeafMemory& memory : p.leaves)
            memory.images.clear();
    for (std::size_t i = 0; i < p.edit.leaves.size(); ++i)
        records.push_back(UpdateLeaf(p.edit.leaves[i], p.leaves[i], p.edit, undo, imaged, out));
}

// ------------------------------------------------------------------------------------------------
// Interpolation and smoothing.

ReferenceModel::Point ReferenceModel::InterpolatePosition(const Point& cur,
                                                          const std::vector<Point>& before,
                                                          const std::vector<Point>& after,
                                                          bool linear) const {
    const Point& b0 = before[0];
    const Point& a0 = after[0];
    double u = a0.t == b0.t ? 1.0 : (cur.t - b0.t) / (a0.t - b0.t);
    Point result{b0.x + (a0.x - b0.x) * u, b0.y + (a0.y - b0.y) * u, cur.t};
    if (linear || before.size() < 2 || after.size() < 2)
        return result;
    // Along the chord from b0 to a0 at a uniform rate in time; across it, the cubic through the
    // distances of the four neighbours from the chord.
    double len = std::hypot(a0.x - b0.x, a0.y - b0.y);
    if (len == 0.0)
        return cur;
    double e1 = (a0.y - b0.y) / len;
    double e2 = (b0.x - a0.x) / len;
    double f = -(b0.x * e1 + b0.y * e2);
    auto distance = [&](const Point& q) { return e1 * q.x + e2 * q.y + f; };
    const Point& b1 = before[1];
    const Point& a1 = after[1];
    const double s[4] = {b1.t - b0.t, 0.0, a0.t - b0.t, a1.t - b0.t};
    const double d[4] = {distance(b1), distance(b0), distance(a0), distance(a1)};
    double at = cur.t - b0.t;
    double across = 0.0;
    if (!Cubic(s, d, at, across))
        return cur;
    double along = at / (a0.t - b0.t) * len;
    result.x = b0.x + across * e1 - along * e2;
    result.y = b0.y + across * e2 + along * e1;
    return result;
}

// The correction to the value: the chord (or cubic) through the neighbours at the block's time
// minus the value. The neighbours carry their time in x.
double ReferenceModel::InterpolateValue(const Point& cur, const std::vector<Point>& before,
                                        const std::vector<Point>& after, bool linear) const {
    const Point& b0 = before[0];
    const Point& a0 = after[0];
    if (a0.x == b0.x)
        return 0.0;
    double chord = b0.y + (a0.y - b0.y) * (cur.x - b0.x) / (a0.x - b0.x);
    if (linear || before.size() < 2 || after.size() < 2)
        return chord - cur.y;
    const Point& b1 = before[1];
    const Point& a1 = after[1];
    const double s[4] = {b1.x - b0.x, 0.0, a0.x - b0.x, a1.x - b0.x};
    const double d[4] = {b1.y, b0.y, a0.y, a1.y};
    double value = 0.0;
    if (!Cubic(s, d, cur.x - b0.x, value))
        return 0.0;
    return value - cur.y;
}

std::vector<Step> ReferenceModel::InterpolationSteps(const Instance& p) {
    const Edit& e = p.edit;
    const bool position = IsPositionProcessor(e.type);
    const bool linear = e.type == POSITION_LINEAR || e.type == VALUE_LINEAR;
    std::vector<Step> steps;
    std::vector<Point> before, after;
    for (const Leaf& leaf : e.leaves) {
        std::vector<int> rows = Walk(leaf);
        if (rows.empty())
            break; // a child with nothing to visit ends the walk of a multi selection
        for (int row : rows) {
            // A block whose selection answers either query with false gets no step. (Read
            // literally, the lists would keep the neighbours of an earlier child of a multi
            // selection when a child without queries, an area, answers false.)
            if (!Before(leaf, before) || !After(leaf, true, after))
                continue;
            double t = items[leaf.item].rows[row].t;
            if (position) {
                Point cur{Read(leaf.item, row, leaf.x, NO_INDEX),
                          Read(leaf.item, row, leaf.y, NO_INDEX), t};
                Point moved = InterpolatePosition(cur, before, after, linear);
                steps.push_back({leaf.item, t, {{0, moved.x - cur.x}, {1, moved.y - cur.y}}});
            } else {
                // A multi selection has no array entry of its own: the value is read, and the
                // step written, at the element's first entry.
                unsigned short entry =
                    e.multiSelection || leaf.kind != TIME_RANGE ? NO_INDEX : leaf.array;
                Point cur{t, Read(leaf.item, row, leaf.y, entry), t};
                double correction = InterpolateValue(cur, before, after, linear);
                steps.push_back({leaf.item, t, {{Slot(leaf.item, leaf.y, entry), correction}}});
            }
        }
    }
    return steps;
}

std::vector<Step> ReferenceModel::SmoothingSteps(const Instance& p) {
    const Edit& e = p.edit;
    const bool position = e.type == POSITION_SMOOTH;
    const Leaf& first = e.leaves.front();
    std::vector<Step> steps;
    std::vector<Point> window;
    // The step for the centre of a full window, on the item and element of `leaf`.
    auto feed = [&](const Point& point, const Leaf& leaf, unsigned short entry) {
        window.push_back(point);
        if (window.size() > 5)
            window.erase(window.begin());
        if (window.size() < 5)
            return;
        const Point& centre = window[2];
        double sx = 0.0, sy = 0.0;
        for (const Point& w : window) {
            sx += w.x;
            sy += w.y;
        }
        if (position)
            steps.push_back(
                {leaf.item, centre.t, {{0, sx / 5 - centre.x}, {1, sy / 5 - centre.y}}});
        else
            steps.push_back(
                {leaf.item, centre.t, {{Slot(leaf.item, leaf.y, entry), sy / 5 - centre.y}}});
    };
    auto entryOf = [&](const Leaf& leaf) {
        return e.multiSelection || leaf.kind != TIME_RANGE ? NO_INDEX : leaf.array;
    };

    // Before the first step a multi selection answers with its first child.
    std::vector<Point> before;
    Before(first, before);
    for (auto it = before.rbegin(); it != before.rend(); ++it)
        feed(*it, first, entryOf(first));

    // After the walk a multi selection answers with its first child again, unless the walk
    // ended at a child with nothing to visit: that child stays the current one.
    const Leaf* last = &first;
    bool includeDeleted = true;
    for (const Leaf& leaf : e.leaves) {
        std::vector<int> rows = Walk(leaf);
        includeDeleted = !EndsBeyond(leaf, rows);
        if (rows.empty()) {
            last = &leaf;
            break;
        }
        unsigned short entry = entryOf(leaf);
        for (int row : rows) {
            const Row& r = items[leaf.item].rows[row];
            if (r.deleted)
                continue; // deleted points are neither moved nor counted
            Point point = position ? Point{Read(leaf.item, row, leaf.x, NO_INDEX),
                                           Read(leaf.item, row, leaf.y, NO_INDEX), r.t}
                                   : Point{r.t, Read(leaf.item, row, leaf.y, entry), r.t};
            feed(point, leaf, entry);
        }
    }

    std::vector<Point> after;
    After(*last, includeDeleted, after);
    for (const Point& point : after)
        feed(point, *last, entryOf(*last));
    return steps;
}

bool ReferenceModel::RunSteps(Instance& p, bool undo, std::vector<Record>* parent, Outcome& out) {
    // Every new position or value is computed from the data as it stands before any step runs;
    // the undo puts back the blocks of the steps of the last run, the last step first, and
    // nothing without one.
    if (undo && !p.holdsSteps)
        return false;
    if (!undo) {
        bool interpolation = p.edit.type != POSITION_SMOOTH && p.edit.type != VALUE_SMOOTH;
        p.steps = interpolation ? InterpolationSteps(p) : SmoothingSteps(p);
        p.holdsSteps = true;
    }
    std::vector<Record> records;
    for (std::size_t k = 0; k < p.steps.size(); ++k) {
        Step& step = p.steps[undo ? p.steps.size() - 1 - k : k];
        records.push_back(OneBlockRecord(step.item, step.t));
        Row& row = items[step.item].rows[FirstAtOrAfter(step.item, step.t)];
        if (undo) {
            row = step.before; // each step's block as its run found it, the last step first
            continue;
        }
        step.before = row;
        for (const auto& shift : step.shifts)
            row.v[shift.first] += shift.second;
    }
    // The steps' composite has no parent: it sends its own notification, with the position move's
    // code when it holds position steps. Then the processor notifies, without records.
    int operation = IsPositionProcessor(p.edit.type) && !p.steps.empty() ? 2 : 0;
    out.sent.push_back({operation, records});
    if (!parent)
        out.sent.push_back({0, {}});
    if (undo) {
        p.steps.clear();
        p.holdsSteps = false;
    }
    return true;
}

} // namespace tavmodel
