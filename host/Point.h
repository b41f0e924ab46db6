#pragma once

#include "host/HostExport.h"

// Three doubles with component-wise arithmetic. Selections give x and y as the X and Y values
// (or time and value for the time-based kinds) and z as 0 or a neighbour's time stamp.
struct TAVHOST_API Point {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    Point() = default;
    Point(double px, double py, double pz = 0.0) : x(px), y(py), z(pz) {}

    Point& operator+=(const Point& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Point& operator-=(const Point& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    friend Point operator+(Point a, const Point& b) { return a += b; }
    friend Point operator-(Point a, const Point& b) { return a -= b; }
    friend Point operator*(const Point& a, double f) { return Point(a.x * f, a.y * f, a.z * f); }
    friend Point operator*(double f, const Point& a) { return a * f; }
    friend Point operator/(const Point& a, double d) { return Point(a.x / d, a.y / d, a.z / d); }
    friend bool operator==(const Point& a, const Point& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
    friend bool operator!=(const Point& a, const Point& b) { return !(a == b); }
};
