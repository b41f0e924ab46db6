#pragma once

// The edits of the model test as plain descriptions: what a host would ask of the factories.
// The host side (EditSequenceModelTest.cpp) turns one into real selections and processors; the
// reference model (ReferenceModel) computes from one what the data must become.

#include <vector>

namespace tavmodel {

enum SelectionKind { TIME = 1, TIME_RANGE = 2, POINT = 3, POINT_RANGE = 4, AREA = 5 };

enum ProcessorKind {
    DELETE = 1,
    UNDELETE = 2,
    POSITION_MOVE = 3,
    VALUE_MOVE = 4,
    POSITION_CUBIC = 5,
    POSITION_LINEAR = 6,
    VALUE_CUBIC = 7,
    VALUE_LINEAR = 8,
    FILTER = 9,
    MULTI = 10,
    POSITION_SMOOTH = 11,
    VALUE_SMOOTH = 12,
};

constexpr unsigned short NO_INDEX = 0xFFFF;

// One selection of a model item, with the three factory indices.
struct Leaf {
    int kind = TIME;
    int item = 0;
    double tmin = 0.0;
    double tmax = 0.0;
    unsigned short x = 0;            // first factory index (the X element of the spatial kinds)
    unsigned short y = 1;            // second: the Y element
    unsigned short array = NO_INDEX; // third: the array entry (time range only)
    double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0; // area bounds, as set
};

struct Edit {
    int type = FILTER;
    std::vector<Leaf> leaves;    // the selection: one leaf, or the children of a multi selection
    bool multiSelection = false; // true: the leaves are children of a multi selection
    double a = 0.0;              // X shift, or the value shift
    double b = 0.0;              // Y shift
    unsigned short element = 0;  // element of a value move
    unsigned short entry = NO_INDEX; // its array entry ("array_index"), or none
    std::vector<Edit> children;      // of a multi processor
};

inline bool IsStepProcessor(int type) {
    return (type >= POSITION_CUBIC && type <= VALUE_LINEAR) || type == POSITION_SMOOTH ||
           type == VALUE_SMOOTH;
}

inline bool IsPositionProcessor(int type) {
    return type == POSITION_CUBIC || type == POSITION_LINEAR || type == POSITION_SMOOTH;
}

} // namespace tavmodel
