// Coordinate systems and GIS formats: positions projected to a CRS given with --crs and back,
// the exports in GeoJSON, GPX, KML and GeoPackage read back with GDAL's own reader, the import
// of GPX tracks, and the refusals of bad CRS strings and extensions the export cannot write.
#include "ToolTestSupport.h"

#include "toolkit/survey/SurveyStore.h"

#include <GeographicLib/TransverseMercator.hpp>
#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <functional>

using tooltest::ReadFile;
using tooltest::ReadItem;
using tooltest::Result;
using tooltest::RunTool;
using tooltest::WriteFile;

namespace {

constexpr double PI = 3.14159265358979323846;
const double T0 = 1718092800.125; // 2024-06-11T08:00:00.125Z

// One row of the test track.
struct Fix {
    double time, lat, lon;
    bool deleted;
    bool hasDepth;
    double depth;
    bool depthDeleted;
};

// Eight fixes near Kiel, times to the millisecond, two positions and one depth deleted, a depth
// at every other fix.
std::vector<Fix> Fixes() {
    std::vector<Fix> fixes;
    for (int i = 0; i < 8; ++i)
        fixes.push_back({T0 + i * 1.25, 54.3 + i * 1.1e-5 + 1.23456789e-7,
                         10.1 + i * 2.3e-5 + 9.87654321e-8, i == 2 || i == 5, i % 2 == 0,
                         12.5 + 0.25 * i, i == 4});
    return fixes;
}

std::string Csv(const std::vector<Fix>& fixes) {
    std::string csv = "time,lat,lon,position_deleted,depth,depth_deleted\n";
    char line[256];
    for (const Fix& f : fixes) {
        std::snprintf(line, sizeof line, "%.3f,%.12f,%.12f,%d,", f.time, f.lat, f.lon,
                      f.deleted ? 1 : 0);
        csv += line;
        if (f.hasDepth) {
            std::snprintf(line, sizeof line, "%.4f,%d", f.depth, f.depthDeleted ? 1 : 0);
            csv += line;
        } else {
            csv += ",";
        }
        csv += "\n";
    }
    return csv;
}

std::string ProjectionRecord(const std::string& path) {
    tavproc::SurveyStore store;
    std::string error;
    EXPECT_TRUE(store.Open(path, error)) << error;
    CString text;
    if (store.Access())
        store.Access()->GetParameterBlock(2, text);
    return text.str();
}

// Transverse Mercator by GeographicLib on an ellipsoid, as an independent peer of PROJ.
std::function<void(double, double, double&, double&)> TransverseMercator(double a, double f,
                                                                         double lon0) {
    return [a, f, lon0](double lat, double lon, double& x, double& y) {
        GeographicLib::TransverseMercator tm(a, f, 0.9996);
        tm.Forward(lon0, lat, lon, x, y);
        x += 500000.0;
    };
}

// Web Mercator (EPSG:3857): the spherical Mercator formulas on the radius 6378137 m.
void WebMercator(double lat, double lon, double& x, double& y) {
    const double r = 6378137.0;
    x = r * lon * PI / 180.0;
    y = r * std::log(std::tan(PI / 4.0 + lat * PI / 360.0));
}

// A feature's DateTime field in seconds since 1970.
double FieldSeconds(OGRFeatureH feature, int field) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
    float second = 0.0f;
    EXPECT_TRUE(OGR_F_GetFieldAsDateTimeEx(feature, field, &year, &month, &day, &hour, &minute,
                                           &second, &zone));
    EXPECT_EQ(zone, 100); // UTC
    // Days from the civil date (Howard Hinnant's algorithm).
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const double days = era * 146097.0 + doe - 719468.0;
    return days * 86400.0 + hour * 3600.0 + minute * 60.0 + static_cast<double>(second);
}

class Formats : public ::testing::Test {
protected:
    void SetUp() override {
        GDALAllRegister();
        WriteFile(m_folder / "track.csv", Csv(m_fixes));
        Result r = RunTool({"import", m_folder / "track.csv", "-o", m_survey});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string Path(const std::string& name) const { return m_folder / name; }

    std::vector<Fix> m_fixes = Fixes();
    tooltest::TempFolder m_folder;
    std::string m_survey = m_folder / "track.survey";
};

struct FormatCase {
    const char* extension;
    const char* driver;
    const char* layer;       // null: the first
    const char* timeField;   // where the reader puts the time
    const char* fieldPrefix; // GPX extensions come back with "ogr_" before their names
};

TEST_F(Formats, EachExportReadsBackWithGdalBlockForBlock) {
    const FormatCase cases[] = {{"geojson", "GeoJSON", nullptr, "time", ""},
                                {"gpx", "GPX", "track_points", "time", "ogr_"},
                                {"kml", "LIBKML", nullptr, "timestamp", ""},
                                {"gpkg", "GPKG", nullptr, "time", ""}};
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.extension);
        const std::string out = Path(std::string("track.") + c.extension);
        Result r = RunTool({"export", m_survey, "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        const char* const drivers[] = {c.driver, nullptr};
        GDALDatasetH dataset = GDALOpenEx(out.c_str(), GDAL_OF_VECTOR, drivers, nullptr, nullptr);
        ASSERT_NE(dataset, nullptr) << "GDAL's " << c.driver << " driver cannot open " << out;
        OGRLayerH layer =
            c.layer ? GDALDatasetGetLayerByName(dataset, c.layer) : GDALDatasetGetLayer(dataset, 0);
        ASSERT_NE(layer, nullptr);
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        auto field = [&](const std::string& name) {
            int index = OGR_FD_GetFieldIndex(defn, (c.fieldPrefix + name).c_str());
            EXPECT_GE(index, 0) << "no field " << c.fieldPrefix << name;
            return index;
        };
        const int time = OGR_FD_GetFieldIndex(defn, c.timeField);
        const int seconds = field("seconds"), deleted = field("position_deleted");
        const int depth = field("depth"), depthDeleted = field("depth_deleted");
        ASSERT_GE(time, 0);
        ASSERT_TRUE(seconds >= 0 && deleted >= 0 && depth >= 0 && depthDeleted >= 0);
        EXPECT_EQ(OGR_L_GetFeatureCount(layer, TRUE), static_cast<GIntBig>(m_fixes.size()));
        OGR_L_ResetReading(layer);
        std::size_t i = 0;
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            if (i < m_fixes.size()) {
                const Fix& f = m_fixes[i];
                SCOPED_TRACE("block " + std::to_string(i));
                EXPECT_NEAR(FieldSeconds(feature, time), f.time, 5e-4);
                EXPECT_NEAR(OGR_F_GetFieldAsDouble(feature, seconds), f.time, 1e-6);
                OGRGeometryH point = OGR_F_GetGeometryRef(feature);
                ASSERT_NE(point, nullptr);
                EXPECT_NEAR(OGR_G_GetX(point, 0), f.lon, 1e-9);
                EXPECT_NEAR(OGR_G_GetY(point, 0), f.lat, 1e-9);
                EXPECT_EQ(OGR_F_GetFieldAsInteger(feature, deleted), f.deleted ? 1 : 0);
                EXPECT_EQ(OGR_F_IsFieldSetAndNotNull(feature, depth) != 0, f.hasDepth);
                if (f.hasDepth) {
                    EXPECT_NEAR(OGR_F_GetFieldAsDouble(feature, depth), f.depth, 1e-12);
                    EXPECT_EQ(OGR_F_GetFieldAsInteger(feature, depthDeleted),
                              f.depthDeleted ? 1 : 0);
                }
            }
            ++i;
            OGR_F_Destroy(feature);
        }
        EXPECT_EQ(i, m_fixes.size());
        GDALClose(dataset);
    }
    // No temporary file is left beside the outputs.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << entry.path();
}

TEST_F(Formats, TheFormatComesFromTheExtensionOrFormatAndAnUnknownOneIsRefused) {
    // --format wins over the extension; no extension is CSV, as it always was.
    Result r = RunTool({"export", m_survey, "--format", "gpx", "-o", Path("track.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(Path("track.txt")).find("<gpx"), std::string::npos);
    r = RunTool({"export", m_survey, "-o", Path("plain")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("plain")).rfind("# tavproc export of", 0), 0u);
    r = RunTool({"export", m_survey, "-o", Path("UPPER.GeoJSON")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(Path("UPPER.GeoJSON")).find("\"FeatureCollection\""), std::string::npos);
    // GeoJSON to standard output.
    r = RunTool({"export", m_survey, "--format", "geojson"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"FeatureCollection\""), std::string::npos);

    // Extensions the export cannot write: a bad argument, one line, nothing written.
    for (const char* name : {"track.shp", "track.gpx.bak", "track.xlsx"}) {
        SCOPED_TRACE(name);
        r = RunTool({"export", m_survey, "-o", Path(name)});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(tooltest::LineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("cannot export to"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path(name)));
    }
    // The shell's export takes the extension the same way.
    const std::string script = Path("export.tav");
    WriteFile(script, "export " + Path("shell.gpx") + "\nexport " + Path("shell.shp") + "\n");
    r = RunTool({"run", m_survey, script});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(":2: cannot export to"), std::string::npos) << r.err;
    EXPECT_NE(ReadFile(Path("shell.gpx")).find("<trkpt"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Path("shell.shp")));
}

TEST_F(Formats, GisExportsFollowTheOutputRulesAndNeedAPositionWithAProjection) {
    const std::string out = Path("track.gpkg");
    ASSERT_EQ(RunTool({"export", m_survey, "-o", out}).status, 0);
    const std::string first = ReadFile(out);
    Result r = RunTool({"export", m_survey, "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("exists already"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(out), first);
    EXPECT_EQ(RunTool({"export", m_survey, "-o", out, "--force"}).status, 0);

    // Values alone, and metres without a projection, have no latitude and longitude.
    WriteFile(Path("values.csv"), "time,level\n1000,1.5\n1001,1.6\n");
    WriteFile(Path("metres.csv"), "time,x,y\n1000,500000,6000000\n1001,500001,6000001\n");
    for (const auto& [input, why] : {std::make_pair("values.csv", "holds none"),
                                     std::make_pair("metres.csv", "records no projection")}) {
        r = RunTool({"export", Path(input), "-o", Path("out.geojson"), "--force"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(tooltest::LineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path("out.geojson")));
    }
}

struct CrsCase {
    const char* crs;
    std::function<void(double, double, double&, double&)> forward; // the peer's projection
};

TEST_F(Formats, ACrsProjectsAndComesBackWithinAMillimetre) {
    const CrsCase cases[] = {
        {"EPSG:3857", WebMercator},
        // ETRS89 / UTM zone 32N: WGS84 to ETRS89 is PROJ's null transformation, so this is
        // transverse Mercator on GRS80.
        {"EPSG:25832", TransverseMercator(6378137.0, 1.0 / 298.257222101, 9.0)},
        {"+proj=utm +zone=33 +datum=WGS84 +units=m",
         TransverseMercator(6378137.0, 1.0 / 298.257223563, 15.0)},
    };
    for (const CrsCase& c : cases) {
        SCOPED_TRACE(c.crs);
        const std::string survey = Path("crs.survey"), gpx = Path("crs.gpx"),
                          back = Path("back.survey");
        Result r = RunTool({"import", Path("track.csv"), "--crs", c.crs, "-o", survey, "--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(ProjectionRecord(survey).find(std::string("projection=CRS crs=\"") + c.crs),
                  std::string::npos)
            << ProjectionRecord(survey);
        tavproc::Series projected = ReadItem(survey, "position");
        ASSERT_EQ(projected.Size(), m_fixes.size());
        for (std::size_t i = 0; i < m_fixes.size(); ++i) {
            double x = 0.0, y = 0.0;
            c.forward(m_fixes[i].lat, m_fixes[i].lon, x, y);
            EXPECT_NEAR(projected.X(i), x, 1e-3) << i;
            EXPECT_NEAR(projected.Y(i), y, 1e-3) << i;
        }
        // Latitude and longitude back from the same CRS, imported again into it.
        ASSERT_EQ(RunTool({"export", survey, "-o", gpx, "--force"}).status, 0);
        r = RunTool({"import", gpx, "--crs", c.crs, "-o", back, "--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        tavproc::Series again = ReadItem(back, "position");
        ASSERT_EQ(again.Size(), m_fixes.size());
        for (std::size_t i = 0; i < m_fixes.size(); ++i) {
            EXPECT_EQ(again.times[i], projected.times[i]) << i;
            EXPECT_NEAR(again.X(i), projected.X(i), 1e-3) << i;
            EXPECT_NEAR(again.Y(i), projected.Y(i), 1e-3) << i;
            EXPECT_EQ(again.deleted[i], m_fixes[i].deleted ? 1 : 0) << i;
        }
        // The CSV export gives latitude and longitude from the record kept in the file: of the
        // file imported, of its CSV export imported again (the record comes with it), and of
        // its metres imported with --crs.
        // `degrees`: 1e-9 for the file's own X and Y; 1.6e-8 (a millimetre in longitude at this
        // latitude) where they went through a CSV, which writes metres to the millimetre.
        auto latLonOf = [&](const std::string& file, double degrees) {
            SCOPED_TRACE(file);
            Result e = RunTool({"export", file, "--time", "seconds"});
            ASSERT_EQ(e.status, 0) << e.err;
            std::istringstream lines(e.out);
            std::string line;
            std::size_t row = 0;
            while (std::getline(lines, line)) {
                if (line.empty() || line[0] == '#' || line.rfind("time", 0) == 0)
                    continue;
                double t = 0, x = 0, y = 0, lat = 0, lon = 0;
                ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf", &t, &x, &y, &lat, &lon),
                          5)
                    << line;
                ASSERT_LT(row, m_fixes.size());
                EXPECT_NEAR(lat, m_fixes[row].lat, degrees) << line;
                EXPECT_NEAR(lon, m_fixes[row].lon, degrees) << line;
                ++row;
            }
            EXPECT_EQ(row, m_fixes.size());
        };
        latLonOf(survey, 1e-9);
        const std::string csv = Path("crs.csv");
        ASSERT_EQ(RunTool({"export", survey, "-o", csv, "--force"}).status, 0);
        ASSERT_EQ(RunTool({"import", csv, "-o", back, "--force"}).status, 0);
        EXPECT_EQ(ProjectionRecord(back), ProjectionRecord(survey));
        latLonOf(back, 1.6e-8);
        std::string metres = "time,x,y\n";
        char row[128];
        for (std::size_t i = 0; i < projected.Size(); ++i) {
            std::snprintf(row, sizeof row, "%.6f,%.6f,%.6f\n", projected.times[i], projected.X(i),
                          projected.Y(i));
            metres += row;
        }
        WriteFile(csv, metres);
        r = RunTool({"import", csv, "--crs", c.crs, "-o", back, "--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        latLonOf(back, 1.6e-8);
    }
}

TEST_F(Formats, FilesWithTheUtmRecordStayReadable) {
    // The default is UTM as before, in the record files have always had.
    EXPECT_EQ(ProjectionRecord(m_survey), "projection=UTM zone=32 hemisphere=N datum=WGS84");
    tavproc::Series projected = ReadItem(m_survey, "position");
    auto utm = TransverseMercator(6378137.0, 1.0 / 298.257223563, 9.0);
    ASSERT_EQ(projected.Size(), m_fixes.size());
    for (std::size_t i = 0; i < m_fixes.size(); ++i) {
        double x = 0.0, y = 0.0;
        utm(m_fixes[i].lat, m_fixes[i].lon, x, y);
        EXPECT_NEAR(projected.X(i), x, 1e-6);
        EXPECT_NEAR(projected.Y(i), y, 1e-6);
    }
}

TEST(FormatsCrs, BadCrsStringsGiveOneClearLine) {
    tooltest::TempFolder folder;
    const std::string csv = folder / "track.csv", out = folder / "track.survey";
    WriteFile(csv, Csv(Fixes()));
    struct Bad {
        std::vector<std::string> words;
        const char* says;
    };
    const Bad bad[] = {
        {{"--crs", "garbage"}, "is not a coordinate reference system PROJ knows"},
        {{"--crs", "EPSG:999999"}, "is not a coordinate reference system PROJ knows"},
        {{"--crs", "EPSG:4326"}, "is not a projected CRS"},
        {{"--crs", "EPSG:2227"}, "US survey foot"},
        {{"--crs", ""}, "--crs needs a CRS"},
        {{"--crs", "EPSG:25832", "--zone", "32N"}, "give --zone or --crs, not both"},
    };
    for (const Bad& b : bad) {
        std::vector<std::string> args = {"import", csv, "-o", out};
        args.insert(args.end(), b.words.begin(), b.words.end());
        SCOPED_TRACE(b.words[1]);
        Result r = RunTool(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(tooltest::LineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Corrego Alegre 1961 is reached from WGS84 only through a grid that PROJ's data package
    // leaves out: without it PROJ has a ballpark shift alone, which is refused.
    Result r = RunTool({"import", csv, "-o", out, "--crs", "EPSG:5536"});
    if (r.status == 0)
        GTEST_SKIP() << "this PROJ has the grid of EPSG:5536 installed";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tooltest::LineCount(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("ballpark"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(FormatsCrs, ATransformationWithGridsMissingIsReportedWithItsAccuracy) {
    // OSGB36's best transformation from WGS84 is the OSTN15 grid; without it PROJ takes a
    // Helmert transformation good to 2 m, which the import says.
    tooltest::TempFolder folder;
    WriteFile(folder / "london.csv", "time,lat,lon\n1000,51.5,-0.12\n1001,51.50001,-0.12\n");
    Result r = RunTool(
        {"import", folder / "london.csv", "--crs", "EPSG:27700", "-o", folder / "london.survey"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("projected to OSGB36 / British National Grid (EPSG:27700), from WGS84 "
                         "to "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("exact"), std::string::npos) << r.out;
}

const char* GPX_TRACK = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="hand" xmlns="http://www.topografix.com/GPX/1/1">
  <wpt lat="54.0" lon="10.0"><name>mark</name></wpt>
  <trk><name>line 1</name>
    <trkseg>
      <trkpt lat="54.3201" lon="10.1402"><ele>1.5</ele><time>2024-06-11T08:00:00Z</time></trkpt>
      <trkpt lat="54.3203" lon="10.1405"><time>2024-06-11T08:00:01.250Z</time></trkpt>
      <trkpt lat="54.3205" lon="10.1408"><ele>2.25</ele><time>2024-06-11T10:00:02+02:00</time></trkpt>
    </trkseg>
    <trkseg>
      <trkpt lat="54.3207" lon="10.1411"></trkpt>
      <trkpt lat="54.3209" lon="10.1414"><time>2024-06-11T08:00:01Z</time></trkpt>
      <trkpt lat="54.3211" lon="10.1417"><ele>-0.5</ele><time>2024-06-11T08:00:04.5Z</time></trkpt>
    </trkseg>
  </trk>
</gpx>
)";

TEST(GpxImport, ATrackBecomesItsPoints) {
    tavproc::ImportData data = tooltest::Import(GPX_TRACK, "");
    EXPECT_EQ(data.format, "GPX");
    const tavproc::ImportSeries* position = data.Find("position");
    ASSERT_NE(position, nullptr);
    // 08:00:00, 08:00:01.25, 08:00:02 (written at +02:00), 08:00:04.5; the point without a time
    // is untimed, the one at 08:00:01 runs backwards (line 12).
    const double t = 1718092800.0;
    const std::vector<double> times = {t, t + 1.25, t + 2.0, t + 4.5};
    const std::vector<double> lats = {54.3201, 54.3203, 54.3205, 54.3211};
    const std::vector<double> lons = {10.1402, 10.1405, 10.1408, 10.1417};
    ASSERT_EQ(position->times, times);
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(position->raw[i * 2], lats[i]) << i;
        EXPECT_EQ(position->raw[i * 2 + 1], lons[i]) << i;
        double x = 0.0, y = 0.0;
        TransverseMercator(6378137.0, 1.0 / 298.257223563, 9.0)(lats[i], lons[i], x, y);
        EXPECT_NEAR(position->values[i * 2], x, 1e-6) << i;
        EXPECT_NEAR(position->values[i * 2 + 1], y, 1e-6) << i;
    }
    EXPECT_EQ(data.counts.untimed, 1u);
    EXPECT_EQ(tooltest::Lines(data, tavproc::RejectReason::TimeBackwards),
              std::vector<std::size_t>{12});
    EXPECT_EQ(data.counts.other, 1u); // the waypoint
    const tavproc::ImportSeries* altitude = data.Find("altitude");
    ASSERT_NE(altitude, nullptr);
    EXPECT_EQ(altitude->times, (std::vector<double>{t, t + 2.0, t + 4.5}));
    EXPECT_EQ(altitude->values, (std::vector<double>{1.5, 2.25, -0.5}));
}

TEST(GpxImport, DamagedGpxFailsWithOneLine) {
    tooltest::TempFolder folder;
    WriteFile(folder / "cut.gpx", std::string(GPX_TRACK).substr(0, 300));
    Result r = RunTool({"import", folder / "cut.gpx", "-o", folder / "cut.survey"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tooltest::LineCount(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("GPX"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "cut.survey"));
}

} // namespace

namespace {

TEST(FormatsRealData, TheVesselLogThroughProjAndBackAsGpx) {
    if (tooltest::RealData().empty())
        GTEST_SKIP() << "TAVPROC_REALDATA not set";
    GDALAllRegister();
    tooltest::TempFolder folder;
    const std::string log = tooltest::RealData() + "/r2r_nav03_NMEA-Serial_20101005-122347.Raw";
    const std::string utm = folder / "utm.survey", proj = folder / "proj.survey";
    ASSERT_EQ(RunTool({"import", log, "-o", utm}).status, 0);
    // WGS 84 / UTM zone 15N through PROJ: the same metres as GeographicLib's zone 15N.
    Result r = RunTool({"import", log, "--crs", "EPSG:32615", "-o", proj});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("WGS 84 / UTM zone 15N (EPSG:32615), exact from WGS84"), std::string::npos)
        << r.out;
    tavproc::Series a = ReadItem(utm, "position"), b = ReadItem(proj, "position");
    ASSERT_EQ(a.Size(), b.Size());
    ASSERT_GT(a.Size(), 1000u);
    double worst = 0.0;
    for (std::size_t i = 0; i < a.Size(); ++i)
        worst = std::max({worst, std::fabs(a.X(i) - b.X(i)), std::fabs(a.Y(i) - b.Y(i))});
    EXPECT_LT(worst, 1e-3);

    // The GPX export holds every fix with its recorded quality.
    const std::string gpx = folder / "day.gpx";
    ASSERT_EQ(RunTool({"export", proj, "-o", gpx}).status, 0);
    tavproc::SurveyStore store;
    std::string error;
    ASSERT_TRUE(store.Open(proj, error)) << error;
    tavproc::Series recorded = tooltest::ReadSeries(*store.Access(), CDataId::Device(1));
    ASSERT_EQ(recorded.elements.at(2), "quality");
    GDALDatasetH dataset = GDALOpenEx(gpx.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    ASSERT_NE(dataset, nullptr);
    OGRLayerH layer = GDALDatasetGetLayerByName(dataset, "track_points");
    ASSERT_NE(layer, nullptr);
    const int quality = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "ogr_quality");
    ASSERT_GE(quality, 0);
    std::size_t i = 0;
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        if (i < recorded.Size()) {
            EXPECT_EQ(OGR_F_GetFieldAsInteger(feature, quality), recorded.At(i, 2)) << i;
            OGRGeometryH point = OGR_F_GetGeometryRef(feature);
            EXPECT_NEAR(OGR_G_GetY(point, 0), recorded.At(i, 0), 1e-9) << i;
            EXPECT_NEAR(OGR_G_GetX(point, 0), recorded.At(i, 1), 1e-9) << i;
        }
        ++i;
        OGR_F_Destroy(feature);
    }
    EXPECT_EQ(i, recorded.Size());
    GDALClose(dataset);
}

} // namespace
