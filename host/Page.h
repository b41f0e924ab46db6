#pragma once

#include "host/HostExport.h"
#include "host/Point.h"

// A rectangle in the x-y plane. Points on its border are inside; a rectangle given with a
// minimum above its maximum is normalised.
class TAVHOST_API Page {
public:
    Page() = default;
    Page(double xmin, double ymin, double xmax, double ymax) { Set(xmin, ymin, xmax, ymax); }

    void Set(double xmin, double ymin, double xmax, double ymax);
    bool IsPointInPage(const Point& p) const;

    double GetXmin() const { return m_xmin; }
    double GetYmin() const { return m_ymin; }
    double GetXmax() const { return m_xmax; }
    double GetYmax() const { return m_ymax; }

    friend bool operator==(const Page& a, const Page& b) {
        return a.m_xmin == b.m_xmin && a.m_ymin == b.m_ymin && a.m_xmax == b.m_xmax &&
               a.m_ymax == b.m_ymax;
    }

private:
    double m_xmin = 0.0;
    double m_ymin = 0.0;
    double m_xmax = 0.0;
    double m_ymax = 0.0;
};
