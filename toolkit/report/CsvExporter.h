#pragma once

#include "host/FileAccess.h"

#include <ostream>
#include <string>
#include <vector>

namespace tavproc {

struct ExportOptions {
    // Items to write, by name or number; empty: every edited item.
    std::vector<std::string> items;
    bool isoTime = true;      // ISO 8601 times, else seconds since 1970
    bool skipDeleted = false; // leave deleted blocks out instead of marking them
};

// Writes the edited items of a survey data file as one CSV table: a row per time stamp of any
// item, the time, then per item its elements and a "NAME_deleted" column (1 for a deleted
// block, 0 for a kept one); cells are empty where an item has no block at that time. An item of
// one element named like the item gives the column "NAME", any other one "NAME_ELEMENT" per
// element in block order. A position gives "x", "y" and, when the file records its
// projection, "lat" and "lon" computed from the edited x and y.
// Comment lines before the header name the file and the projection, so that the CSV import
// reads the table back into the same items.
class CsvExporter {
public:
    static bool Write(const DAX::FileAccess& file, const std::string& path,
                      const ExportOptions& options, std::ostream& out, std::string& error);
};

} // namespace tavproc
