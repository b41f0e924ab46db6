#include "toolkit/report/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavproc {

namespace {

constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t UNITS[] = {1ull,
                                   10ull,
                                   100ull,
                                   1000ull,
                                   10000ull,
                                   100000ull,
                                   1000000ull,
                                   10000000ull,
                                   100000000ull,
                                   1000000000ull,
                                   10000000000ull,
                                   100000000000ull,
                                   1000000000000ull,
                                   10000000000000ull,
                                   100000000000000ull,
                                   1000000000000000ull,
                                   10000000000000000ull,
                                   100000000000000000ull};

// The integer nearest to a * scale, for a >= 0 and scale a power of ten that is an exact
// double. False where the product reaches 2^52, or lies within a hair of halfway between two
// integers (then the exact tie and its round-half-even are left to std::to_chars). The fused
// multiply-add gives a * scale - n rounded once, to about 1e-16 of its size (below 2), which
// tells on which side of n + 1/2 the exact product lies.
bool RoundedProduct(double a, double scale, std::uint64_t& n) {
    const double m = a * scale;
    if (!(m < 4503599627370496.0))
        return false;
    // n is the rounded product cut to an integer. Below 2^52 the rounding moved the product by a
    // quarter at most, so the exact product lies between a quarter below n and a quarter above
    // n + 1: it is nearest to n + 1 where it lies above n + 1/2, else nearest to n.
    n = static_cast<std::uint64_t>(m);
    // The rounded product lies within m * 2^-53 of the exact one, and m - n is exact: where that
    // distance cannot reach past n + 1/2, m - n tells the side (as good as always).
    const double fraction = m - static_cast<double>(n);
    if (std::fabs(fraction - 0.5) > m * 0x1p-52) {
        if (fraction > 0.5)
            ++n;
        return true;
    }
    const double d = std::fma(a, scale, -static_cast<double>(n));
    if (std::fabs(d - 0.5) < 1e-6)
        return false;
    if (d > 0.5)
        ++n;
    return true;
}

// "00" to "99".
constexpr char PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The `count` last decimal digits of n, with leading zeros.
char* Digits(char* out, std::uint64_t n, int count) {
    int i = count;
    for (; i >= 2; i -= 2) {
        std::memcpy(out + i - 2, PAIRS + 2 * (n % 100), 2);
        n /= 100;
    }
    if (i == 1)
        out[0] = static_cast<char>('0' + n % 10);
    return out + count;
}

// The decimal digits of n, without leading zeros ("0" for 0).
char* Unsigned(char* out, std::uint64_t n) {
    char text[20];
    char* begin = text + sizeof text;
    while (n >= 100) {
        begin -= 2;
        std::memcpy(begin, PAIRS + 2 * (n % 100), 2);
        n /= 100;
    }
    if (n >= 10) {
        begin -= 2;
        std::memcpy(begin, PAIRS + 2 * n, 2);
    } else {
        *--begin = static_cast<char>('0' + n);
    }
    const std::size_t size = static_cast<std::size_t>(text + sizeof text - begin);
    std::memcpy(out, begin, size);
    return out + size;
}

} // namespace

// The text of n / 10^D with D decimals, after a minus where `negative`. With D a constant, the
// divisions are multiplications.
template <int D> char* WriteFixed(char* p, bool negative, std::uint64_t n) {
    if (negative)
        *p++ = '-';
    constexpr std::uint64_t unit = UNITS[D];
    p = Unsigned(p, n / unit);
    if (D > 0) {
        *p++ = '.';
        p = Digits(p, n % unit, D);
    }
    return p;
}

char* NumberFormat::Fixed(char* out, double v, int digits) {
    const double a = std::fabs(v);
    std::uint64_t n = 0;
    if (digits >= 0 && digits <= 17 && a < 1e15 && RoundedProduct(a, POW10[digits], n)) {
        const bool negative = std::signbit(v);
        switch (digits) {
        case 3:
            return WriteFixed<3>(out, negative, n);
        case 6:
            return WriteFixed<6>(out, negative, n);
        case 9:
            return WriteFixed<9>(out, negative, n);
        default: {
            char* p = out;
            if (negative)
                *p++ = '-';
            const std::uint64_t unit = UNITS[digits];
            p = Unsigned(p, n / unit);
            if (digits > 0) {
                *p++ = '.';
                p = Digits(p, n % unit, digits);
            }
            return p;
        }
        }
    }
    return std::to_chars(out, out + MAX_SIZE, v, std::chars_format::fixed, digits).ptr;
}

char* NumberFormat::General10(char* out, double v) {
    const double a = std::fabs(v);
    if (a >= 1e-4 && a < 1e10) {
        // The decimal exponent of v rounded to ten digits: from the binary exponent first,
        // then one step up or down where ten digits do not come out.
        std::uint64_t bits = 0;
        std::memcpy(&bits, &a, sizeof bits);
        const int binary = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
        int x = (binary * 78913) >> 18; // floor(binary * log10(2)) for binary exponents this small
        for (int attempt = 0; attempt < 3 && x >= -4 && x <= 9; ++attempt) {
            std::uint64_t n = 0;
            if (!RoundedProduct(a, POW10[9 - x], n))
                break;
            if (n >= 10000000000ull) {
                ++x;
                continue;
            }
            if (n < 1000000000ull) {
                --x;
                continue;
            }
            // Ten digits, the point after the first x + 1 of them (or "0." and -x - 1 zeros
            // before them), trailing zeros of the fraction dropped, and the point with them.
            char digits[10];
            Digits(digits, n / 100000, 5); // two halves, worked on side by side
            Digits(digits + 5, n % 100000, 5);
            int last = 9;
            while (last > x && last > 0 && digits[last] == '0')
                --last;
            char* p = out;
            if (v < 0)
                *p++ = '-';
            if (x >= 0) {
                std::memcpy(p, digits, static_cast<std::size_t>(x) + 1);
                p += x + 1;
                if (last > x) {
                    *p++ = '.';
                    std::memcpy(p, digits + x + 1, static_cast<std::size_t>(last - x));
                    p += last - x;
                }
            } else {
                *p++ = '0';
                *p++ = '.';
                for (int i = 0; i < -x - 1; ++i)
                    *p++ = '0';
                std::memcpy(p, digits, static_cast<std::size_t>(last) + 1);
                p += last + 1;
            }
            return p;
        }
    }
    return std::to_chars(out, out + MAX_SIZE, v, std::chars_format::general, 10).ptr;
}

} // namespace tavproc
