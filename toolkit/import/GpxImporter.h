#pragma once

#include "toolkit/import/Importer.h"

#include <string_view>

namespace tavproc {

// Reads the tracks of a GPX file (through GDAL/OGR's GPX driver): every track point of every
// track and segment, in file order, becomes a block of the position (latitude and longitude on
// WGS84, projected as any import's), its <ele> a block of "altitude". Times are the points'
// <time> (to the millisecond); where the point also has the full time the tool's own GPX export
// writes (the extension "seconds", within a millisecond of <time>), that one. The deleted marks
// that export writes (the extension "position_deleted") are read back. A point without a time
// is counted as untimed; a time out of order or out of range is rejected with the line of its
// <trkpt>. Waypoints and routes are not read: they are counted as skipped.
class GpxImporter : public Importer {
public:
    using Importer::Importer;

    const char* FormatName() const override { return "GPX"; }
    bool Read(LineReader& reader, ImportData& data, std::string& error) override;

    // True for text that opens as a GPX document (an XML declaration or comments, then <gpx).
    static bool LooksLikeGpx(std::string_view text);
};

} // namespace tavproc
