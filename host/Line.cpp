#include "host/Line.h"

#include <cmath>

double Line::Length(bool with3d) const {
    double dx = m_end.x - m_start.x;
    double dy = m_end.y - m_start.y;
    double dz = with3d ? m_end.z - m_start.z : 0.0;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool Intersect(const Line& a, const Line& b, Point& crossing, long& code) {
    const Point& p = a.GetStart();
    const Point& q = b.GetStart();
    double rx = a.GetEnd().x - p.x, ry = a.GetEnd().y - p.y;
    double sx = b.GetEnd().x - q.x, sy = b.GetEnd().y - q.y;
    double denom = rx * sy - ry * sx;
    code = 0;
    if (denom == 0.0 || !std::isfinite(denom))
        return false;
    double qpx = q.x - p.x, qpy = q.y - p.y;
    double t = (qpx * sy - qpy * sx) / denom;
    double u = (qpx * ry - qpy * rx) / denom;
    crossing = Point(p.x + t * rx, p.y + t * ry, 0.0);
    code = (t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0) ? 1 : 0;
    return true;
}
