#include "toolkit/tide/TideRecord.h"

#include "host/Matrix.h"
#include "host/col_vector.h"

#include <algorithm>

namespace tavproc {

namespace {

// The cubic through four samples (time, value), as the value interpolation computes it: times
// counted from the nearest sample before, the 4 x 4 system of (1, s, s^2, s^3) inverted.
// False when the matrix cannot be inverted.
bool Cubic(const double (&x)[4], const double (&y)[4], double t, double& value) {
    const double origin = x[1];
    double rows[16];
    for (int r = 0; r < 4; ++r) {
        const double s = x[r] - origin;
        rows[4 * r] = 1.0;
        rows[4 * r + 1] = s;
        rows[4 * r + 2] = s * s;
        rows[4 * r + 3] = s * s * s;
    }
    const Matrix inverse = Matrix(4, 4, rows).inv();
    if (inverse == Matrix::NULL_MATRIX)
        return false;
    col_vector v(4);
    for (int r = 0; r < 4; ++r)
        v[r] = y[r];
    const col_vector k = inverse * v;
    const double s = t - origin;
    value = k[0] + k[1] * s + k[2] * s * s + k[3] * s * s * s;
    return true;
}

} // namespace

TideRecord::Status TideRecord::LevelAt(double t, double maxGap, double& level) const {
    const std::size_t n = times.size();
    const std::size_t a0 =
        static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
    if (a0 < n && times[a0] == t) {
        level = levels[a0];
        return Status::Level;
    }
    if (a0 == 0 || a0 == n)
        return Status::Outside;
    const std::size_t b0 = a0 - 1;
    if (times[a0] - times[b0] > maxGap)
        return Status::Gap;
    const bool twoBefore = b0 >= 1 && times[b0] - times[b0 - 1] <= maxGap;
    const bool twoAfter = a0 + 1 < n && times[a0 + 1] - times[a0] <= maxGap;
    if (twoBefore && twoAfter) {
        const double x[4] = {times[b0 - 1], times[b0], times[a0], times[a0 + 1]};
        const double y[4] = {levels[b0 - 1], levels[b0], levels[a0], levels[a0 + 1]};
        if (Cubic(x, y, t, level))
            return Status::Level;
    }
    level = levels[b0] + (levels[a0] - levels[b0]) * (t - times[b0]) / (times[a0] - times[b0]);
    return Status::Level;
}

double TideRecord::UsualInterval() const {
    if (times.size() < 2)
        return 0.0;
    std::vector<double> d;
    d.reserve(times.size() - 1);
    for (std::size_t i = 1; i < times.size(); ++i)
        d.push_back(times[i] - times[i - 1]);
    std::nth_element(d.begin(), d.begin() + static_cast<long>(d.size() / 2), d.end());
    return d[d.size() / 2];
}

double TideRecord::Mean() const {
    double sum = 0.0;
    for (double v : levels)
        sum += v;
    return levels.empty() ? 0.0 : sum / static_cast<double>(levels.size());
}

} // namespace tavproc
