#pragma once

#include "toolkit/import/Importer.h"

#include <string_view>

namespace tavproc {

// Reads tide gauge text records: whitespace columns, one record a line, into one "water level"
// series with the elements level, sigma, inferred and limit (sigma is NaN where a record has
// none; the flags are 0 where the file has no such column). Two layouts:
// - NOAA hourly heights with a header "Station Date Time WL Sigma I L": a station number, a
//   date a/b/yyyy, hh:mm, the level in metres, an optional sigma and the inferred and limit
//   flags. The day/month order is found from the data (a field above 12 tells) unless given;
//   when nothing tells, day first.
// - plain records "time level": an ISO date and time (one word, or date and time as two
//   words) or seconds since 1970, then the level.
// Times are UTC.
class TideImporter : public Importer {
public:
    using Importer::Importer;

    const char* FormatName() const override { return "tide gauge records"; }
    bool Read(LineReader& reader, ImportData& data, std::string& error) override;

    // True when the line is a header or a record this reader understands.
    static bool LooksLikeRecord(std::string_view line);
};

} // namespace tavproc
