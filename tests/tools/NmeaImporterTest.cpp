#include "ToolTestSupport.h"

#include "toolkit/common/TimeText.h"
#include "toolkit/common/UtmProjection.h"
#include "toolkit/import/NmeaSentence.h"

#include <cmath>

using tavproc::ImportData;
using tavproc::NmeaSentence;
using tavproc::RejectReason;
using tooltest::Import;
using tooltest::Lines;

namespace {

// One epoch of a receiver: GGA, RMC and VTG at 2010-10-05 12:00:00 + `second`.
std::string Burst(int second, const char* lat = "4648.3290", const char* lon = "09201.6170") {
    auto sum = [](const std::string& body) {
        unsigned char c = 0;
        for (char ch : body)
            c ^= static_cast<unsigned char>(ch);
        char tail[8];
        std::snprintf(tail, sizeof tail, "*%02X", c);
        return "$" + body + tail + "\r\n";
    };
    char tod[16];
    std::snprintf(tod, sizeof tod, "1200%02d.00", second);
    std::string t = tod;
    return sum("GPGGA," + t + "," + lat + ",N," + lon + ",W,1,09,0.9,196.0,M,-32.0,M,,") +
           sum("GPRMC," + t + ",A," + lat + ",N," + lon + ",W,9.7,59.0,051010,,,A") +
           sum("GPVTG,59.0,T,60.0,M,9.7,N,18.0,K,A");
}

// "$BODY*hh" with the checksum of the body.
std::string Checked(const std::string& body) {
    unsigned char c = 0;
    for (char ch : body)
        c ^= static_cast<unsigned char>(ch);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", c);
    return "$" + body + tail;
}

double Day(int year, int month, int day) {
    return static_cast<double>(tavproc::TimeText::DaysFromCivil(year, month, day)) * 86400.0;
}

} // namespace

TEST(NmeaSentence, ReadsAnglesTimesAndChecksums) {
    double v = 0.0;
    EXPECT_TRUE(NmeaSentence::ParseLatitude("4648.3290", "N", v));
    EXPECT_NEAR(v, 46.0 + 48.329 / 60.0, 1e-12);
    EXPECT_TRUE(NmeaSentence::ParseLongitude("09201.6170", "W", v));
    EXPECT_NEAR(v, -(92.0 + 1.617 / 60.0), 1e-12);
    for (const char* bad : {"46ad48.568", "4660.000", "648.329", "", "46.48.3", "9100.000"})
        EXPECT_FALSE(NmeaSentence::ParseLatitude(bad, "N", v)) << bad;
    EXPECT_FALSE(NmeaSentence::ParseLatitude("4648.329", "E", v));
    EXPECT_TRUE(NmeaSentence::ParseTimeOfDay("235959.99", v));
    EXPECT_NEAR(v, 86399.99, 1e-9);
    for (const char* bad : {"246000", "12000", "120000.", "12a000"})
        EXPECT_FALSE(NmeaSentence::ParseTimeOfDay(bad, v)) << bad;

    NmeaSentence s;
    EXPECT_EQ(s.Parse("$GPGLL,4916.45,N,12311.12,W,225444,A,*1D"), NmeaSentence::Scan::Sentence);
    EXPECT_TRUE(s.HasChecksum());
    EXPECT_EQ(s.Talker(), "GP");
    EXPECT_EQ(s.Type(), "GLL");
    EXPECT_EQ(s.FieldCount(), 7u);
    EXPECT_EQ(s.Field(4), "225444");
    EXPECT_EQ(s.Parse("$GPGLL,4916.45,N,12311.12,W,225444,A,*1E"), NmeaSentence::Scan::BadChecksum);
    EXPECT_EQ(s.Parse("$GPGLL,4916.45,N,12311.12,W,225444,A,*1"), NmeaSentence::Scan::Garbled);
    EXPECT_EQ(s.Parse("10/05/2010,12:23:48.531,$GPGLL,4648.329,N,09201.617,W"),
              NmeaSentence::Scan::Sentence);
    ASSERT_TRUE(s.HasLoggerTime());
    EXPECT_NEAR(s.LoggerTime(), Day(2010, 10, 5) + 12 * 3600 + 23 * 60 + 48.531, 1e-6);
    EXPECT_EQ(s.Parse("# a comment"), NmeaSentence::Scan::Comment);
    EXPECT_EQ(s.Parse(std::string("\xb5\x62\x01\x07\x5c", 5)), NmeaSentence::Scan::Binary);
}

TEST(NmeaImporter, MergesAnEpochAndReadsItsValues) {
    ImportData data = Import(Burst(0) + Burst(1), "nmea");
    ASSERT_EQ(data.series.size(), 4u); // position, speed, course, altitude
    const tavproc::ImportSeries& p = data.series[0];
    EXPECT_EQ(p.name, "position");
    ASSERT_EQ(p.Size(), 2u);
    EXPECT_DOUBLE_EQ(p.times[0], Day(2010, 10, 5) + 12 * 3600);
    EXPECT_DOUBLE_EQ(p.times[1], p.times[0] + 1);
    EXPECT_NEAR(p.raw[0], 46.0 + 48.329 / 60.0, 1e-12);
    ASSERT_TRUE(data.projection);
    EXPECT_EQ(data.projection->Zone(), 15);
    double x = 0, y = 0;
    data.projection->Forward(p.raw[0], p.raw[1], x, y);
    EXPECT_DOUBLE_EQ(p.values[0], x);
    EXPECT_DOUBLE_EQ(p.values[1], y);
    const tavproc::ImportSeries* speed = data.Find("speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_NEAR(speed->values[0], 9.7 * 1852.0 / 3600.0, 1e-9);
    EXPECT_EQ(data.rejects.Total(), 0u);
}

// Each bad line of a small log is rejected for its reason and at its line; the good epochs stay.
TEST(NmeaImporter, RejectsBadLinesAndKeepsTheGoodOnes) {
    std::string log = Burst(0); // lines 1-3
    log += "$GPGGA,120001.00,4648.3290,N,09201.6170,W,1,09,0.9,196.0,M,-32.0,M,,*00\r\n"; // 4
    log += "$GPGGA,120002.00,,,,,0,00,99.9,,M,,M,,\r\n"; // 5: no fix
    log += "$GPRMC,120002.00,V,,,,,,,051010,,,N\r\n";    // 6: same epoch
    log += "$GPGGA,120003.00,46x8.3290,N,09201.6170,W,1,09,0.9,196.0,M,-32.0,M,,\r\n"; // 7
    log += Burst(4);                                                                   // 8-10
    log += "$GPGGA,120002.50,4648.3290,N,09201.6170,W,1,09,0.9,196.0,M,-32.0,M,,\r\n"; // 11
    log += std::string("\xb5\x62\x01\x07\x5c\x00\x10\x27\r\n", 10);                    // 12: binary
    log += "!AIVDM,1,1,,A,15M67FC000G?ufbE`FepT@3n00Sa,0\r\n";                         // 13: other
    log += "$PUBX,00,120005.00\r\n"; // 14: proprietary
    log += Burst(5);                 // 15-17
    ImportData data = Import(log, "nmea");
    EXPECT_EQ(data.Fixes(), 3u);
    EXPECT_EQ(Lines(data, RejectReason::BadChecksum), std::vector<std::size_t>{4});
    EXPECT_EQ(Lines(data, RejectReason::NoFix), std::vector<std::size_t>{5});
    EXPECT_EQ(Lines(data, RejectReason::Garbled), std::vector<std::size_t>{7});
    EXPECT_EQ(Lines(data, RejectReason::TimeBackwards), std::vector<std::size_t>{11});
    EXPECT_EQ(data.rejects.Total(), 4u);
    EXPECT_EQ(data.counts.binary, 1u);
    EXPECT_GE(data.counts.other, 2u);
}

// An epoch that comes again after it was closed adds no second record at its time: each series
// keeps its first (found by fuzzing: the series held two blocks at one time, of which the file
// kept the last).
TEST(NmeaImporter, EpochRepeatedAfterItClosedKeepsItsFirstRecords) {
    std::string log = Burst(1);                       // 1-3
    log += "$GPVTG,59.0,T,60.0,M,9.8,N,18.1,K,A\r\n"; // 4: a second VTG closes the epoch
    log += Burst(1, "4648.3300");                     // 5-7
    ImportData data = Import(log, "nmea");
    EXPECT_EQ(data.rejects.Total(), 0u);
    for (const tavproc::ImportSeries& s : data.series)
        EXPECT_EQ(s.Size(), 1u) << s.name;
    EXPECT_NEAR(data.series[0].raw[0], 46.0 + 48.329 / 60.0, 1e-12);
}

TEST(NmeaImporter, FindsSentencesAfterBinaryContentOnTheSameLine) {
    std::string log = std::string("\xb5\x62\x01\x07\x00#\x01", 7) + Burst(0);
    ImportData data = Import(log, "nmea");
    EXPECT_EQ(data.Fixes(), 1u);
    EXPECT_EQ(data.rejects.Total(), 0u);
}

TEST(NmeaImporter, MergesDuplicatedEpochsOfTwoTalkers) {
    std::string log = "$GPRMC,020935.000,A,4404.1351,N,12118.8556,W,0.1,0,040219,,,A\n"
                      "$GPGGA,020935.000,4404.1351,N,12118.8556,W,1,08,0.9,1123.9,M,-19.6,M,,\n"
                      "$GLGGA,020935.000,4404.1351,N,12118.8556,W,1,02,0.9,1123.9,M,-19.6,M,,\n"
                      "$GPGGA,020936.000,4404.1352,N,12118.8556,W,1,08,0.9,1123.9,M,-19.6,M,,\n";
    ImportData data = Import(log, "nmea");
    EXPECT_EQ(data.Fixes(), 2u);
    EXPECT_EQ(data.rejects.Total(), 0u);
}

// A logger's time stamps time the sentences without a time of their own, moved onto the
// receiver's clock by the difference seen in the last timed sentence.
TEST(NmeaImporter, TimesLoggerStampedSentencesOnTheReceiverClock) {
    std::string log = "10/05/2010,13:02:18.703,$GPGLL,4651.400,N,09154.600,W\n"
                      "10/05/2010,13:02:28.703,$GPGGA,130147,4651.413,N,09154.568,W,1,9,0.3,196,"
                      "M,-32,M\n"
                      "10/05/2010,13:02:38.750,$GPVTG,57,T,58,M,8.8,N,16.2,K\n"
                      "10/05/2010,13:02:48.500,$GPGLL,4651.430,N,09154.540,W\n";
    ImportData data = Import(log, "nmea");
    const tavproc::ImportSeries& p = data.series[0];
    ASSERT_EQ(p.Size(), 3u);
    double gga = Day(2010, 10, 5) + 13 * 3600 + 60 + 47;
    double offset = gga - (Day(2010, 10, 5) + 13 * 3600 + 2 * 60 + 28.703);
    EXPECT_NEAR(p.times[0], Day(2010, 10, 5) + 13 * 3600 + 2 * 60 + 18.703 + offset, 1e-6);
    EXPECT_DOUBLE_EQ(p.times[1], gga);
    EXPECT_NEAR(p.times[2], gga + 19.797, 1e-6);
    EXPECT_NEAR(data.Find("speed")->times[0], gga + 10.047, 1e-6);

    tavproc::ImportOptions logger;
    logger.loggerClock = true;
    ImportData byLogger = Import(log, "nmea", logger);
    EXPECT_NEAR(byLogger.series[0].times[1], gga - offset, 1e-6);
}

// Logger times moved onto the receiver clock keep the logger's milliseconds: each stored time is
// the double nearest to its decimal millisecond, as a time typed to the millisecond is.
TEST(NmeaImporter, LoggerTimesOnTheReceiverClockKeepTheirMilliseconds) {
    std::string log = "10/05/2010,12:00:00.000,$GPGGA,120001.37,4651.413,N,09154.568,W,1,9,0.3,"
                      "196,M,-32,M\n";
    char line[96];
    for (int i = 1; i <= 400; ++i) {
        int ms = 5000 + 137 * i; // logger times with every kind of millisecond
        std::snprintf(line, sizeof line,
                      "10/05/2010,12:%02d:%02d.%03d,$GPGLL,4651.%03d,N,09154.600,W\n", ms / 60000,
                      ms / 1000 % 60, ms % 1000, i % 1000);
        log += line;
    }
    ImportData data = Import(log, "nmea");
    const tavproc::ImportSeries& p = data.series[0];
    ASSERT_EQ(p.Size(), 401u);
    std::size_t offStep = 0;
    for (std::size_t i = 1; i < p.Size(); ++i) {
        double t = p.times[i];
        if (t != std::round(t * 1000.0) / 1000.0)
            ++offStep;
        // The receiver is 1.37 s ahead of the logger.
        EXPECT_NEAR(t, Day(2010, 10, 5) + 12 * 3600 + 6.37 + 0.137 * static_cast<double>(i), 1e-6);
    }
    EXPECT_EQ(offStep, 0u);
}

// Dates: from RMC or ZDA, carried across midnight, taken back to the sentences before the first
// date, or given when the log has none.
TEST(NmeaImporter, DatesTimesOfDay) {
    std::string log = "$GPGGA,235959.00,4648.3290,N,09201.6170,W,1,09,0.9,196.0,M,-32.0,M,,\n"
                      "$GPZDA,000000.00,06,10,2010,00,00\n"
                      "$GPGGA,000000.00,4648.3290,N,09201.6170,W,1,09,0.9,196.0,M,-32.0,M,,\n"
                      "$GPGGA,000001.00,4648.3290,N,09201.6170,W,1,09,0.9,196.0,M,-32.0,M,,\n";
    ImportData data = Import(log, "nmea");
    const tavproc::ImportSeries& p = data.series[0];
    ASSERT_EQ(p.Size(), 3u);
    EXPECT_DOUBLE_EQ(p.times[0], Day(2010, 10, 6) - 1);
    EXPECT_DOUBLE_EQ(p.times[1], Day(2010, 10, 6));
    EXPECT_DOUBLE_EQ(p.times[2], Day(2010, 10, 6) + 1);
    EXPECT_TRUE(data.notes.empty());

    std::string undated = "$GPGGA,235959.00,4648.3290,N,09201.6170,W,1,09,0.9,196.0,M,,M,,\n"
                          "$GPGGA,000000.00,4648.3290,N,09201.6170,W,1,09,0.9,196.0,M,,M,,\n";
    ImportData none = Import(undated, "nmea");
    EXPECT_DOUBLE_EQ(none.series[0].times[0], 86399.0);
    EXPECT_DOUBLE_EQ(none.series[0].times[1], 86400.0);
    ASSERT_EQ(none.notes.size(), 1u);
    tavproc::ImportOptions given;
    given.date = tavproc::TimeText::DaysFromCivil(2024, 6, 11);
    ImportData dated = Import(undated, "nmea", given);
    EXPECT_DOUBLE_EQ(dated.series[0].times[1], Day(2024, 6, 12));
}

TEST(NmeaImporter, CountsNoFixEpochsWithoutTimeOnce) {
    // A receiver without a fix repeats empty sentences; each GGA is one epoch.
    std::string log;
    for (int i = 0; i < 3; ++i)
        log += "$GPGGA,,,,,,0,,,,M,,M,,*66\n$GPVTG,,T,,M,,N,,K,N*2C\n$GPHDT,,T*1B\n";
    log += Burst(0);
    ImportData data = Import(log, "nmea");
    EXPECT_EQ(data.rejects.Count(RejectReason::NoFix), 3u);
    EXPECT_EQ(Lines(data, RejectReason::NoFix), (std::vector<std::size_t>{1, 4, 7}));
    EXPECT_EQ(data.Fixes(), 1u);
}

TEST(NmeaImporter, ProjectsIntoTheGivenZone) {
    tavproc::ImportOptions options;
    options.zone = 16;
    options.north = true;
    ImportData data = Import(Burst(0), "nmea", options);
    ASSERT_TRUE(data.projection);
    EXPECT_EQ(data.projection->Zone(), 16);
    // West of zone 16's central meridian (87 W): easting well below 500 km.
    EXPECT_LT(data.series[0].values[0], 200000.0);
    double lat = 0, lon = 0;
    data.projection->Reverse(data.series[0].values[0], data.series[0].values[1], lat, lon);
    EXPECT_NEAR(lat, data.series[0].raw[0], 1e-9);
    EXPECT_NEAR(lon, data.series[0].raw[1], 1e-9);
}

TEST(NmeaImporter, FailsOnALogWithNothingUsable) {
    tavproc::ImportData data;
    std::string error;
    tavproc::ImportOptions options;
    EXPECT_FALSE(tavproc::Importer::ImportText("$GPGGA,,,,,,0,,,,M,,M,,*66\n", "empty.nmea",
                                               options, data, error));
    EXPECT_NE(error.find("nothing usable in 'empty.nmea'"), std::string::npos) << error;
}

// A line that holds more than one sentence (a logger dropped the line end between them) gives
// each: read, or rejected and counted, never dropped.
TEST(NmeaImporter, ReadsEverySentenceOfALine) {
    const std::string gga = "GPGGA,120000.00,4648.3290,N,09201.6170,W,1,09,0.9,196.0,M,-32.0,M,,";
    const std::string rmc = "GPRMC,120000.00,A,4648.3290,N,09201.6170,W,9.7,59.0,051010,,,A";
    const std::string vtg = "GPVTG,59.0,T,60.0,M,9.7,N,18.0,K,A";
    std::string badRmc = Checked(rmc);
    badRmc.back() = badRmc.back() == '0' ? '1' : '0';
    struct Case {
        std::string line;
        std::size_t speeds;
        RejectReason reason;
        std::vector<std::size_t> lines;
    };
    const Case cases[] = {
        {Checked(gga) + Checked(rmc), 1, RejectReason::Garbled, {}},
        {"$" + gga + Checked(rmc), 1, RejectReason::Garbled, {}},
        {Checked(gga) + "\r" + Checked(rmc), 1, RejectReason::Garbled, {}}, // a stray CR between
        {Checked(gga) + badRmc, 0, RejectReason::BadChecksum, {1}},
        {Checked(gga) + "$GPRMC,120000.00,A,46" + Checked(vtg), 1, RejectReason::Garbled, {1}},
        {Checked(gga) + Checked(rmc).substr(0, 65) + Checked(vtg), 1, RejectReason::Garbled, {1}},
    };
    for (const Case& c : cases) {
        // The line after it makes the file's lines end with LF.
        ImportData data = Import(c.line + "\n" +
                                     Checked("GPGGA,120001.00,4648.3290,N,09201.6170,"
                                             "W,1,09,0.9,196.0,M,-32.0,M,,") +
                                     "\n",
                                 "nmea");
        EXPECT_EQ(data.counts.lines, 2u) << c.line;
        EXPECT_EQ(data.Fixes(), 2u) << c.line;
        const tavproc::ImportSeries* speed = data.Find("speed");
        EXPECT_EQ(speed ? speed->Size() : 0u, c.speeds) << c.line;
        EXPECT_EQ(Lines(data, c.reason), c.lines) << c.line;
        EXPECT_EQ(data.rejects.Total(), c.lines.size()) << c.line;
    }
}

// Dates out of the years 1900 to 2200 (a ZDA, a logger time stamp, the date given) reject their
// sentence at its line and date nothing else.
TEST(NmeaImporter, RejectsTimesOutOfTheSpan) {
    const std::string gga0 = "$GPGGA,120000.00,4648.3290,N,09201.6170,W,1,09,0.9,196.0,M,,M,,\n";
    const std::string gga1 = "$GPGGA,120001.00,4648.3290,N,09201.6170,W,1,09,0.9,196.0,M,,M,,\n";
    struct Case {
        std::string log;
        tavproc::ImportOptions options;
        std::vector<double> times;
        std::vector<std::size_t> lines;
    };
    tavproc::ImportOptions loggerClock;
    loggerClock.loggerClock = true;
    tavproc::ImportOptions old;
    old.date = tavproc::TimeText::DaysFromCivil(1899, 12, 31);
    const double june11 = Day(2024, 6, 11) + 12 * 3600;
    const Case cases[] = {
        {"$GPZDA,120000.00,11,06,2500,00,00\n" + gga0 + "$GPZDA,120001.00,11,06,2024,00,00\n" +
             gga1,
         {},
         {june11, june11 + 1},
         {1}},
        {"01/01/2300,12:00:00.000," + gga0 + "06/11/2024,12:00:01.000," + gga1,
         loggerClock,
         {june11 + 1},
         {1}},
        {gga0 + "$GPZDA,120001.00,11,06,2024,00,00\n" + gga1, old, {june11, june11 + 1}, {}},
    };
    for (const Case& c : cases) {
        ImportData data = Import(c.log, "nmea", c.options);
        ASSERT_FALSE(data.series.empty()) << c.log;
        EXPECT_EQ(data.series[0].times, c.times) << c.log;
        EXPECT_EQ(Lines(data, RejectReason::TimeOutOfRange), c.lines) << c.log;
        EXPECT_EQ(data.rejects.Total(), c.lines.size()) << c.log;
    }
    // Only the date given, and it out of the span: every fix is rejected, and the import says why.
    ImportData none;
    std::string error;
    old.format = "nmea";
    EXPECT_FALSE(tavproc::Importer::ImportText(gga0 + gga1, "old.nmea", old, none, error));
    EXPECT_NE(error.find("2 rejected (time out of range: 2)"), std::string::npos) << error;
}
