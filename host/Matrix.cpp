#include "host/Matrix.h"

#include <algorithm>
#include <cmath>
#include <utility>

const Matrix Matrix::NULL_MATRIX;

Matrix::Matrix(int rows, int cols)
    : m_rows(rows > 0 ? rows : 0), m_cols(cols > 0 ? cols : 0),
      m_values(static_cast<std::size_t>(m_rows) * m_cols, 0.0) {}

Matrix::Matrix(int rows, int cols, const double* values) : Matrix(rows, cols) {
    if (values)
        std::copy(values, values + m_values.size(), m_values.begin());
}

Matrix Matrix::inv() const {
    if (m_rows == 0 || m_rows != m_cols)
        return NULL_MATRIX;
    const int n = m_rows;
    // Relative tolerance: a pivot this small against its row's largest entry means the rows
    // are (numerically) dependent, as when two sample times of a Vandermonde matrix coincide.
    const double tolerance = 1e-12;
    Matrix a(*this);
    Matrix result(n, n);
    for (int i = 0; i < n; ++i)
        result(i, i) = 1.0;
    std::vector<double> scale(n, 0.0);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c)
            scale[r] = std::max(scale[r], std::fabs(a(r, c)));
        if (!(scale[r] > 0.0) || !std::isfinite(scale[r]))
            return NULL_MATRIX;
    }
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        double best = std::fabs(a(col, col)) / scale[col];
        for (int r = col + 1; r < n; ++r) {
            double candidate = std::fabs(a(r, col)) / scale[r];
            if (candidate > best) {
                best = candidate;
                pivot = r;
            }
        }
        if (!(best > tolerance))
            return NULL_MATRIX;
        if (pivot != col) {
            for (int c = 0; c < n; ++c) {
                std::swap(a(pivot, c), a(col, c));
                std::swap(result(pivot, c), result(col, c));
            }
            std::swap(scale[pivot], scale[col]);
        }
        double d = a(col, col);
        for (int c = 0; c < n; ++c) {
            a(col, c) /= d;
            result(col, c) /= d;
        }
        for (int r = 0; r < n; ++r) {
            if (r == col)
                continue;
            double f = a(r, col);
            if (f == 0.0)
                continue;
            for (int c = 0; c < n; ++c) {
                a(r, c) -= f * a(col, c);
                result(r, c) -= f * result(col, c);
            }
        }
    }
    return result;
}

col_vector operator*(const Matrix& m, const col_vector& v) {
    if (m.m_cols != v.size())
        return col_vector();
    col_vector out(m.m_rows);
    for (int r = 0; r < m.m_rows; ++r) {
        double sum = 0.0;
        for (int c = 0; c < m.m_cols; ++c)
            sum += m(r, c) * v[c];
        out[r] = sum;
    }
    return out;
}
