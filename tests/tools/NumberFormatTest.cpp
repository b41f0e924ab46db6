// The export's numbers are the bytes printf writes for "%.{digits}f" and "%.10g".
#include "toolkit/report/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using tavproc::NumberFormat;

namespace {

std::string Fixed(double v, int digits) {
    char text[NumberFormat::MAX_SIZE];
    return std::string(text, NumberFormat::Fixed(text, v, digits));
}

std::string General10(double v) {
    char text[NumberFormat::MAX_SIZE];
    return std::string(text, NumberFormat::General10(text, v));
}

std::string Printf(const char* format, double v, int digits = 0) {
    char text[NumberFormat::MAX_SIZE];
    int n = std::snprintf(text, sizeof text, format, digits, v);
    return std::string(text, static_cast<std::size_t>(n));
}

// Values of every kind a survey holds and the ones that try a formatter: halfway cases, their
// neighbours, powers of ten and the edges of ten digits.
std::vector<double> Values() {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  1.5,
                                  2.5,
                                  -2.5,
                                  0.0005,
                                  0.0015,
                                  0.0025,
                                  1.0005,
                                  1.2345,
                                  650000.0005,
                                  6100000.0125,
                                  1700000000.0,
                                  1700000000.5,
                                  1700000000.0000005,
                                  -0.0001,
                                  -0.0004999,
                                  9999999999.0,
                                  9999999999.5,
                                  9999999999.4,
                                  99999.999995,
                                  0.0001,
                                  0.00009999999999,
                                  0.000099999999996,
                                  1e-5,
                                  1e10,
                                  1e15,
                                  1e16,
                                  1e22,
                                  1e300,
                                  123456789012345678.0,
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::epsilon()};
    for (int k = 0; k <= 22; ++k) {
        const double p = std::pow(10.0, k);
        for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), 1.0 / p})
            values.push_back(v);
    }
    std::mt19937_64 random(1224);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 100000; ++i) {
        // Decimals of a few places and halfway between them, as recorded values are.
        const double places = std::pow(10.0, static_cast<double>(random() % 10));
        const double whole = std::floor(unit(random) * 1e7 * places);
        values.push_back((whole + (random() % 2 ? 0.5 : 0.0)) / places);
        // Any double of a wide span of sizes.
        values.push_back((unit(random) - 0.5) *
                         std::pow(10.0, static_cast<double>(random() % 30) - 12));
        // Any bits.
        std::uint64_t bits = random();
        double v = 0.0;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v))
            values.push_back(v);
    }
    return values;
}

} // namespace

TEST(NumberFormat, WritesWhatPrintfWrites) {
    for (double v : Values()) {
        for (int digits : {0, 1, 3, 6, 9, 12, 17})
            ASSERT_EQ(Fixed(v, digits), Printf("%.*f", v, digits)) << v << " " << digits;
        ASSERT_EQ(General10(v), Printf("%.*g", v, 10)) << v;
        ASSERT_EQ(General10(-v), Printf("%.*g", -v, 10)) << v;
    }
}

// Spelt out: what the export writes for the values of a track and a sounder.
TEST(NumberFormat, WritesSurveyValues) {
    const struct {
        double value;
        int digits; // -1: "%.10g"
        const char* text;
    } cases[] = {
        {1700000000.0, 6, "1700000000.000000"},
        {1700000000.25, 6, "1700000000.250000"},
        {650000.2, 3, "650000.200"},
        {6100020.1, 3, "6100020.100"},
        {-0.0001, 3, "-0.000"},
        {0.0005, 3, "0.001"}, // 0.0005 is a little above halfway as a double
        {0.0015, 3, "0.002"},
        {2.5, 0, "2"},
        {54.123456789, 9, "54.123456789"},
        {19.989441, -1, "19.989441"},
        {20.0, -1, "20"},
        {0.000123, -1, "0.000123"},
        {0.0000123, -1, "1.23e-05"},
        {12345678901.0, -1, "1.23456789e+10"},
        {-3.25, -1, "-3.25"},
        {1.0 / 3.0, -1, "0.3333333333"},
    };
    for (const auto& c : cases) {
        const std::string text = c.digits < 0 ? General10(c.value) : Fixed(c.value, c.digits);
        EXPECT_EQ(text, c.text) << c.value;
    }
}
