#include "toolkit/report/TrackMeasures.h"

#include "toolkit/common/SurveyLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavproc {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double PI = 3.14159265358979323846;

const char* const NAMES[TrackMeasures::Count] = {"smg", "cmg", "interval", "residual"};

double Median(std::vector<double>& v) {
    const std::size_t n = v.size();
    std::sort(v.begin(), v.end());
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

} // namespace

TrackMeasures TrackMeasures::Compute(const Series& track, std::size_t neighbours) {
    TrackMeasures m;
    const std::size_t n = track.Size();
    for (auto& v : m.values)
        v.assign(n, NaN);
    std::vector<std::size_t> kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!track.deleted[i])
            kept.push_back(i);
    for (std::size_t k = 1; k < kept.size(); ++k) {
        const std::size_t a = kept[k - 1], b = kept[k];
        const double dx = track.X(b) - track.X(a), dy = track.Y(b) - track.Y(a);
        const double dt = track.times[b] - track.times[a];
        m.values[Interval][b] = dt;
        m.values[Smg][b] = dt > 0 ? std::hypot(dx, dy) / dt : NaN;
        if (dx != 0.0 || dy != 0.0) {
            double course = std::atan2(dx, dy) * 180.0 / PI;
            m.values[Cmg][b] = course < 0 ? course + 360.0 : course;
        }
    }
    std::vector<double> xs, ys;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        xs.clear();
        ys.clear();
        const std::size_t from = k >= neighbours ? k - neighbours : 0;
        const std::size_t to = std::min(kept.size() - 1, k + neighbours);
        for (std::size_t j = from; j <= to; ++j)
            if (j != k) {
                xs.push_back(track.X(kept[j]));
                ys.push_back(track.Y(kept[j]));
            }
        if (xs.size() < 2)
            continue;
        const std::size_t i = kept[k];
        m.values[Residual][i] = std::hypot(track.X(i) - Median(xs), track.Y(i) - Median(ys));
    }
    return m;
}

const char* TrackMeasures::Name(int measure) {
    return measure >= 0 && measure < Count ? NAMES[measure] : "";
}

int TrackMeasures::Find(const std::string& name) {
    for (int m = 0; m < Count; ++m)
        if (name == NAMES[m])
            return m;
    return -1;
}

Quantity TrackMeasures::QuantityOf(int measure) {
    Quantity q;
    q.name = Name(measure);
    switch (measure) {
    case Smg:
        q.name = "speed made good";
        q.unit = "m/s";
        break;
    case Cmg:
        q.name = "course made good";
        q.unit = "°";
        q.angle = true;
        break;
    case Interval:
        q.name = "interval";
        q.unit = "s";
        break;
    case Residual:
        q.name = "distance from the median of the neighbours";
        q.unit = "m";
        break;
    }
    return q;
}

Series TrackMeasures::Of(const Series& track, int measure) {
    const std::vector<double> v = Compute(track).values[measure];
    Series series;
    series.id = track.id;
    series.name = Name(measure);
    series.elements = {series.name};
    series.width = 1;
    for (std::size_t i = 0; i < track.Size(); ++i)
        if (!std::isnan(v[i])) {
            series.times.push_back(track.times[i]);
            series.values.push_back(v[i]);
            series.deleted.push_back(0);
        }
    return series;
}

bool TrackMeasures::Read(const DAX::FileAccess& file, int measure, bool recorded, Series& series,
                         std::string& error) {
    CDataId id = SurveyLayout::PositionItem(file);
    if (!id.IsValid()) {
        error = std::string("'") + Name(measure) +
                "' is a measure of a track: the file has no position";
        return false;
    }
    Series track;
    if (recorded) {
        if (!SeriesReader::ReadRecorded(file, id, track, error))
            return false;
    } else {
        if (!SeriesReader::Read(file, id, track, error))
            return false;
    }
    series = Of(track, measure);
    return true;
}

} // namespace tavproc
