// How the CSV import reads the cells of a row: the spellings of numbers and times it takes, the
// ones it rejects, and rows that are long, short, quoted or end without a line end.
#include "ToolTestSupport.h"

#include "toolkit/common/TimeText.h"
#include "toolkit/import/DecimalText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using tavproc::ImportData;
using tavproc::RejectReason;
using tooltest::Import;
using tooltest::Lines;

namespace {

constexpr double NO_BLOCK = std::numeric_limits<double>::infinity(); // the cell is empty
constexpr double GARBLED = -std::numeric_limits<double>::infinity(); // the row is rejected

struct CellCase {
    std::string cell;
    double value; // the number read, NO_BLOCK or GARBLED
};

// The spellings of a number cell; the expected value is written out by hand.
const CellCase NUMBER_CELLS[] = {
    {"1.5", 1.5},
    {"+1.5", 1.5},
    {"-1.5", -1.5},
    {"-0", -0.0},
    {".5", 0.5},
    {"5.", 5.0},
    {"0005.25", 5.25},
    {"1e3", 1000.0},
    {"1E-2", 0.01},
    {"+2.5e+2", 250.0},
    {"-7.25E1", -72.5},
    {" 2.25 ", 2.25},
    {"   3", 3.0},
    {"4\t", 4.0},
    {"1" + std::string(300, '0'), 1e300},
    {"0." + std::string(400, '0') + "1e400", 0.1},
    {"", NO_BLOCK},
    {"   ", NO_BLOCK},
    {"nan", GARBLED},
    {"NaN", GARBLED},
    {"inf", GARBLED},
    {"-infinity", GARBLED},
    {"1e999", GARBLED},
    {"1e", GARBLED},
    {"1.5x", GARBLED},
    {"1.5.2", GARBLED},
    {"1 2", GARBLED},
    {"0x10", GARBLED},
    {"++1", GARBLED},
    {"+", GARBLED},
    {"-", GARBLED},
    {"+ 1", GARBLED},
    {"e5", GARBLED},
    {"abc", GARBLED},
};

// The depth of the second row of "time,depth" with `cell` as its depth: checks what was read.
void ExpectDepth(const std::string& text, const CellCase& c, const std::string& what) {
    ImportData data = Import(text, "csv");
    const tavproc::ImportSeries* depth = data.Find("depth");
    ASSERT_NE(depth, nullptr) << what;
    if (c.value == GARBLED) {
        EXPECT_EQ(depth->Size(), 1u) << what;
        EXPECT_EQ(Lines(data, RejectReason::Garbled), std::vector<std::size_t>{3}) << what;
        return;
    }
    EXPECT_EQ(data.rejects.Total(), 0u) << what;
    if (c.value == NO_BLOCK) {
        EXPECT_EQ(depth->Size(), 1u) << what;
        return;
    }
    ASSERT_EQ(depth->Size(), 2u) << what;
    EXPECT_EQ(depth->values[1], c.value) << what;
    EXPECT_EQ(std::signbit(depth->values[1]), std::signbit(c.value)) << what;
    EXPECT_EQ(depth->times[1], 1700000001.0) << what;
}

} // namespace

// Every spelling is read alike with each delimiter, in the middle of a row and at its end, and
// in quotes (which take the other road through the import: a quoted row is split first).
TEST(CsvCells, ReadsTheSpellingsOfNumbers) {
    for (const CellCase& c : NUMBER_CELLS) {
        for (char delimiter : {',', ';', '\t'}) {
            if (delimiter == '\t' && c.cell.find('\t') != std::string::npos)
                continue;
            const std::string d(1, delimiter);
            const std::string what = "'" + c.cell + "' delimited by '" + d + "'";
            ExpectDepth("time" + d + "depth\n1700000000" + d + "1\n1700000001" + d + c.cell + "\n",
                        c, what + " at the end");
            ExpectDepth("time" + d + "depth" + d + "speed\n1700000000" + d + "1" + d +
                            "3\n1700000001" + d + c.cell + d + "4\n",
                        c, what + " in the middle");
            ExpectDepth("time" + d + "depth\n1700000000" + d + "1\n1700000001" + d + "\"" + c.cell +
                            "\"\n",
                        c, what + " quoted");
        }
    }
}

// The time cell: seconds in any spelling of a number, or ISO 8601; anything else rejects the
// row.
TEST(CsvCells, ReadsTheSpellingsOfTimes) {
    const double day = static_cast<double>(tavproc::TimeText::DaysFromCivil(2024, 6, 11)) * 86400.0;
    const struct {
        std::string cell;
        double time; // GARBLED for a rejected row
    } cases[] = {
        {"1700000001", 1700000001.0},
        {"+1700000001", 1700000001.0},
        {" 1700000001.25 ", 1700000001.25},
        {"1.7000000015e9", 1700000001.5},
        {"2024-06-11T08:00:00Z", day + 8 * 3600},
        {" 2024-06-11T08:00:01.5Z ", day + 8 * 3600 + 1.5},
        {"1700000001x", GARBLED},
        {"", GARBLED},
        {"nan", GARBLED},
        {"17000 00001", GARBLED},
    };
    for (const auto& c : cases) {
        for (const std::string quote : {"", "\""}) {
            const std::string what = "'" + c.cell + "' " + (quote.empty() ? "plain" : "quoted");
            ImportData data =
                Import("time,depth\n1000000000,1\n" + quote + c.cell + quote + ",2\n", "csv");
            const tavproc::ImportSeries* depth = data.Find("depth");
            ASSERT_NE(depth, nullptr) << what;
            if (c.time == GARBLED) {
                EXPECT_EQ(depth->Size(), 1u) << what;
                EXPECT_EQ(Lines(data, RejectReason::Garbled), std::vector<std::size_t>{3}) << what;
                continue;
            }
            ASSERT_EQ(depth->Size(), 2u) << what;
            EXPECT_EQ(depth->times[1], c.time) << what;
            EXPECT_EQ(depth->values[1], 2.0) << what;
        }
    }
}

// Rows of the wrong number of cells, quotes around delimiters, marks, very long lines, a text of
// CR line ends and a last line without a line end.
TEST(CsvCells, ReadsWholeRows) {
    const std::string longSpace(200000, ' ');
    const struct {
        std::string name;
        std::string text;
        std::vector<double> depths;         // the depths kept, in order
        std::vector<unsigned char> deleted; // their marks
        std::vector<std::size_t> garbled;   // lines rejected as garbled
    } cases[] = {
        {"a cell too many",
         "time,depth,depth_deleted\n1,5,0\n2,6,0,7\n3,7,1\n",
         {5, 7},
         {0, 1},
         {3}},
        {"a cell short", "time,depth,depth_deleted\n1,5,0\n2,6\n3,7,0\n", {5, 7}, {0, 0}, {3}},
        {"an empty last cell", "time,depth,depth_deleted\n1,5,\n2,6,1\n", {5, 6}, {0, 1}, {}},
        {"marks spelt out",
         "time,depth,depth_deleted\n1,5,yes\n2,6,no\n3,7,true\n4,8,false\n5,9,deleted\n6,1,2\n",
         {5, 6, 7, 8, 9},
         {1, 0, 1, 0, 1},
         {7}},
        {"quotes",
         "time,depth,speed\n1,5,\"3\"\n\"2\",\" 6 \",\"4\"\n3,\"7,5\",9\n4,\"8\"\",\",1\n5,\"9\"\n",
         {5, 6},
         {0, 0},
         {4, 5, 6}},
        {"a last line without a line end", "time,depth\n1,5\n2,6", {5, 6}, {0, 0}, {}},
        {"CR line ends", "time,depth\r1,5\r2,x\r3,7", {5, 7}, {0, 0}, {3}},
        {"CRLF line ends", "time,depth\r\n1,5\r\n2,x\r\n3,7\r\n", {5, 7}, {0, 0}, {3}},
        {"a very long cell",
         "time,depth\n1,5\n2," + longSpace + "6" + longSpace + "\n",
         {5, 6},
         {0, 0},
         {}},
        {"a very long garbled line",
         "time,depth\n1,5\n2," + std::string(300000, 'x') + "\n3,7\n",
         {5, 7},
         {0, 0},
         {3}},
        {"blank and comment lines", "time,depth\n\n  \n# 2,9\n1,5\n\t\n2,6\n", {5, 6}, {0, 0}, {}},
    };
    for (const auto& c : cases) {
        ImportData data = Import(c.text, "csv");
        const tavproc::ImportSeries* depth = data.Find("depth");
        ASSERT_NE(depth, nullptr) << c.name;
        EXPECT_EQ(depth->values, c.depths) << c.name;
        EXPECT_EQ(depth->deleted, c.deleted) << c.name;
        EXPECT_EQ(Lines(data, RejectReason::Garbled), c.garbled) << c.name;
        EXPECT_EQ(data.rejects.Total(), c.garbled.size()) << c.name;
    }
}

// A track of x and y with a value beside it, over many rows: every number comes back as the
// test wrote it, whatever the spelling of each row.
TEST(CsvCells, ReadsManyRowsAsWritten) {
    std::string text = "time,x,y,speed\n";
    std::vector<double> xs, ys, speeds;
    const char* formats[] = {"%.0f,%.3f,%.3f,%.2f\n", "+%.0f, %.3f ,+%.3f,%.2e\n",
                             "%.1f,%.10e,%.3f,\n"};
    for (int i = 0; i < 40000; ++i) {
        const double t = 1700000000.0 + i;
        const double x = 650000.0 + 0.125 * i, y = 6100000.0 - 0.25 * i, speed = 0.5 * (i % 7);
        char line[160];
        std::snprintf(line, sizeof line, formats[i % 3], t, x, y, speed);
        text += line;
        xs.push_back(x);
        ys.push_back(y);
        if (i % 3 != 2)
            speeds.push_back(speed);
    }
    ImportData data = Import(text, "csv");
    const tavproc::ImportSeries* track = data.Find("position");
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->Size(), xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        ASSERT_EQ(track->times[i], 1700000000.0 + static_cast<double>(i)) << i;
        ASSERT_EQ(track->values[2 * i], xs[i]) << i;
        ASSERT_EQ(track->values[2 * i + 1], ys[i]) << i;
        ASSERT_EQ(track->raw[2 * i], xs[i]) << i;
    }
    ASSERT_NE(data.Find("speed"), nullptr);
    EXPECT_EQ(data.Find("speed")->values, speeds);
    EXPECT_EQ(data.counts.lines, xs.size() + 1);
}

// The numbers of a table are read as std::from_chars reads them: the same double to the bit and
// the same end, for the plain decimals the import reads itself and every other spelling.
TEST(DecimalText, ReadsAsFromChars) {
    const struct {
        const char* text;
        double value;
        std::size_t length; // of the number read
    } cases[] = {
        {"0.1", 0.1, 3},
        {"650000.123,", 650000.123, 10},
        {"-6100000.5\n", -6100000.5, 10},
        {"1700000000", 1700000000.0, 10},
        {"9007199254740992", 9007199254740992.0, 16},
        {"9007199254740993", 9007199254740992.0, 16}, // a tie, to the even neighbour
        {"123456789012345678901", 123456789012345678901.0, 21},
        {"0.30000000000000004", 0.30000000000000004, 19},
        {"1.0000000000000000000000001", 1.0, 27},
        {"2.5e-3 ", 0.0025, 6},
        {"5.", 5.0, 2},
        {".25", 0.25, 3},
        {"-.5", -0.5, 3},
        {"7e", 7.0, 1},
        {"0x1p3", 0.0, 1},
    };
    for (const auto& c : cases) {
        const char* end = c.text + std::strlen(c.text);
        double v = -1.0;
        auto r = tavproc::DecimalText::Read(c.text, end, v);
        EXPECT_EQ(r.ec, std::errc()) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(r.ptr - c.text), c.length) << c.text;
    }
    for (const char* bad : {"", "-", ".", "-.", "+1", "e5", " 1"}) {
        double v = 0.0;
        EXPECT_NE(tavproc::DecimalText::Read(bad, bad + std::strlen(bad), v).ec, std::errc())
            << bad;
    }
    // Texts made at random from signs, digits, points, exponents and what may follow a number.
    std::mt19937_64 random(20261224);
    const char* tails[] = {"",  ",", "\n",  " ",   "e7",    "E-3",  "e",
                           "x", ".", "inf", "nan", "5e400", "e-400"};
    for (int n = 0; n < 200000; ++n) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int whole = static_cast<int>(random() % 21), part = static_cast<int>(random() % 26);
        for (int i = 0; i < whole; ++i)
            text += static_cast<char>('0' + random() % 10);
        if (random() % 3 != 0)
            text += '.';
        for (int i = 0; i < part; ++i)
            text += static_cast<char>('0' + random() % 10);
        text += tails[random() % (sizeof tails / sizeof tails[0])];
        const char* first = text.data();
        const char* last = first + text.size();
        double mine = 1.25, theirs = 1.25;
        auto a = tavproc::DecimalText::Read(first, last, mine);
        auto b = std::from_chars(first, last, theirs);
        ASSERT_EQ(a.ec, b.ec) << text;
        ASSERT_EQ(a.ptr, b.ptr) << text;
        ASSERT_EQ(std::memcmp(&mine, &theirs, sizeof mine), 0) << text;
    }
}
