// Geometry and matrix helpers the interpolation relies on.
#include "host/Line.h"
#include "host/Matrix.h"
#include "host/Page.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Page, BordersAreInsideAndBoundsAreNormalised) {
    Page page;
    page.Set(10, 20, 0, 5); // minimum above maximum on both axes
    EXPECT_TRUE(page.IsPointInPage(Point(0, 5)));
    EXPECT_TRUE(page.IsPointInPage(Point(10, 20)));
    EXPECT_TRUE(page.IsPointInPage(Point(5, 10)));
    EXPECT_FALSE(page.IsPointInPage(Point(10.001, 10)));
    EXPECT_FALSE(page.IsPointInPage(Point(std::nan(""), 10)));
}

TEST(Line, LengthInThePlaneAndInSpace) {
    Line line(Point(0, 0, 0), Point(3, 4, 12));
    EXPECT_DOUBLE_EQ(line.Length(false), 5);
    EXPECT_DOUBLE_EQ(line.Length(true), 13);
}

TEST(Intersect, CrossesUnboundedLinesAndRefusesParallelOnes) {
    Point p;
    long code = -1;
    ASSERT_TRUE(
        Intersect(Line(Point(0, 0), Point(1, 1)), Line(Point(4, 0, 7), Point(4, 1, 9)), p, code));
    EXPECT_DOUBLE_EQ(p.x, 4);
    EXPECT_DOUBLE_EQ(p.y, 4);
    EXPECT_EQ(code, 0) << "the crossing lies outside both segments";
    EXPECT_FALSE(
        Intersect(Line(Point(0, 0), Point(0, 1)), Line(Point(2, 0), Point(2, 5)), p, code));
}

TEST(Matrix, InverseOfAVandermondeMatrix) {
    const double s[4] = {-1, 0, 2, 3};
    double v[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            v[i * 4 + j] = std::pow(s[i], j);
    Matrix m(4, 4, v);
    Matrix inv = m.inv();
    ASSERT_NE(inv, Matrix::NULL_MATRIX);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += m(i, k) * inv(k, j);
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12);
        }
    // The cubic through (s, s^2 + 1) has coefficients (1, 0, 1, 0).
    col_vector y(4);
    for (int i = 0; i < 4; ++i)
        y[i] = s[i] * s[i] + 1;
    col_vector k = inv * y;
    EXPECT_NEAR(k[0], 1, 1e-12);
    EXPECT_NEAR(k[1], 0, 1e-12);
    EXPECT_NEAR(k[2], 1, 1e-12);
    EXPECT_NEAR(k[3], 0, 1e-12);
}

TEST(Matrix, SingularOrNonSquareGivesTheNullMatrix) {
    const double twoEqualTimes[16] = {1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 4, 8};
    EXPECT_EQ(Matrix(4, 4, twoEqualTimes).inv(), Matrix::NULL_MATRIX);
    const double zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(Matrix(2, 2, zeros).inv(), Matrix::NULL_MATRIX);
    EXPECT_EQ(Matrix(2, 3).inv(), Matrix::NULL_MATRIX);
}

} // namespace
