#include "toolkit/import/GpxImporter.h"

#include "toolkit/common/PrintableText.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/import/GdalSession.h"

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace tavproc {

namespace {

// The line numbers of the <trkpt elements, in file order: the lines rejects are told by.
std::vector<std::size_t> TrackPointLines(std::string_view text) {
    std::vector<std::size_t> lines;
    std::size_t line = 1, from = 0;
    for (std::size_t at = text.find("<trkpt"); at != std::string_view::npos;
         at = text.find("<trkpt", at + 6)) {
        for (std::size_t i = from; i < at; ++i)
            line += text[i] == '\n' ? 1 : 0;
        from = at;
        const char after = at + 6 < text.size() ? text[at + 6] : ' ';
        if (after == ' ' || after == '\t' || after == '\n' || after == '\r' || after == '>')
            lines.push_back(line);
    }
    return lines;
}

// The time of a DateTime field in seconds since 1970; false where it has none.
bool FieldTime(OGRFeatureH feature, int field, double& t) {
    if (field < 0 || !gdal::OGR_F_IsFieldSetAndNotNull(feature, field))
        return false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
    float second = 0.0f;
    if (!gdal::OGR_F_GetFieldAsDateTimeEx(feature, field, &year, &month, &day, &hour, &minute,
                                          &second, &zone))
        return false;
    if (!TimeText::IsValidDate(year, month, day))
        return false;
    // GDAL keeps the second as a float: back to the millisecond it was written to.
    const double ms = std::round(static_cast<double>(second) * 1000.0) / 1000.0;
    t = static_cast<double>(TimeText::DaysFromCivil(year, month, day)) * 86400.0 + hour * 3600.0 +
        minute * 60.0 + ms;
    // 100 is UTC, every 1 above or below a quarter of an hour east or west; 0 and 1 (unknown,
    // local) are read as UTC.
    if (zone > 1)
        t -= (zone - 100) * 900.0;
    return true;
}

} // namespace

bool GpxImporter::LooksLikeGpx(std::string_view text) {
    text = text.substr(0, 4096);
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::size_t at = text.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos || text[at] != '<')
        return false;
    std::size_t gpx = text.find("<gpx");
    if (gpx == std::string_view::npos)
        return false;
    // Only a declaration, comments or white space before it.
    std::string_view before = text.substr(at, gpx - at);
    return before.empty() || before.substr(0, 5) == "<?xml" || before.substr(0, 4) == "<!--";
}

bool GpxImporter::Read(LineReader& reader, ImportData& data, std::string& error) {
    data.format = FormatName();
    const std::string_view text = reader.Text();
    data.counts.lines = 0;
    for (char c : text)
        data.counts.lines += c == '\n' ? 1 : 0;
    if (!text.empty() && text.back() != '\n')
        ++data.counts.lines;

    GdalSession session;
    if (!session.Ready(error))
        return false;
    static std::atomic<unsigned> serial{0};
    const std::string memory = "/vsimem/tavproc-import-" + std::to_string(serial++) + ".gpx";
    // GDAL reads the text where it is; the buffer stays ours.
    VSILFILE* handle = gdal::VSIFileFromMemBuffer(
        memory.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(text.data())),
        static_cast<vsi_l_offset>(text.size()), FALSE);
    if (!handle) {
        error = "cannot hand " + PrintableText::Escape(data.source) + " to GDAL";
        return false;
    }
    gdal::VSIFCloseL(handle);
    const char* const drivers[] = {"GPX", nullptr};
    GDALDatasetH dataset = gdal::GDALOpenEx(memory.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                            drivers, nullptr, nullptr);
    if (!dataset) {
        gdal::VSIUnlink(memory.c_str());
        error =
            "cannot read " + PrintableText::Escape(data.source) + " as GPX: " + GdalSession::Last();
        return false;
    }
    for (const char* other : {"waypoints", "route_points"})
        if (OGRLayerH layer = gdal::GDALDatasetGetLayerByName(dataset, other))
            data.counts.other += static_cast<std::size_t>(gdal::OGR_L_GetFeatureCount(layer, TRUE));

    ImportSeries position;
    position.name = "position";
    position.position = true;
    position.elements = {"X", "Y"};
    position.rawElements = {"latitude", "longitude"};
    ImportSeries altitude;
    altitude.name = "altitude";
    altitude.elements = {"altitude"};
    bool marks = false;

    if (OGRLayerH layer = gdal::GDALDatasetGetLayerByName(dataset, "track_points")) {
        OGRFeatureDefnH defn = gdal::OGR_L_GetLayerDefn(layer);
        const int timeField = gdal::OGR_FD_GetFieldIndex(defn, "time");
        const int eleField = gdal::OGR_FD_GetFieldIndex(defn, "ele");
        const int secondsField = gdal::OGR_FD_GetFieldIndex(defn, "ogr_seconds");
        const int deletedField = gdal::OGR_FD_GetFieldIndex(defn, "ogr_position_deleted");
        marks = deletedField >= 0;
        const std::vector<std::size_t> lines = TrackPointLines(text);
        TimeSpan span;
        RecordOrder order;
        std::size_t n = 0;
        gdal::OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = gdal::OGR_L_GetNextFeature(layer)) {
            const std::size_t line = n < lines.size() ? lines[n] : 0;
            ++n;
            double t = 0.0;
            OGRGeometryH point = gdal::OGR_F_GetGeometryRef(feature);
            if (!FieldTime(feature, timeField, t)) {
                ++data.counts.untimed;
            } else if (!point || gdal::OGR_G_IsEmpty(point)) {
                data.rejects.Add(RejectReason::Garbled, line);
            } else {
                if (secondsField >= 0 && gdal::OGR_F_IsFieldSetAndNotNull(feature, secondsField)) {
                    const double full = gdal::OGR_F_GetFieldAsDouble(feature, secondsField);
                    if (std::fabs(full - t) < 0.0015)
                        t = full;
                }
                const double lat = gdal::OGR_G_GetY(point, 0), lon = gdal::OGR_G_GetX(point, 0);
                if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90.0 ||
                    std::fabs(lon) > 180.0) {
                    data.rejects.Add(RejectReason::Garbled, line);
                } else if (span.Accept(t, line, data.rejects) &&
                           order.Accept(t, line, data.rejects)) {
                    position.times.push_back(t);
                    position.raw.push_back(lat);
                    position.raw.push_back(lon);
                    position.deleted.push_back(
                        marks && gdal::OGR_F_IsFieldSetAndNotNull(feature, deletedField) &&
                                gdal::OGR_F_GetFieldAsInteger(feature, deletedField) != 0
                            ? 1
                            : 0);
                    if (eleField >= 0 && gdal::OGR_F_IsFieldSetAndNotNull(feature, eleField)) {
                        altitude.times.push_back(t);
                        altitude.values.push_back(gdal::OGR_F_GetFieldAsDouble(feature, eleField));
                    }
                }
            }
            gdal::OGR_F_Destroy(feature);
        }
        std::string hint = span.Hint();
        if (!hint.empty())
            data.notes.push_back(hint);
    }
    gdal::GDALClose(dataset);
    gdal::VSIUnlink(memory.c_str());
    if (!marks)
        position.deleted.clear();
    if (position.Size() > 0)
        data.series.push_back(std::move(position));
    if (altitude.Size() > 0)
        data.series.push_back(std::move(altitude));
    return ProjectPositions(data, error);
}

} // namespace tavproc
