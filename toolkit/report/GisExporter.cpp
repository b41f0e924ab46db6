#include "toolkit/report/GisExporter.h"

#include "toolkit/common/MapProjection.h"
#include "toolkit/common/PrintableText.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/import/GdalSession.h"
#include "toolkit/survey/SeriesReader.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

namespace tavproc {

namespace {

// A field name a GPX extension element can carry: letters, digits and '_'.
std::string XmlName(const std::string& name) {
    std::string out;
    for (char c : name)
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0])))
        out = "_" + out;
    return out;
}

// One attribute: where its value comes from.
struct Column {
    std::string name;
    OGRFieldType type;
    std::size_t series = 0; // the item it belongs to (for item columns)
    int element = -1;       // the element, or -1 for the item's deleted mark
};

void SetTime(OGRFeatureH feature, int field, double t) {
    // To the millisecond, as GDAL's times keep it.
    const double ms = std::round(t * 1000.0);
    const double days = std::floor(ms / 86400000.0);
    double rest = ms - days * 86400000.0;
    int year = 0, month = 0, day = 0;
    TimeText::CivilFromDays(static_cast<long long>(days), year, month, day);
    const int hour = static_cast<int>(rest / 3600000.0);
    rest -= hour * 3600000.0;
    const int minute = static_cast<int>(rest / 60000.0);
    rest -= minute * 60000.0;
    gdal::OGR_F_SetFieldDateTimeEx(feature, field, year, month, day, hour, minute,
                                   static_cast<float>(rest / 1000.0), 100);
}

} // namespace

bool GisExporter::Write(const DAX::FileAccess& file, const std::string& path,
                        const ExportOptions& options, ExportFormat format, std::ostream& out,
                        std::string& error) {
    const std::string title = ExportFormats::Title(format);
    std::vector<CDataId> ids;
    if (options.items.empty()) {
        ids = SurveyLayout::EditedItems(file);
    } else {
        for (const std::string& name : options.items) {
            CDataId id = SurveyLayout::FindItem(file, name, path, error);
            if (!id.IsValid())
                return false;
            ids.push_back(id);
        }
    }
    std::vector<Series> series(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k)
        if (!SeriesReader::Read(file, ids[k], series[k], error))
            return false;
    std::size_t track = series.size();
    for (std::size_t k = 0; k < series.size() && track == series.size(); ++k)
        if (series[k].position)
            track = k;
    const std::string name = PrintableText::Escape(path);
    if (track == series.size()) {
        error = "a " + title + " export is of positions, and " + name +
                (options.items.empty() ? " holds none" : " holds none among the items given") +
                " (the CSV export writes value items alone)";
        return false;
    }
    std::optional<MapProjection> projection = SurveyLayout::Projection(file);
    if (!projection) {
        error = "a " + title + " export needs latitude and longitude, and " + name +
                " records no projection to compute them from X and Y (import with --zone or "
                "--crs)";
        return false;
    }
    const Series& position = series[track];
    // The fix quality as recorded, by time.
    Series recorded;
    int quality = -1;
    if (ids[track].IsComputation()) {
        CDataId device = SurveyLayout::Recorded(ids[track].GetNumber());
        if (file.HasItem(device)) {
            if (!SeriesReader::Read(file, device, recorded, error))
                return false;
            for (std::size_t e = 0; e < recorded.elements.size(); ++e)
                if (recorded.elements[e] == "quality")
                    quality = static_cast<int>(e);
        }
    }

    const bool gpx = format == ExportFormat::Gpx;
    auto fieldName = [gpx](const std::string& n) { return gpx ? XmlName(n) : n; };
    std::vector<Column> columns = {{"time", OFTDateTime},
                                   {"seconds", OFTReal},
                                   {"x", OFTReal},
                                   {"y", OFTReal},
                                   {fieldName(position.name + "_deleted"), OFTInteger, track, -1}};
    if (quality >= 0)
        columns.push_back({"quality", OFTInteger, track, quality});
    for (std::size_t k = 0; k < series.size(); ++k) {
        if (k == track)
            continue;
        const Series& s = series[k];
        if (s.elements.size() == 1 && s.elements[0] == s.name) {
            columns.push_back({gpx && s.name == "altitude" ? std::string("ele") : fieldName(s.name),
                               OFTReal, k, 0});
        } else {
            for (std::size_t e = 0; e < s.elements.size(); ++e)
                columns.push_back(
                    {fieldName(s.name + "_" + s.elements[e]), OFTReal, k, static_cast<int>(e)});
        }
        columns.push_back({fieldName(s.name + "_deleted"), OFTInteger, k, -1});
    }

    GdalSession session;
    if (!session.Ready(error))
        return false;
    const char* driverName = format == ExportFormat::GeoJson ? "GeoJSON"
                             : gpx                           ? "GPX"
                             : format == ExportFormat::Kml   ? "LIBKML"
                                                             : "GPKG";
    GDALDriverH driver = gdal::GDALGetDriverByName(driverName);
    if (!driver && format == ExportFormat::Kml)
        driver = gdal::GDALGetDriverByName("KML");
    if (!driver) {
        error = "this GDAL has no " + title + " driver";
        return false;
    }
    static std::atomic<unsigned> serial{0};
    const char* extension = format == ExportFormat::GeoJson ? ".geojson"
                            : gpx                           ? ".gpx"
                            : format == ExportFormat::Kml   ? ".kml"
                                                            : ".gpkg";
    // Written in memory, then handed to the output as it is: the output file's rules (a
    // temporary beside the target, renamed when whole) hold for every format, and standard
    // output takes them all.
    const std::string memory = "/vsimem/tavproc-export-" + std::to_string(serial++) + extension;
    auto failed = [&](const std::string& what) {
        error = "cannot write the " + title + " export of " + name + ": " + what;
        return false;
    };

    // In KML the time is the placemark's <TimeStamp>, so that a viewer can play the track.
    struct TimeStampField {
        TimeStampField() { gdal::CPLSetThreadLocalConfigOption("LIBKML_TIMESTAMP_FIELD", "time"); }
        ~TimeStampField() {
            gdal::CPLSetThreadLocalConfigOption("LIBKML_TIMESTAMP_FIELD", nullptr);
        }
    } timeStampField;
    char** datasetOptions = nullptr;
    if (gpx)
        datasetOptions = gdal::CSLSetNameValue(datasetOptions, "GPX_USE_EXTENSIONS", "YES");
    GDALDatasetH dataset =
        gdal::GDALCreate(driver, memory.c_str(), 0, 0, 0, GDT_Unknown, datasetOptions);
    gdal::CSLDestroy(datasetOptions);
    if (!dataset)
        return failed(GdalSession::Last());
    bool ok = true;
    std::string why;
    {
        OGRSpatialReferenceH wgs84 = gdal::OSRNewSpatialReference(nullptr);
        gdal::OSRImportFromEPSG(wgs84, 4326);
        gdal::OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
        char** layerOptions = nullptr;
        if (format == ExportFormat::GeoJson) {
            layerOptions = gdal::CSLSetNameValue(layerOptions, "RFC7946", "YES");
            layerOptions = gdal::CSLSetNameValue(layerOptions, "COORDINATE_PRECISION", "12");
        }
        OGRLayerH layer = gdal::GDALDatasetCreateLayer(dataset, gpx ? "track_points" : "position",
                                                       wgs84, wkbPoint, layerOptions);
        gdal::CSLDestroy(layerOptions);
        gdal::OSRRelease(wgs84);
        if (!layer) {
            ok = false;
            why = GdalSession::Last();
        }
        if (ok && gpx) {
            // One track of one segment.
            for (const char* f : {"track_fid", "track_seg_id"}) {
                OGRFieldDefnH defn = gdal::OGR_Fld_Create(f, OFTInteger);
                ok = ok && gdal::OGR_L_CreateField(layer, defn, TRUE) == OGRERR_NONE;
                gdal::OGR_Fld_Destroy(defn);
            }
        }
        for (const Column& c : columns) {
            if (!ok)
                break;
            OGRFieldDefnH defn = gdal::OGR_Fld_Create(c.name.c_str(), c.type);
            ok = gdal::OGR_L_CreateField(layer, defn, TRUE) == OGRERR_NONE;
            gdal::OGR_Fld_Destroy(defn);
            if (!ok)
                why = "cannot add the attribute '" + PrintableText::Escape(c.name) +
                      "': " + GdalSession::Last();
        }
        OGRFeatureDefnH defn = ok ? gdal::OGR_L_GetLayerDefn(layer) : nullptr;
        std::vector<int> index(columns.size(), -1);
        for (std::size_t c = 0; ok && c < columns.size(); ++c)
            index[c] = gdal::OGR_FD_GetFieldIndex(defn, columns[c].name.c_str());
        const int trackFid = ok && gpx ? gdal::OGR_FD_GetFieldIndex(defn, "track_fid") : -1;
        const int segment = ok && gpx ? gdal::OGR_FD_GetFieldIndex(defn, "track_seg_id") : -1;
        if (ok && gdal::GDALDatasetTestCapability(dataset, ODsCTransactions))
            gdal::GDALDatasetStartTransaction(dataset, FALSE);
        std::vector<std::size_t> next(series.size(), 0);
        std::vector<long> at(series.size(), -1);
        std::size_t nextRecorded = 0;
        for (std::size_t i = 0; ok && i < position.Size(); ++i) {
            if (options.skipDeleted && position.deleted[i])
                continue;
            const double t = position.times[i];
            // The block of each item at t, if any.
            for (std::size_t k = 0; k < series.size(); ++k) {
                const Series& s = series[k];
                at[k] = -1;
                while (next[k] < s.Size() && s.times[next[k]] < t)
                    ++next[k];
                if (next[k] < s.Size() && s.times[next[k]] == t &&
                    !(options.skipDeleted && s.deleted[next[k]]))
                    at[k] = static_cast<long>(next[k]);
            }
            while (nextRecorded < recorded.Size() && recorded.times[nextRecorded] < t)
                ++nextRecorded;
            const bool haveRecorded =
                nextRecorded < recorded.Size() && recorded.times[nextRecorded] == t;

            OGRFeatureH feature = gdal::OGR_F_Create(defn);
            double lat = 0.0, lon = 0.0;
            projection->Reverse(position.X(i), position.Y(i), lat, lon);
            if (std::isfinite(lat) && std::isfinite(lon)) {
                OGRGeometryH point = gdal::OGR_G_CreateGeometry(wkbPoint);
                gdal::OGR_G_SetPoint_2D(point, 0, lon, lat);
                gdal::OGR_F_SetGeometryDirectly(feature, point);
            }
            if (gpx) {
                gdal::OGR_F_SetFieldInteger(feature, trackFid, 0);
                gdal::OGR_F_SetFieldInteger(feature, segment, 0);
            }
            SetTime(feature, index[0], t);
            gdal::OGR_F_SetFieldDouble(feature, index[1], t);
            gdal::OGR_F_SetFieldDouble(feature, index[2], position.X(i));
            gdal::OGR_F_SetFieldDouble(feature, index[3], position.Y(i));
            for (std::size_t c = 4; c < columns.size(); ++c) {
                const Column& column = columns[c];
                double value = NAN;
                if (column.series == track && column.element >= 0) {
                    if (haveRecorded)
                        value =
                            recorded.At(nextRecorded, static_cast<unsigned short>(column.element));
                } else if (at[column.series] >= 0) {
                    const Series& s = series[column.series];
                    const auto b = static_cast<std::size_t>(at[column.series]);
                    value = column.element < 0
                                ? (s.deleted[b] ? 1.0 : 0.0)
                                : s.At(b, static_cast<unsigned short>(column.element));
                }
                if (std::isnan(value))
                    gdal::OGR_F_SetFieldNull(feature, index[c]);
                else if (column.type == OFTInteger)
                    gdal::OGR_F_SetFieldInteger(feature, index[c], static_cast<int>(value));
                else
                    gdal::OGR_F_SetFieldDouble(feature, index[c], value);
            }
            if (gdal::OGR_L_CreateFeature(layer, feature) != OGRERR_NONE) {
                ok = false;
                why = GdalSession::Last();
            }
            gdal::OGR_F_Destroy(feature);
        }
        if (ok && gdal::GDALDatasetTestCapability(dataset, ODsCTransactions) &&
            gdal::GDALDatasetCommitTransaction(dataset) != OGRERR_NONE) {
            ok = false;
            why = GdalSession::Last();
        }
    }
    gdal::CPLErrorReset();
    gdal::GDALClose(dataset);
    if (ok && gdal::CPLGetLastErrorType() >= CE_Failure) {
        ok = false;
        why = GdalSession::Last();
    }
    vsi_l_offset length = 0;
    GByte* bytes = gdal::VSIGetMemFileBuffer(memory.c_str(), &length, TRUE);
    for (const char* companion : {"-journal", "-wal", "-shm"})
        gdal::VSIUnlink((memory + companion).c_str());
    if (ok && !bytes) {
        ok = false;
        why = "GDAL wrote nothing";
    }
    if (ok)
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    gdal::VSIFree(bytes);
    if (!ok)
        return failed(why);
    if (!out) {
        error = "cannot write the " + title + " export";
        return false;
    }
    return true;
}

} // namespace tavproc
