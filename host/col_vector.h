#pragma once

#include "host/HostExport.h"

#include <vector>

// A dense column vector of doubles.
class TAVHOST_API col_vector {
public:
    explicit col_vector(int size = 0) : m_values(size > 0 ? size : 0, 0.0) {}

    int size() const { return static_cast<int>(m_values.size()); }
    double& operator[](int i) { return m_values[i]; }
    double operator[](int i) const { return m_values[i]; }

private:
    std::vector<double> m_values;
};
