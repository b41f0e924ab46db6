#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavproc {

// Time stamps of the tool: seconds since 1970-01-01 00:00 UTC as doubles. Conversions between
// them, civil dates and the texts the tool reads and writes.
class TimeText {
public:
    // Days since 1970-01-01 of a proleptic Gregorian date, and back.
    static long long DaysFromCivil(int year, int month, int day);
    static void CivilFromDays(long long days, int& year, int& month, int& day);
    // True for a real calendar date (month 1..12, day within the month).
    static bool IsValidDate(int year, int month, int day);

    // "2010-10-05T12:23:48.531Z", rounded to `decimals` digits of the second (0..6). A time
    // outside the years 0000 to 9999, which four digits of year cannot write, is given as its
    // number of seconds ("1e+308"); one that is not finite as "invalid-time".
    static std::string FormatIso(double seconds, int decimals = 3);
    // The same text written at `out`, which has room for ISO_SIZE characters; returns its end.
    static constexpr std::size_t ISO_SIZE = 40;
    static char* FormatIsoTo(char* out, double seconds, int decimals = 3);
    // "12:23:48" or, with decimals, "12:23:48.5": the time of day only.
    static std::string FormatTimeOfDay(double seconds, int decimals = 0);
    // A duration as "2 h 03 min 12 s", "4 min 05 s" or "3.5 s".
    static std::string FormatDuration(double seconds);

    // "YYYY-MM-DD", optionally followed by 'T' or ' ' and "hh:mm[:ss[.fff]]", optionally ending
    // in 'Z' or a "+hh:mm"/"-hh:mm" offset; '/' may stand for '-' in the date. Without an offset
    // the time is read as UTC. False for anything else, trailing text included.
    static bool ParseIso(std::string_view text, double& seconds);
    // "hh:mm[:ss[.fff]]" as seconds of the day (a leap second 60 is accepted).
    static bool ParseTimeOfDay(std::string_view text, double& seconds);
    // A plain number (seconds since 1970) or an ISO date and time as above.
    static bool ParseTime(std::string_view text, double& seconds);
    // A whole plain decimal or fixed-point number, nothing else: "12", "-3.25", "1e5".
    static bool ParseNumber(std::string_view text, double& value);
};

} // namespace tavproc
