#pragma once

#include <charconv>
#include <cstdint>
#include <system_error>

namespace tavproc {

// The numbers of tables and logs read from text.
class DecimalText {
public:
    // Reads a number as std::from_chars(first, last, value) does: the same value, the same end,
    // the same errors. The plain decimals that tables and logs hold ("-12.345", "1700000000")
    // are read here without the call: up to 19 digits that make an integer w of at most 2^53,
    // with at most 22 after the point and no exponent, are the double w / 10^k, which one
    // division gives correctly rounded, as both w and 10^k are exact doubles. Every other text
    // goes to std::from_chars.
    static std::from_chars_result Read(const char* first, const char* last, double& value) {
        static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const char* p = first;
        const bool negative = p < last && *p == '-';
        if (negative)
            ++p;
        std::uint64_t w = 0;
        int digits = 0;
        int fraction = 0;
        while (p < last && static_cast<unsigned>(*p - '0') < 10) {
            w = w * 10 + static_cast<unsigned>(*p - '0');
            ++p;
            ++digits;
        }
        if (p < last && *p == '.') {
            ++p;
            while (p < last && static_cast<unsigned>(*p - '0') < 10) {
                w = w * 10 + static_cast<unsigned>(*p - '0');
                ++p;
                ++digits;
                ++fraction;
            }
        }
        if (digits == 0 || digits > 19 || w > (std::uint64_t(1) << 53) || fraction > 22 ||
            (p < last && (*p == 'e' || *p == 'E')))
            return std::from_chars(first, last, value);
        double v = static_cast<double>(w);
        if (fraction > 0)
            v /= POW10[fraction];
        value = negative ? -v : v;
        return {p, std::errc()};
    }
};

} // namespace tavproc
