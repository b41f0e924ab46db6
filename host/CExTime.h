#pragma once

#include "host/HostExport.h"

// A point in time, in seconds since 1970-01-01 UTC.
class TAVHOST_API CExTime {
public:
    CExTime() = default;
    explicit CExTime(double seconds) : m_seconds(seconds) {}

    // The current time.
    CExTime GetCurTime() const;
    double GetSeconds() const { return m_seconds; }

private:
    double m_seconds = 0.0;
};
