#pragma once

#include <string>
#include <vector>

namespace tavproc {

// The ticks of the plots' axes: round steps over a span and the labels written at them.
class PlotAxis {
public:
    // About this many steps over an axis of the default panel width.
    static constexpr int MAX_INTERVALS = 6;

    struct Tick {
        double value = 0.0;
        std::string label;
        // Time axes with steps under a day: the date (YYYY-MM-DD), on the first tick and on each
        // tick of a day other than the tick before it; empty elsewhere.
        std::string date;
    };

    // The smallest step of 1, 2, 2.5 or 5 times a power of ten that cuts `span` into at most
    // `maxIntervals` steps.
    static double ValueStep(double span, int maxIntervals = MAX_INTERVALS);
    // The multiples of ValueStep(max - min) inside [min, max], labelled with as many decimals as
    // the step has ("0.25", "2.5", "12", "6034500"); zero is "0", never "-0".
    static std::vector<Tick> ValueTicks(double min, double max, int maxIntervals = MAX_INTERVALS);
    // The multiples of `step` inside [min, max], labelled as ValueTicks does.
    static std::vector<Tick> StepTicks(double min, double max, double step);

    // Steps of time axes in seconds since 1970 UTC, from the list
    //   1, 2, 5, 10, 20, 50, 100, 200, 500 ms; 1, 2, 5, 10, 15, 30 s; 1, 2, 5, 10, 15, 30 min;
    //   1, 2, 3, 6, 12 h; 1, 2, 7, 14 days; 1, 2, 3, 6 months; 1, 2, 5, 10, ... years:
    // the smallest that cuts the span into at most `maxIntervals` steps (a month counted as
    // 30.44 days, a year as 365.24), and for spans of three days or more only steps of a day or
    // longer. Ticks fall on whole multiples of the step counted from midnight UTC (weeks from a
    // Monday, months from January, years from year 0). Labels: "hh:mm:ss.sss" (as many digits
    // as the step has) under a second, "hh:mm:ss" under a minute, "hh:mm" under a day (each with
    // its date as `date`, see Tick), "YYYY-MM-DD" for days and weeks, "YYYY-MM" for months,
    // "YYYY" for years.
    static std::vector<Tick> TimeTicks(double min, double max, int maxIntervals = MAX_INTERVALS);

    // A number as a tick label with `decimals` digits after the point; "-0" and "-0.0" become
    // "0" and "0.0".
    static std::string Number(double value, int decimals);
};

} // namespace tavproc
