#pragma once

#include "toolkit/import/Importer.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavproc {

// Reads delimited text with a header line (',', ';' or tab): a time column, optionally a
// position (x/y or easting/northing in metres, or lat/lon in degrees, which are projected), and
// every other numeric column as a value series named after it. Units after ':' or in brackets
// are dropped from names ("hourly_height:m" is "hourly_height"). A column "deleted" or
// "NAME_deleted" (1 or 0) marks blocks deleted. Lines starting with '#' are comments; a
// comment "# projection=UTM zone=.. hemisphere=.." (as written by the export) gives the zone of
// x/y columns. Times are seconds since 1970 or ISO 8601, in one column or as a date and a time
// column.
class CsvImporter : public Importer {
public:
    using Importer::Importer;

    // The most columns a table may have. A line is split into at most one field more, so that a
    // huge header (or row) costs memory for this many fields only, and a header with more
    // columns is refused.
    static constexpr std::size_t MAX_COLUMNS = 100000;

    const char* FormatName() const override { return "CSV"; }
    bool Read(LineReader& reader, ImportData& data, std::string& error) override;

    // True when `line` is a header this reader understands (it names a time column).
    static bool LooksLikeHeader(std::string_view line);
    // Splits a line at the delimiter; double quotes protect delimiters ("a,b" is one field).
    // Stops after MAX_COLUMNS + 1 fields: the last one then holds nothing of the rest.
    static void Split(std::string_view line, char delimiter, std::vector<std::string>& fields);
    // The delimiter of a header line: the most frequent of ',', ';' and tab.
    static char FindDelimiter(std::string_view header);
    // A column name without units and case: " Datetime:UTC" gives "datetime".
    static std::string NormaliseName(std::string_view name);
};

} // namespace tavproc
