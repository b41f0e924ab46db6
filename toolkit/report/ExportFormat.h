#pragma once

#include "host/FileAccess.h"
#include "toolkit/report/CsvExporter.h"

#include <ostream>
#include <string>

namespace tavproc {

// The formats the export writes: the CSV table, and through GDAL/OGR the GIS formats GeoJSON,
// GPX, KML and GeoPackage (GisExporter).
enum class ExportFormat { Csv, GeoJson, Gpx, Kml, GeoPackage };

class ExportFormats {
public:
    // "csv", "geojson", "gpx", "kml", "gpkg"; false for any other name.
    static bool FromName(const std::string& name, ExportFormat& format);
    static const char* Name(ExportFormat format);  // "csv", ...
    static const char* Title(ExportFormat format); // "CSV", "GeoJSON", ...
    // The format of an output: `given` (a name, as --format takes it) when not empty, else the
    // extension of `path` (.csv, .geojson or .json, .gpx, .kml, .gpkg; case does not matter).
    // A path without an extension, and "-" (standard output), is CSV. An extension the export
    // cannot write is an error, with a one-line reason.
    static bool ForPath(const std::string& path, const std::string& given, ExportFormat& format,
                        std::string& error);
    // Writes the export of `file` (named `path` in messages) in `format` to `out`.
    static bool Write(const DAX::FileAccess& file, const std::string& path,
                      const ExportOptions& options, ExportFormat format, std::ostream& out,
                      std::string& error);
};

} // namespace tavproc
