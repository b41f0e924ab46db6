#include "toolkit/report/PlotAxis.h"

#include "toolkit/common/TimeText.h"

#include <cmath>
#include <cstdio>

namespace tavproc {

namespace {

constexpr double DAY = 86400.0;
// The first Monday after 1970-01-01 (a Thursday): weeks are counted from it.
constexpr double FIRST_MONDAY = 4 * DAY;
// More ticks than any picture shows: a span that would give them is refused.
constexpr double MAX_TICKS = 1000;

// One step of a time axis.
struct TimeStep {
    enum class Unit { Seconds, Months, Years };
    Unit unit = Unit::Seconds;
    double seconds = 0.0; // Seconds: the step; Months, Years: the step's mean length
    int count = 0;        // Months, Years: how many of them
};

std::vector<TimeStep> TimeSteps() {
    std::vector<TimeStep> steps;
    for (double s :
         {0.001,  0.002,  0.005,  0.01,    0.02,    0.05,    0.1,   0.2,     0.5,     1.0,
          2.0,    5.0,    10.0,   15.0,    30.0,    60.0,    120.0, 300.0,   600.0,   900.0,
          1800.0, 3600.0, 7200.0, 10800.0, 21600.0, 43200.0, DAY,   2 * DAY, 7 * DAY, 14 * DAY})
        steps.push_back({TimeStep::Unit::Seconds, s, 0});
    const double month = 30.436875 * DAY, year = 365.2425 * DAY;
    for (int n : {1, 2, 3, 6})
        steps.push_back({TimeStep::Unit::Months, n * month, n});
    for (int power = 1; power <= 1000; power *= 10)
        for (int m : {1, 2, 5})
            steps.push_back({TimeStep::Unit::Years, m * power * year, m * power});
    return steps;
}

} // namespace

std::string PlotAxis::Number(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
        text.erase(0, 1);
    return text;
}

double PlotAxis::ValueStep(double span, int maxIntervals) {
    if (!(span > 0.0) || !std::isfinite(span) || maxIntervals < 1)
        return 1.0;
    double raw = span / maxIntervals;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-9))
            return m * power;
    return 10.0 * power;
}

std::vector<PlotAxis::Tick> PlotAxis::StepTicks(double min, double max, double step) {
    std::vector<Tick> ticks;
    if (!(step > 0.0) || !(max >= min) || !std::isfinite(min) || !std::isfinite(max))
        return ticks;
    double first = std::ceil(min / step - 1e-9), last = std::floor(max / step + 1e-9);
    if (last - first > MAX_TICKS)
        return ticks;
    // As many decimals as the step has: 0.25 two, 2.5 one, 500 none.
    int decimals = 0;
    for (double scaled = step; decimals < 12; ++decimals, scaled *= 10.0)
        if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * scaled)
            break;
    for (double k = first; k <= last; k += 1.0) {
        // k times the step, not a sum of steps: no drift, and zero is exactly zero.
        double v = k * step;
        ticks.push_back({v, Number(v, decimals), ""});
    }
    return ticks;
}

std::vector<PlotAxis::Tick> PlotAxis::ValueTicks(double min, double max, int maxIntervals) {
    return StepTicks(min, max, ValueStep(max - min, maxIntervals));
}

std::vector<PlotAxis::Tick> PlotAxis::TimeTicks(double min, double max, int maxIntervals) {
    std::vector<Tick> ticks;
    if (!(max > min) || !std::isfinite(min) || !std::isfinite(max) || maxIntervals < 1)
        return ticks;
    const double span = max - min;
    static const std::vector<TimeStep> steps = TimeSteps();
    const TimeStep* chosen = &steps.back();
    for (const TimeStep& s : steps) {
        if (span >= 3 * DAY && s.seconds < DAY)
            continue;
        if (span / s.seconds <= maxIntervals * (1 + 1e-9)) {
            chosen = &s;
            break;
        }
    }
    const TimeStep& step = *chosen;

    std::vector<double> values;
    if (step.unit == TimeStep::Unit::Seconds) {
        const double origin =
            step.seconds == 7 * DAY || step.seconds == 14 * DAY ? FIRST_MONDAY : 0.0;
        double first = std::ceil((min - origin) / step.seconds - 1e-9);
        double last = std::floor((max - origin) / step.seconds + 1e-9);
        if (last - first > MAX_TICKS)
            return ticks;
        for (double k = first; k <= last; k += 1.0)
            values.push_back(origin + k * step.seconds);
    } else {
        int year = 0, month = 0, day = 0;
        TimeText::CivilFromDays(static_cast<long long>(std::floor(min / DAY)), year, month, day);
        // Months counted from January of year 0, years from year 0.
        long long index = step.unit == TimeStep::Unit::Months ? year * 12LL + (month - 1) : year;
        index -= index % step.count;
        for (int guard = 0; guard < MAX_TICKS; ++guard, index += step.count) {
            long long days = step.unit == TimeStep::Unit::Months
                                 ? TimeText::DaysFromCivil(static_cast<int>(index / 12),
                                                           static_cast<int>(index % 12) + 1, 1)
                                 : TimeText::DaysFromCivil(static_cast<int>(index), 1, 1);
            double t = static_cast<double>(days) * DAY;
            if (t > max)
                break;
            if (t >= min)
                values.push_back(t);
        }
    }

    std::string lastDate;
    for (double v : values) {
        Tick tick;
        tick.value = v;
        if (step.unit == TimeStep::Unit::Years) {
            tick.label = TimeText::FormatIso(v, 0).substr(0, 4);
        } else if (step.unit == TimeStep::Unit::Months) {
            tick.label = TimeText::FormatIso(v, 0).substr(0, 7);
        } else if (step.seconds >= DAY) {
            tick.label = TimeText::FormatIso(v, 0).substr(0, 10);
        } else {
            int decimals = step.seconds >= 1.0    ? 0
                           : step.seconds >= 0.1  ? 1
                           : step.seconds >= 0.01 ? 2
                                                  : 3;
            std::string iso = TimeText::FormatIso(v, decimals);
            std::string tod = TimeText::FormatTimeOfDay(v, decimals);
            tick.label = step.seconds >= 60.0 ? tod.substr(0, 5) : tod;
            std::string date = iso.substr(0, 10);
            if (date != lastDate)
                tick.date = date;
            lastDate = date;
        }
        ticks.push_back(tick);
    }
    return ticks;
}

} // namespace tavproc
