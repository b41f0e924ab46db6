#pragma once

// A plain reference model of survey data under edits: rows of (time, element values, deleted)
// per item, changed by this model's own arithmetic from the definitions of the selections and
// processors, independently of the library. It also says which change notifications each run
// must send.
//
// An undo puts back the rows its run changed, each as it was before that run (a copy of the
// row taken when the run first wrote it); it walks its selections as the run did, so that its
// change records are those of a fresh walk of the data as the undo finds it.

#include "model/ModelEdit.h"

#include <vector>

namespace tavmodel {

struct Row {
    double t;
    std::vector<double> v; // value slots: X, Y for a position item; depth, beams[0..2] else
    bool deleted;
};
using Series = std::vector<Row>; // sorted by time

// The layouts of the model's items: a position item (elements X 0 and Y 1) or an item with a
// value element (0) and a three-entry array element (1).
struct ItemModel {
    bool position;
    Series rows;
};

// A change record a selection must hand on.
struct Record {
    int item;
    double from;
    double to;
    bool edited;
};

struct Notification {
    int operation;
    std::vector<Record> records;
};

// What one selection object remembers between the runs of the processor that holds it.
struct LeafMemory {
    double notifyMin = 0.0; // the window a selection keeps where a run does not set it
    double notifyMax = 0.0;
    std::vector<int> lastRun; // rows the last run went through (area selections)
    // The rows the last run changed through this selection, as they were before it; a row the
    // run had changed already through an earlier selection is not among them.
    std::vector<std::pair<int, Row>> images;
};

// One step of an interpolation or smoothing processor: a shift of some slots of one block.
struct Step {
    int item;
    double t;
    std::vector<std::pair<int, double>> shifts; // slot, amount
    Row before{};                               // the block as the step's run found it
};

// The model of one processor object as the history holds it.
struct Instance {
    Edit edit;
    std::vector<LeafMemory> leaves;
    std::vector<Instance> children;
    std::vector<Step> steps;
    bool holdsSteps = false;

    explicit Instance(const Edit& e);
};

struct Outcome {
    bool ok = true;
    std::vector<Notification> sent;
    bool redundantFlagWrite = false; // a delete mark written where it already stood
    bool areaMoved = false; // an undo through an area selection walked other blocks than its run
};

class ReferenceModel {
public:
    std::vector<ItemModel> items;

    // Runs (undo false) or takes back (undo true) the processor `p` as a host's history does.
    Outcome Apply(Instance& p, bool undo);

    // The slot of element `element`, entry `entry` (NO_INDEX: the first) of an item.
    int Slot(int item, unsigned short element, unsigned short entry) const;

private:
    struct Point {
        double x, y, t;
    };
    struct Child; // a leaf as the walk of its selection sees it

    bool Run(Instance& p, bool undo, std::vector<Record>* parent, Outcome& out);
    void RunEdit(Instance& p, bool undo, std::vector<Record>& records, Outcome& out);
    bool RunSteps(Instance& p, bool undo, std::vector<Record>* parent, Outcome& out);

    // Selection behaviour.
    std::vector<int> Walk(const Leaf& leaf) const;
    bool EndsBeyond(const Leaf& leaf, const std::vector<int>& rows) const;
    bool Before(const Leaf& leaf, std::vector<Point>& points) const;
    bool After(const Leaf& leaf, bool includeDeleted, std::vector<Point>& points) const;
    Point NeighbourPoint(const Leaf& leaf, int row) const;
    Record UpdateLeaf(const Leaf& leaf, LeafMemory& memory, const Edit& e, bool undo,
                      std::vector<std::pair<int, int>>& imaged, Outcome& out);
    Record OneBlockRecord(int item, double t) const;
    int FirstAtOrAfter(int item, double t) const;
    double LastLiveBefore(int item, double t) const;
    double FirstLiveAfter(int item, double t) const;

    // Processor arithmetic.
    std::vector<Step> InterpolationSteps(const Instance& p);
    std::vector<Step> SmoothingSteps(const Instance& p);
    Point InterpolatePosition(const Point& cur, const std::vector<Point>& before,
                              const std::vector<Point>& after, bool linear) const;
    double InterpolateValue(const Point& cur, const std::vector<Point>& before,
                            const std::vector<Point>& after, bool linear) const;
    double Read(int item, int row, unsigned short element, unsigned short entry) const;
};

} // namespace tavmodel
