#pragma once

#include "toolkit/report/QcRules.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tavproc {

// A time as the user wrote it, resolved against the data later: seconds since 1970 or an ISO
// date and time ("2010-10-05T12:30:00Z"), a time of day ("12:30:00", on the day of the item's
// first block), or seconds after the item's first block ("+600").
struct GivenTime {
    enum class Kind { Absolute, TimeOfDay, Relative };
    Kind kind = Kind::Absolute;
    double value = 0.0;
    std::string text; // as written, for messages
    // How far from the time a block may lie and still stand at it: half of the last digit
    // written, and at most half a millisecond (the precision the tool prints times with), so
    // that a time copied from the tool's output selects the block it was printed for.
    double tolerance = 0.0005;

    // The time in seconds since 1970, given the time of the item's first block.
    double Resolve(double firstBlock) const;
};

// One selection of an edit, before it is made through the selection factory.
struct SelectionPlan {
    enum class Kind { Time, TimeRange, Point, PointRange, Area };
    Kind kind = Kind::Time;
    GivenTime from; // Time, Point: the time; ranges: the first time
    GivenTime to;   // ranges: the last time
    double xmin = 0.0, ymin = 0.0, xmax = 0.0, ymax = 0.0; // Area, metres

    // The selection factory's type code: 1 time, 2 time range, 3 point, 4 point range, 5 area.
    int TypeCode() const;
    // The kind the host builds for an item: on a position the point kinds (a time gives a point
    // selection, 3, a range a point range, 4), whose points and neighbours are (X, Y, time), as
    // the position processors read them; on values the kind itself.
    int TypeCodeFor(bool position) const;
    // True for the kinds that read a position's X and Y.
    bool IsSpatial() const;
    // "area 512000 6182000 512400 6182300", as the shell writes it.
    std::string Describe() const;
};

// The processor of an edit and its parameters.
struct ProcessorPlan {
    // Revert is the host's own edit (RevertEdit), not a processor of the library.
    enum class Kind { Delete, Undelete, Move, Interpolate, Smooth, FillGaps, Revert };
    Kind kind = Kind::Delete;
    double dx = 0.0, dy = 0.0; // Move of a position
    double dv = 0.0;           // Move of a value
    bool valueMove = false;    // Move: one amount (a value) rather than two (a position)
    bool linear = true;        // Interpolate: linear, else cubic
    // FillGaps: the most blocks one fill may add. A fill over a wrong time stamp (a jump of
    // years) would otherwise add blocks by the million; the edit is refused instead.
    static constexpr std::size_t DEFAULT_MAX_FILL = 1000000;
    std::size_t maxFill = DEFAULT_MAX_FILL;
    // FillGaps: the longest gap to fill, in seconds (0 for any), and as written.
    double maxGap = 0.0;
    std::string maxGapText;

    // The processor factory's type code for an edit of a position item or of a value item:
    // delete 1, undelete 2, move 3 / 4, interpolate cubic 5 / 7, linear 6 / 8, smooth 11 / 12,
    // fill gaps 13; 0 for revert.
    int TypeCode(bool position) const;
    std::string Describe() const;
};

// One edit: an item, one or more selections (more than one make a list, a multi selection of
// type 6) and a processor.
struct EditPlan {
    static constexpr int MULTI_SELECTION = 6;

    std::string item; // name or number; empty: the position item, else the only item
    // The user said that the item may be one that holds values as recorded (a device item);
    // without it, edits go to edited items only.
    bool recordedOk = false;
    std::vector<SelectionPlan> selections;
    // Rules that pick blocks by what they hold (QcRules). Their picks are joined; with
    // selections as well, the edit takes only the blocks that both the rules and the selections
    // pick. An edit needs a selection or a rule.
    std::vector<QcRule> rules;
    ProcessorPlan processor;

    // The selection type code of the whole plan: the one selection's, or 6 for a list.
    int SelectionTypeCode() const;
    std::string Describe() const;
};

} // namespace tavproc
