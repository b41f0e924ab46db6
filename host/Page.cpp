#include "host/Page.h"

#include <utility>

void Page::Set(double xmin, double ymin, double xmax, double ymax) {
    if (xmin > xmax)
        std::swap(xmin, xmax);
    if (ymin > ymax)
        std::swap(ymin, ymax);
    m_xmin = xmin;
    m_ymin = ymin;
    m_xmax = xmax;
    m_ymax = ymax;
}

bool Page::IsPointInPage(const Point& p) const {
    // Written as positive tests so that a NaN coordinate is outside.
    return p.x >= m_xmin && p.x <= m_xmax && p.y >= m_ymin && p.y <= m_ymax;
}
