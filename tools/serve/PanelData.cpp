#include "tools/serve/PanelData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace tavproc {

namespace {

// The first block at or after `from` and the one after the last block at or before `to`, with
// one more kept block on either side where there is one.
void WindowOf(const Series& s, const std::vector<double>& values, double from, double to,
              std::size_t& begin, std::size_t& end) {
    begin = static_cast<std::size_t>(std::lower_bound(s.times.begin(), s.times.end(), from) -
                                     s.times.begin());
    end = static_cast<std::size_t>(std::upper_bound(s.times.begin(), s.times.end(), to) -
                                   s.times.begin());
    while (begin > 0) {
        --begin;
        if (!s.deleted[begin] && !std::isnan(values[begin]))
            break;
    }
    while (end < s.Size()) {
        ++end;
        if (!s.deleted[end - 1] && !std::isnan(values[end - 1]))
            break;
    }
}

// Collects the points of one column (or one cell) and hands on its lowest and highest, in time
// order.
struct Bucket {
    bool any = false, gap = false;
    PanelData::Point low, high;
    void Add(const PanelData::Point& p) {
        if (!any) {
            low = high = p;
            any = true;
            return;
        }
        if (p.a < low.a)
            low = p;
        if (p.a > high.a)
            high = p;
    }
    void Flush(std::vector<PanelData::Point>& out) {
        if (!any)
            return;
        PanelData::Point first = low.t <= high.t ? low : high;
        PanelData::Point second = low.t <= high.t ? high : low;
        first.gap = gap;
        second.gap = false;
        out.push_back(first);
        if (second.t != first.t)
            out.push_back(second);
        any = gap = false;
    }
};

} // namespace

PanelData PanelData::ForTime(const Series& series, const std::vector<double>& values,
                             double interval, double from, double to, std::size_t columns) {
    PanelData data;
    if (series.Size() == 0 || to < from)
        return data;
    columns = std::max<std::size_t>(columns, 1);
    std::size_t begin = 0, end = 0;
    WindowOf(series, values, from, to, begin, end);
    const double gapLimit = interval > 0.0 ? 1.5 * interval : std::numeric_limits<double>::max();
    data.full = end - begin <= 2 * columns;
    const double span = std::max(to - from, 1e-9);
    // The column of a time; the last time of the window is in the last column.
    auto columnOf = [&](double t) {
        const long c =
            static_cast<long>(std::floor((t - from) / span * static_cast<double>(columns)));
        return std::min(c, static_cast<long>(columns) - 1);
    };
    Bucket kept, deleted;
    long keptColumn = std::numeric_limits<long>::min();
    long deletedColumn = keptColumn;
    double lastKept = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = begin; i < end; ++i) {
        const double v = values[i];
        if (std::isnan(v))
            continue;
        Point p{series.times[i], v, 0.0, false};
        if (series.deleted[i]) {
            if (data.full) {
                data.deleted.push_back(p);
                continue;
            }
            long c = columnOf(p.t);
            if (c != deletedColumn)
                deleted.Flush(data.deleted);
            deletedColumn = c;
            deleted.Add(p);
            continue;
        }
        const bool gap = !std::isnan(lastKept) && p.t - lastKept > gapLimit;
        lastKept = p.t;
        if (data.full) {
            p.gap = gap;
            data.kept.push_back(p);
            continue;
        }
        long c = columnOf(p.t);
        if (c != keptColumn || gap)
            kept.Flush(data.kept);
        keptColumn = c;
        kept.gap = kept.gap || gap;
        kept.Add(p);
    }
    kept.Flush(data.kept);
    deleted.Flush(data.deleted);
    return data;
}

void PanelData::Cover(const Series& track, std::size_t begin, std::size_t end, double xmin,
                      double ymin, double cell, PanelData& data) {
    std::map<std::pair<long long, long long>, std::pair<Point, Point>> cells; // kept, deleted
    for (std::size_t i = begin; i < end; ++i) {
        const double x = track.X(i), y = track.Y(i);
        if (std::isnan(x) || std::isnan(y))
            continue;
        const long long cx = static_cast<long long>(std::floor((x - xmin) / cell));
        const long long cy = static_cast<long long>(std::floor((y - ymin) / cell));
        auto& [kept, deleted] = cells[{cx, cy}];
        Point& p = track.deleted[i] ? deleted : kept;
        if (p.gap)
            continue; // taken: `gap` marks a cell already holding a block
        p = {track.times[i], xmin + (static_cast<double>(cx) + 0.5) * cell,
             ymin + (static_cast<double>(cy) + 0.5) * cell, true};
    }
    for (auto& [key, both] : cells) {
        (void)key;
        if (both.first.gap)
            data.kept.push_back(both.first);
        if (both.second.gap)
            data.deleted.push_back(both.second);
    }
    for (std::vector<Point>* list : {&data.kept, &data.deleted}) {
        for (Point& p : *list)
            p.gap = false;
        std::sort(list->begin(), list->end(),
                  [](const Point& a, const Point& b) { return a.t < b.t; });
    }
}

PanelData PanelData::ForPlan(const Series& track, double interval, double from, double to,
                             double xmin, double ymin, double xmax, double ymax,
                             std::size_t columns) {
    PanelData data;
    if (track.Size() == 0 || to < from)
        return data;
    columns = std::max<std::size_t>(columns, 1);
    const std::size_t begin = static_cast<std::size_t>(
        std::lower_bound(track.times.begin(), track.times.end(), from) - track.times.begin());
    const std::size_t end = static_cast<std::size_t>(
        std::upper_bound(track.times.begin(), track.times.end(), to) - track.times.begin());
    const double gapLimit = interval > 0.0 ? 1.5 * interval : std::numeric_limits<double>::max();
    const double pixel = std::max({(xmax - xmin) / static_cast<double>(columns),
                                   (ymax - ymin) / static_cast<double>(columns), 1e-9});
    data.full = end - begin <= 8 * columns;
    // A point is sent when the track enters another cell: cells of a pixel, or larger until the
    // whole is at most eight points a column. Points outside the box go to cells eight times as
    // large.
    for (double cell = pixel;; cell *= 2.0) {
        data.kept.clear();
        data.deleted.clear();
        if (cell > 4.5 * pixel) {
            // Too dense for lines at this scale: the cells the track covers.
            data.cell = cell;
            Cover(track, begin, end, xmin, ymin, cell, data);
            if (data.kept.size() + data.deleted.size() <= 8 * columns)
                break;
            continue;
        }
        auto cellOf = [&](double x, double y) {
            const bool inside = x >= xmin && x <= xmax && y >= ymin && y <= ymax;
            const double size = inside ? cell : 8.0 * cell;
            return std::make_pair(static_cast<long long>(std::floor((x - xmin) / size)) * 2 +
                                      (inside ? 0 : 1),
                                  static_cast<long long>(std::floor((y - ymin) / size)));
        };
        std::pair<long long, long long> lastKeptCell{0, 0}, lastDeletedCell{0, 0};
        bool anyKept = false, anyDeleted = false;
        double lastKept = 0.0;
        Point final; // the last kept point, sent at the end so that the line ends where it does
        for (std::size_t i = begin; i < end; ++i) {
            Point p{track.times[i], track.X(i), track.Y(i), false};
            if (std::isnan(p.a) || std::isnan(p.b))
                continue;
            auto c = cellOf(p.a, p.b);
            if (track.deleted[i]) {
                if (data.full || !anyDeleted || c != lastDeletedCell)
                    data.deleted.push_back(p);
                lastDeletedCell = c;
                anyDeleted = true;
                continue;
            }
            p.gap = anyKept && p.t - lastKept > gapLimit;
            lastKept = p.t;
            if (data.full || !anyKept || p.gap || c != lastKeptCell) {
                // The point before a gap ends its line where it ends.
                if (p.gap && !data.kept.empty() && data.kept.back().t != final.t)
                    data.kept.push_back(final);
                data.kept.push_back(p);
            }
            final = p;
            lastKeptCell = c;
            anyKept = true;
        }
        if (anyKept && data.kept.back().t != final.t)
            data.kept.push_back(final);
        if (data.full || data.kept.size() + data.deleted.size() <= 8 * columns)
            break;
    }
    return data;
}

} // namespace tavproc
