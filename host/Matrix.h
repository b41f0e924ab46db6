#pragma once

#include "host/HostExport.h"
#include "host/col_vector.h"

#include <vector>

// A dense matrix of doubles, row-major.
class TAVHOST_API Matrix {
public:
    // The value `inv` gives for a matrix that cannot be inverted: a 0 x 0 matrix.
    static const Matrix NULL_MATRIX;

    Matrix() = default;
    Matrix(int rows, int cols);
    // `values` holds rows x cols doubles, row by row.
    Matrix(int rows, int cols, const double* values);

    int GetRows() const { return m_rows; }
    int GetCols() const { return m_cols; }
    double& operator()(int r, int c) { return m_values[r * m_cols + c]; }
    double operator()(int r, int c) const { return m_values[r * m_cols + c]; }

    // Inverse by Gauss-Jordan elimination with scaled partial pivoting. NULL_MATRIX when the
    // matrix is not square or a pivot falls below a tolerance relative to its row's scale.
    Matrix inv() const;

    friend bool operator==(const Matrix& a, const Matrix& b) {
        return a.m_rows == b.m_rows && a.m_cols == b.m_cols && a.m_values == b.m_values;
    }
    friend bool operator!=(const Matrix& a, const Matrix& b) { return !(a == b); }

    // Product with a column vector of matching size (an empty vector otherwise).
    friend TAVHOST_API col_vector operator*(const Matrix& m, const col_vector& v);

private:
    int m_rows = 0;
    int m_cols = 0;
    std::vector<double> m_values;
};
