#pragma once

#include "host/HostExport.h"
#include "host/Point.h"

// The line through two points.
class TAVHOST_API Line {
public:
    Line() = default;
    Line(const Point& start, const Point& end) : m_start(start), m_end(end) {}

    const Point& GetStart() const { return m_start; }
    const Point& GetEnd() const { return m_end; }

    // Distance between the two points: in the x-y plane when `with3d` is false, else in space.
    double Length(bool with3d) const;

private:
    Point m_start;
    Point m_end;
};

// The crossing of two lines taken as unbounded, in the x-y plane (z plays no part). False for
// parallel (or degenerate) lines. `code` is 1 when the crossing lies within both segments,
// 0 otherwise.
TAVHOST_API bool Intersect(const Line& a, const Line& b, Point& crossing, long& code);
