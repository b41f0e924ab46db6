#include "ToolTestSupport.h"

#include "toolkit/common/FixQuality.h"
#include "toolkit/report/QcRules.h"

#include <cmath>
#include <limits>

using tavproc::FixQuality;
using tavproc::QcData;
using tavproc::QcExpression;
using tavproc::QcFinding;
using tavproc::QcRule;
using tavproc::QcRules;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Six fixes 10 m apart northwards, one a second, with their HDOP and satellites recorded; the
// fourth lacks both.
QcData Fixture() {
    QcData d;
    d.series.position = true;
    d.series.name = "position";
    d.series.elements = {"X", "Y"};
    d.series.width = 2;
    d.recorded.elements = {"latitude", "longitude", "hdop", "satellites"};
    d.recorded.width = 4;
    const double hdop[] = {0.9, 6.0, 1.2, NaN, 21.0, 5.0};
    const double sats[] = {9, 4, 8, NaN, 3, 5};
    for (int i = 0; i < 6; ++i) {
        d.series.times.push_back(i);
        d.series.values.insert(d.series.values.end(), {0.0, 10.0 * i});
        d.series.deleted.push_back(0);
        d.recorded.times.push_back(i);
        d.recorded.values.insert(d.recorded.values.end(), {0.0, 0.0, hdop[i], sats[i]});
        d.row.push_back(static_cast<std::size_t>(i));
    }
    d.measures = tavproc::TrackMeasures::Compute(d.series);
    return d;
}

std::string Picked(const QcData& d, const std::string& expression) {
    QcRule rule;
    rule.expression = expression;
    QcFinding f;
    std::string error;
    if (!QcRules::Find(d, rule, f, error))
        return "error: " + error;
    std::string s;
    for (unsigned char p : f.picked)
        s += p ? '1' : '0';
    return s;
}

} // namespace

TEST(QcRules, ExpressionsPickTheBlocksTheySay) {
    QcData d = Fixture();
    struct Case {
        const char* expression;
        const char* picked; // per block
    } cases[] = {
        {"hdop > 5", "010010"},
        {"hdop >= 5", "010011"},
        {"hdop<=1.2", "101000"},
        {"sats < 5", "010010"},
        {"satellites == 5", "000001"},
        {"hdop != 6", "101011"}, // the fourth has no HDOP: no comparison holds for it
        {"hdop > 5 and sats < 4", "000010"},
        {"hdop > 5 or sats < 4", "010010"},
        {"hdop < 1 or hdop > 20 and sats == 3", "100010"}, // and binds first
        {"(hdop < 1 or hdop > 20) and sats == 3", "000010"},
        {"not hdop > 5", "101101"},
        {"5 < hdop", "010010"},
        {"smg > 9", "011111"}, // the first has no block before it
        {"interval == 1 and y >= 30", "000111"},
        {"HDOP > 5", "010010"}, // names in any case
        {"pdop > 1", "000000"}, // a field the file does not record
    };
    for (const Case& c : cases)
        EXPECT_EQ(Picked(d, c.expression), c.picked) << c.expression;
}

TEST(QcRules, MalformedExpressionsSayWhereAndWhat) {
    struct Case {
        const char* expression;
        const char* error;
    } cases[] = {
        {"", "at 1: an empty expression"},
        {"hdop", "at 5: a comparison (<, <=, >, >=, ==, !=) after 'hdop', not the end"},
        {"hdop >", "at 7: a name or a number after '>', not the end"},
        {"hdop > > 5", "at 8: a name or a number after '>', not '>'"},
        {"hdop = 5", "at 6: '=' is no comparison (write ==)"},
        {"hdop ! 5", "at 6: '!' is no comparison (write !=)"},
        {"hdp > 5", "at 1: no field or measure 'hdp' (known: quality, satellites, hdop"},
        {"hdop > 5 and", "at 13: a name or a number to compare, not the end"},
        {"hdop > 5 sats < 3", "at 10: 'sats' after a whole comparison"},
        {"(hdop > 5", "at 10: the end where ')' closes the '(' at 1"},
        {"hdop > 5)", "at 9: ')' after a whole comparison"},
        {"hdop > 5 & sats < 3", "at 10: '&' is not part of an expression"},
        {"hdop > 5m", "at 9: 'm' after the number 5"},
        {"3 > 5", "at 3: '>' compares two numbers"},
        {"and > 5", "at 1: a name or a number to begin with, not 'and'"},
    };
    for (const Case& c : cases) {
        QcExpression e;
        std::string error;
        EXPECT_FALSE(e.Parse(c.expression, error)) << c.expression;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.expression << ": " << error;
    }
}

TEST(QcRules, DetectorsOfStepsRepeatsAndRuns) {
    // Values: a run of four equal values, a step of 7, a repeat.
    QcData d;
    d.series.name = "depth";
    d.series.elements = {"depth"};
    d.series.width = 1;
    const double v[] = {1, 2, 2, 2, 2, 9, 9.5, 9.5, 3};
    for (int i = 0; i < 9; ++i) {
        d.series.times.push_back(i);
        d.series.values.push_back(v[i]);
        d.series.deleted.push_back(i == 6 ? 1 : 0); // the 9.5 before the repeat is deleted
    }
    d.row.assign(9, QcData::NONE);
    struct Case {
        std::vector<std::string> words;
        const char* picked;
    } cases[] = {
        {{"jumps", "5"}, "000001001"}, // 2 to 9, and 9.5 to 3 (the step from the kept 9)
        {{"repeats"}, "001110000"},    // 9 then (deleted 9.5) 9.5: not equal
        {{"stuck", "4"}, "011110000"}, // the run of four 2s
        {{"stuck", "5"}, "000000000"},
    };
    for (const Case& c : cases) {
        QcRule rule;
        std::string error;
        ASSERT_TRUE(QcRules::Parse(c.words, rule, error)) << error;
        QcFinding f;
        ASSERT_TRUE(QcRules::Find(d, rule, f, error)) << error;
        std::string s;
        for (unsigned char p : f.picked)
            s += p ? '1' : '0';
        EXPECT_EQ(s, c.picked) << rule.Describe();
    }
}

TEST(QcRules, RuleWordsAreChecked) {
    struct Case {
        std::vector<std::string> words;
        const char* error; // empty: accepted, with this description
        const char* described;
    } cases[] = {
        {{"spikes"}, "", "spikes 6"},
        {{"spikes", "4"}, "", "spikes 4"},
        {{"where", "hdop", ">", "5"}, "", "where hdop > 5"},
        {{"jumps"}, "'jumps' needs a distance D above 0", ""},
        {{"jumps", "-3"}, "'-3' is not a distance D above 0 for 'jumps'", ""},
        {{"stuck", "1"}, "'1' is not a count N of 2 or more blocks for 'stuck'", ""},
        {{"stuck", "2.5"}, "'2.5' is not a count N of 2 or more blocks for 'stuck'", ""},
        {{"repeats", "3"}, "'repeats' takes nothing ('3')", ""},
        {{"spikes", "4", "5"}, "'5' after 'spikes 4'", ""},
        {{"where", "hdop", ">"}, "at 7: a name or a number after '>', not the end", ""},
        {{"peaks"}, "no rule 'peaks' (where EXPR, spikes [K], jumps D, repeats, stuck N)", ""},
    };
    for (const Case& c : cases) {
        QcRule rule;
        std::string error;
        const bool ok = QcRules::Parse(c.words, rule, error);
        EXPECT_EQ(ok, std::string(c.error).empty()) << c.words[0] << ": " << error;
        if (ok)
            EXPECT_EQ(rule.Describe(), c.described);
        else
            EXPECT_EQ(error, c.error);
    }
}
