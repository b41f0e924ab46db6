#include "toolkit/common/TimeText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tavproc {

namespace {

// Reads exactly `count` decimal digits at `pos`; advances `pos`.
bool Digits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
    if (pos + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

// "hh:mm[:ss[.fff]]" from `pos`; advances `pos` past what it read.
bool TimeAt(std::string_view text, std::size_t& pos, double& seconds) {
    int h = 0, m = 0;
    if (!Digits(text, pos, 2, h) || pos >= text.size() || text[pos] != ':')
        return false;
    ++pos;
    if (!Digits(text, pos, 2, m))
        return false;
    double s = 0.0;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        int whole = 0;
        if (!Digits(text, pos, 2, whole))
            return false;
        s = whole;
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            double scale = 0.1;
            std::size_t start = pos;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                s += (text[pos] - '0') * scale;
                scale /= 10.0;
                ++pos;
            }
            if (pos == start)
                return false;
        }
    }
    if (h > 23 || m > 59 || s >= 61.0)
        return false;
    seconds = h * 3600.0 + m * 60.0 + s;
    return true;
}

} // namespace

long long TimeText::DaysFromCivil(int year, int month, int day) {
    // Counts March-based years so that the leap day ends the year.
    long long y = static_cast<long long>(year) - (month <= 2 ? 1 : 0);
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void TimeText::CivilFromDays(long long days, int& year, int& month, int& day) {
    days += 719468;
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    long long doe = days - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

bool TimeText::IsValidDate(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1)
        return false;
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int length = lengths[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= length;
}

namespace {

// `value` in `width` digits or more, zeros in front.
char* PutDigits(char* out, long long value, int width) {
    char digits[24];
    int n = 0;
    unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                     : static_cast<unsigned long long>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    if (value < 0)
        *out++ = '-';
    for (int i = n; i < width; ++i)
        *out++ = '0';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

char* PutText(char* out, const char* text) {
    while (*text)
        *out++ = *text++;
    return out;
}

} // namespace

std::string TimeText::FormatIso(double seconds, int decimals) {
    char buffer[ISO_SIZE];
    return std::string(buffer, FormatIsoTo(buffer, seconds, decimals));
}

char* TimeText::FormatIsoTo(char* out, double seconds, int decimals) {
    if (!std::isfinite(seconds))
        return PutText(out, "invalid-time");
    // Four digits of year hold 0000 to 9999; beyond them the count of days would not fit the
    // arithmetic below either (a tick count of 1e308 s is no integer).
    static const double first = static_cast<double>(DaysFromCivil(0, 1, 1)) * 86400.0;
    static const double end = static_cast<double>(DaysFromCivil(10000, 1, 1)) * 86400.0;
    if (seconds < first || seconds >= end)
        return std::to_chars(out, out + ISO_SIZE, seconds, std::chars_format::general, 17).ptr;
    if (decimals < 0)
        decimals = 0;
    if (decimals > 6)
        decimals = 6;
    long long scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    long long ticks = std::llround(seconds * static_cast<double>(scale));
    long long perDay = 86400LL * scale;
    long long days = ticks >= 0 ? ticks / perDay : -((-ticks + perDay - 1) / perDay);
    long long rest = ticks - days * perDay;
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    long long whole = rest / scale;
    long long fraction = rest % scale;
    out = PutDigits(out, year, 4);
    *out++ = '-';
    out = PutDigits(out, month, 2);
    *out++ = '-';
    out = PutDigits(out, day, 2);
    *out++ = 'T';
    out = PutDigits(out, whole / 3600, 2);
    *out++ = ':';
    out = PutDigits(out, (whole / 60) % 60, 2);
    *out++ = ':';
    out = PutDigits(out, whole % 60, 2);
    if (decimals > 0) {
        *out++ = '.';
        out = PutDigits(out, fraction, decimals);
    }
    *out++ = 'Z';
    return out;
}

std::string TimeText::FormatTimeOfDay(double seconds, int decimals) {
    std::string iso = FormatIso(seconds, decimals);
    std::size_t t = iso.find('T');
    if (t == std::string::npos)
        return iso;
    return iso.substr(t + 1, iso.size() - t - 2);
}

std::string TimeText::FormatDuration(double seconds) {
    char buffer[64];
    if (!std::isfinite(seconds))
        return "?";
    if (seconds < 60.0) {
        std::snprintf(buffer, sizeof buffer, "%.3g s", seconds);
        return buffer;
    }
    if (seconds >= 1e12) { // beyond what whole days print sensibly (and a long long holds)
        std::snprintf(buffer, sizeof buffer, "%.3g d", seconds / 86400.0);
        return buffer;
    }
    long long s = std::llround(seconds);
    if (s < 3600)
        std::snprintf(buffer, sizeof buffer, "%lld min %02lld s", s / 60, s % 60);
    else if (s < 86400 * 2)
        std::snprintf(buffer, sizeof buffer, "%lld h %02lld min %02lld s", s / 3600, (s / 60) % 60,
                      s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lld d %02lld h %02lld min", s / 86400,
                      (s / 3600) % 24, (s / 60) % 60);
    return buffer;
}

bool TimeText::ParseIso(std::string_view text, double& seconds) {
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0;
    if (!Digits(text, pos, 4, year) || pos >= text.size())
        return false;
    char sep = text[pos];
    if (sep != '-' && sep != '/')
        return false;
    ++pos;
    if (!Digits(text, pos, 2, month) || pos >= text.size() || text[pos] != sep)
        return false;
    ++pos;
    if (!Digits(text, pos, 2, day) || !IsValidDate(year, month, day))
        return false;
    double tod = 0.0;
    if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
        ++pos;
        if (!TimeAt(text, pos, tod))
            return false;
    }
    double offset = 0.0;
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        double sign = text[pos] == '+' ? 1.0 : -1.0;
        ++pos;
        int oh = 0, om = 0;
        if (!Digits(text, pos, 2, oh))
            return false;
        if (pos < text.size() && text[pos] == ':')
            ++pos;
        if (!Digits(text, pos, 2, om) || oh > 23 || om > 59)
            return false;
        offset = sign * (oh * 3600.0 + om * 60.0);
    }
    if (pos != text.size())
        return false;
    seconds = static_cast<double>(DaysFromCivil(year, month, day)) * 86400.0 + tod - offset;
    return true;
}

bool TimeText::ParseTimeOfDay(std::string_view text, double& seconds) {
    std::size_t pos = 0;
    double value = 0.0;
    if (!TimeAt(text, pos, value) || pos != text.size())
        return false;
    seconds = value;
    return true;
}

bool TimeText::ParseNumber(std::string_view text, double& value) {
    if (text.empty())
        return false;
    std::size_t start = text[0] == '+' ? 1 : 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    double v = 0.0;
    auto result = std::from_chars(first, last, v);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool TimeText::ParseTime(std::string_view text, double& seconds) {
    return ParseNumber(text, seconds) || ParseIso(text, seconds);
}

} // namespace tavproc
