#include "toolkit/report/ExportFormat.h"

#include "toolkit/common/PrintableText.h"
#include "toolkit/report/GisExporter.h"

#include <cctype>

namespace tavproc {

namespace {

struct Known {
    ExportFormat format;
    const char* name;
    const char* title;
};
constexpr Known KNOWN[] = {{ExportFormat::Csv, "csv", "CSV"},
                           {ExportFormat::GeoJson, "geojson", "GeoJSON"},
                           {ExportFormat::Gpx, "gpx", "GPX"},
                           {ExportFormat::Kml, "kml", "KML"},
                           {ExportFormat::GeoPackage, "gpkg", "GeoPackage"}};

} // namespace

bool ExportFormats::FromName(const std::string& name, ExportFormat& format) {
    for (const Known& k : KNOWN)
        if (name == k.name) {
            format = k.format;
            return true;
        }
    return false;
}

const char* ExportFormats::Name(ExportFormat format) {
    for (const Known& k : KNOWN)
        if (k.format == format)
            return k.name;
    return "csv";
}

const char* ExportFormats::Title(ExportFormat format) {
    for (const Known& k : KNOWN)
        if (k.format == format)
            return k.title;
    return "CSV";
}

bool ExportFormats::ForPath(const std::string& path, const std::string& given, ExportFormat& format,
                            std::string& error) {
    if (!given.empty()) {
        if (FromName(given, format))
            return true;
        error = "unknown export format '" + PrintableText::Escape(given) +
                "' (csv, geojson, gpx, kml or gpkg)";
        return false;
    }
    format = ExportFormat::Csv;
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (path == "-" || dot == std::string::npos || dot == 0)
        return true;
    std::string extension;
    for (char c : base.substr(dot + 1))
        extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "json")
        extension = "geojson";
    if (FromName(extension, format))
        return true;
    error = "cannot export to '" + PrintableText::Escape(path) +
            "': the export writes CSV (.csv), " +
            "GeoJSON (.geojson, .json), GPX (.gpx), KML (.kml) and GeoPackage (.gpkg), not '." +
            PrintableText::Escape(base.substr(dot + 1)) + "' files";
    return false;
}

bool ExportFormats::Write(const DAX::FileAccess& file, const std::string& path,
                          const ExportOptions& options, ExportFormat format, std::ostream& out,
                          std::string& error) {
    if (format == ExportFormat::Csv)
        return CsvExporter::Write(file, path, options, out, error);
    return GisExporter::Write(file, path, options, format, out, error);
}

} // namespace tavproc
