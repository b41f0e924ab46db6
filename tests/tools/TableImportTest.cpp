#include "ToolTestSupport.h"

#include "toolkit/common/TimeText.h"

#include <cmath>

using tavproc::ImportData;
using tavproc::RejectReason;
using tooltest::Import;
using tooltest::Lines;

namespace {
double Day(int year, int month, int day) {
    return static_cast<double>(tavproc::TimeText::DaysFromCivil(year, month, day)) * 86400.0;
}
} // namespace

TEST(CsvImporter, ReadsPositionsValuesAndDeletedMarks) {
    const std::string csv = "# a survey\n"
                            "time,Easting (m),Northing (m),depth:m,position_deleted,depth_deleted\n"
                            "2024-06-11T08:00:00Z,500000.5,6000000.25,18.2,0,0\n"
                            "2024-06-11T08:00:01Z,500001.5,6000000.75,,1,0\n"
                            "2024-06-11T08:00:02.5Z,500002.5,6000001.25,18.4,0,1\n";
    ImportData data = Import(csv, "csv");
    ASSERT_EQ(data.series.size(), 2u);
    const tavproc::ImportSeries& p = data.series[0];
    EXPECT_TRUE(p.position);
    ASSERT_EQ(p.Size(), 3u);
    EXPECT_DOUBLE_EQ(p.times[2], Day(2024, 6, 11) + 8 * 3600 + 2.5);
    EXPECT_DOUBLE_EQ(p.values[2], 500001.5);
    EXPECT_DOUBLE_EQ(p.values[3], 6000000.75);
    EXPECT_EQ(p.deleted, (std::vector<unsigned char>{0, 1, 0}));
    const tavproc::ImportSeries& depth = data.series[1];
    EXPECT_EQ(depth.name, "depth");
    EXPECT_EQ(depth.times.size(), 2u); // an empty cell is no block
    EXPECT_EQ(depth.deleted, (std::vector<unsigned char>{0, 1}));
    EXPECT_FALSE(data.projection);
    EXPECT_EQ(data.rejects.Total(), 0u);
}

TEST(CsvImporter, ProjectsLatitudeAndLongitude) {
    const std::string csv = "t;lat;lon\n1286281386.5;46.8;-92.0\n1286281387.5;46.8001;-92.0\n";
    ImportData data = Import(csv, "csv");
    ASSERT_EQ(data.series.size(), 1u);
    ASSERT_TRUE(data.projection);
    EXPECT_EQ(data.projection->Zone(), 15);
    EXPECT_NEAR(data.series[0].values[3] - data.series[0].values[1], 11.1, 0.1);
}

TEST(CsvImporter, ReadsSeparateDateAndTimeColumns) {
    ImportData data =
        Import("date,time,level\n2017-01-01,00:00,0.5\n2017-01-01,01:00,0.6\n", "csv");
    ASSERT_EQ(data.series.size(), 1u);
    EXPECT_DOUBLE_EQ(data.series[0].times[1], Day(2017, 1, 1) + 3600);
}

// Each bad row is rejected for its reason and at its line; the rows around it are kept.
TEST(CsvImporter, RejectsBadRows) {
    const std::string csv = "time,x,y,speed\n" // 1
                            "100,1,2,3\n"      // 2
                            "101,1,2\n"        // 3: a cell short
                            "10a,1,2,3\n"      // 4: garbled time
                            "102,1,b,3\n"      // 5: garbled y
                            "102,1,2,3\n"      // 6
                            "102,1,2,3\n"      // 7: repeated time
                            "101,1,2,3\n"      // 8: backwards
                            "103,,,4\n"        // 9: no position
                            "104,5,,4\n";      // 10: half a position
    ImportData data = Import(csv, "csv");
    EXPECT_EQ(Lines(data, RejectReason::Garbled), (std::vector<std::size_t>{3, 4, 5, 10}));
    EXPECT_EQ(Lines(data, RejectReason::TimeBackwards), (std::vector<std::size_t>{7, 8}));
    EXPECT_EQ(Lines(data, RejectReason::NoFix), std::vector<std::size_t>{9});
    EXPECT_EQ(data.Fixes(), 2u);
    EXPECT_EQ(data.Find("speed")->Size(), 4u); // rows 2, 6, 9 and 10
}

TEST(CsvImporter, FailsWithoutATimeColumn) {
    tavproc::ImportData data;
    std::string error;
    tavproc::ImportOptions options;
    options.format = "csv";
    EXPECT_FALSE(tavproc::Importer::ImportText("a,b\n1,2\n", "no-time.csv", options, data, error));
    EXPECT_NE(error.find("no time column"), std::string::npos) << error;
}

TEST(TideImporter, ReadsNoaaRecordsWithAndWithoutSigma) {
    const std::string text = "Station Date       Time      WL    Sigma I L\n"
                             "8720220 30/01/2000 00:00   0.563   0.008 0 0\n"
                             "8720220 30/01/2000 01:00   0.204   0 1\n"
                             "8720220 30/01/2000 02:00  -0.05x   0.005 0 0\n"
                             "8720220 30/01/2000 00:30   0.100   0.005 0 0\n"
                             "8720220 30/01/2000 03:00  -0.119   0.005 0 0\n";
    ImportData data = Import(text, "tide");
    ASSERT_EQ(data.series.size(), 1u);
    const tavproc::ImportSeries& s = data.series[0];
    EXPECT_EQ(s.name, "water level");
    ASSERT_EQ(s.Size(), 3u);
    EXPECT_DOUBLE_EQ(s.times[0], Day(2000, 1, 30));
    EXPECT_DOUBLE_EQ(s.values[4], 0.204);
    EXPECT_TRUE(std::isnan(s.values[5]));
    EXPECT_DOUBLE_EQ(s.values[7], 1.0); // the limit flag
    EXPECT_EQ(Lines(data, RejectReason::Garbled), std::vector<std::size_t>{4});
    EXPECT_EQ(Lines(data, RejectReason::TimeBackwards), std::vector<std::size_t>{5});
}

TEST(TideImporter, FindsTheDayMonthOrder) {
    struct Case {
        std::string rows;
        std::string order;
        double first;
    };
    const Case cases[] = {
        {"1 01/02/2000 00:00 0.5\n1 13/02/2000 00:00 0.5\n", "", Day(2000, 2, 1)},
        {"1 02/01/2000 00:00 0.5\n1 02/13/2000 00:00 0.5\n", "", Day(2000, 2, 1)},
        {"1 01/02/2000 00:00 0.5\n", "", Day(2000, 2, 1)},
        {"1 01/02/2000 00:00 0.5\n", "mdy", Day(2000, 1, 2)},
    };
    for (const Case& c : cases) {
        tavproc::ImportOptions options;
        options.dateOrder = c.order;
        ImportData data = Import(c.rows, "tide", options);
        ASSERT_FALSE(data.series.empty()) << c.rows;
        EXPECT_DOUBLE_EQ(data.series[0].times[0], c.first) << c.rows;
    }
}

TEST(TideImporter, ReadsPlainTimeLevelRecords) {
    ImportData data = Import(
        "# gauge\n2024-06-11 07:00:00 0.912\n2024-06-11T07:06:00Z 0.915\n946684800 1.0\n", "tide");
    ASSERT_EQ(data.series.size(), 1u);
    EXPECT_EQ(data.series[0].Size(), 2u);
    EXPECT_EQ(Lines(data, RejectReason::TimeBackwards), std::vector<std::size_t>{4});
}

TEST(Importer, DetectsTheFormat) {
    EXPECT_EQ(tavproc::Importer::Detect("# log\n$GPGGA,,,,,,0,,,,M,,M,,*66\n"), "nmea");
    EXPECT_EQ(tavproc::Importer::Detect("10/05/2010,12:23:48.531,$GPGLL,4648.329,N,09201.617,W\n"),
              "nmea");
    EXPECT_EQ(tavproc::Importer::Detect("Datetime:UTC,height\n2017-01-01 00:00:00,1\n"), "csv");
    EXPECT_EQ(tavproc::Importer::Detect("Station Date Time WL Sigma I L\n"), "tide");
    EXPECT_EQ(tavproc::Importer::Detect("2024-06-11 07:00:00 0.912\n"), "tide");
    EXPECT_EQ(tavproc::Importer::Detect("hello world\n"), "");
}

// Times outside the years 1900 to 2200 are rejected at their line, in tables and tide records;
// times that fit the span in a smaller unit are named so.
TEST(Importer, RejectsTimesOutOfTheSpanWithTheirLine) {
    const std::string ms = "times look like milliseconds since 1970; divide them by 1000";
    struct Case {
        std::string format, text;
        std::size_t records;
        std::vector<std::size_t> lines;
        std::string note;
    };
    const Case cases[] = {
        {"csv", "time,depth\n1e308,5\n1718092800,4\n-1e308,3\n", 1, {2, 4}, ""},
        {"csv", "time,depth\n1718092800000,5\n1718092801000,4\n1718092802,3\n", 1, {2, 3}, ms},
        {"csv",
         "time,depth\n1718092800000000,5\n1718092802,3\n",
         1,
         {2},
         "times look like microseconds since 1970; divide them by 1000000"},
        {"csv",
         "time,depth\n1899-12-31T23:59:59Z,1\n1900-01-01T00:00:00Z,2\n2200-12-31T23:59:59Z,3\n"
         "2201-01-01T00:00:00Z,4\n9999-12-31T00:00:00Z,5\n",
         2,
         {2, 5, 6},
         ""},
        {"csv", "date,time,depth\n0001-01-01,00:00,1\n2024-06-11,00:00,2\n", 1, {2}, ""},
        {"tide", "1 01/01/2500 00:00 0.5\n1 01/01/2000 00:00 0.5\n", 1, {1}, ""},
        {"tide", "1718092800000 0.5\n1718092801 0.6\n", 1, {1}, ms},
    };
    for (const Case& c : cases) {
        ImportData data = tooltest::Import(c.text, c.format);
        EXPECT_EQ(data.Records(), c.records) << c.text;
        EXPECT_EQ(Lines(data, RejectReason::TimeOutOfRange), c.lines) << c.text;
        EXPECT_EQ(data.rejects.Total(), c.lines.size()) << c.text;
        EXPECT_EQ(data.notes,
                  c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note})
            << c.text;
    }
    // Nothing but milliseconds: the import fails, and says what the times look like.
    ImportData data;
    std::string error;
    tavproc::ImportOptions options;
    EXPECT_FALSE(tavproc::Importer::ImportText("time,depth\n1718092800000,5\n1718092801000,4\n",
                                               "ms.csv", options, data, error));
    EXPECT_EQ(error, "nothing usable in 'ms.csv' as CSV: 3 lines, 2 rejected (time out of range: "
                     "2); " +
                         ms);
    tavproc::ImportData summary = tooltest::Import(cases[0].text, "csv");
    EXPECT_NE(summary.Summary().find("time out of range: 2 (lines 2, 4)"), std::string::npos)
        << summary.Summary();
}

// Every time prints as a date of four-digit years or, beyond them, as its seconds; no time
// overflows the arithmetic.
TEST(TimeText, FormatsEveryTime) {
    struct Case {
        double seconds;
        std::string iso;
    };
    const Case cases[] = {
        {0.0, "1970-01-01T00:00:00.000Z"},
        {-62167219200.0, "0000-01-01T00:00:00.000Z"},
        {253402300799.5, "9999-12-31T23:59:59.500Z"},
        {253402300800.0, "253402300800"},
        {1e308, "1e+308"},
        {-1e308, "-1e+308"},
        {1718092800e3, "1718092800000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tavproc::TimeText::FormatIso(c.seconds, 3), c.iso) << c.seconds;
    EXPECT_EQ(tavproc::TimeText::FormatDuration(1e308), "1.16e+303 d");
    EXPECT_EQ(tavproc::TimeText::FormatDuration(86400.0 * 3 + 3600 + 120), "3 d 01 h 02 min");
}
