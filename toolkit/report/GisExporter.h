#pragma once

#include "host/FileAccess.h"
#include "toolkit/report/CsvExporter.h"
#include "toolkit/report/ExportFormat.h"

#include <ostream>
#include <string>

namespace tavproc {

// Writes the track of a survey data file in a GIS format through GDAL/OGR: GeoJSON (RFC 7946),
// GPX (track points of one track), KML or GeoPackage. One point feature per block of the
// position (deleted ones too, unless left out), at the latitude and longitude on WGS84 that the
// file's projection gives for the edited X and Y. Its attributes are those of a row of the CSV
// export: "time" (UTC, to the millisecond), "seconds" (seconds since 1970, in full), "x" and "y"
// (metres in the file's projection), "position_deleted" (1 or 0), "quality" (the fix quality as
// recorded, where the recording has one) and, per other item, its columns ("NAME" or
// "NAME_ELEMENT", "NAME_deleted") with the item's block at that time, empty (null) where it has
// none. Blocks of other items at times without a position block are not written.
//
// In GPX the time is the point's <time>, an item named "altitude" its <ele>, and the other
// attributes are extensions (<ogr:NAME>, names made of letters, digits and '_').
//
// The file needs a position and a projection record (for latitude and longitude); without them
// the export fails with the reason.
class GisExporter {
public:
    static bool Write(const DAX::FileAccess& file, const std::string& path,
                      const ExportOptions& options, ExportFormat format, std::ostream& out,
                      std::string& error);
};

} // namespace tavproc
