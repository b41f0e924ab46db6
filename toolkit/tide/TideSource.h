#pragma once

#include "host/FileAccess.h"
#include "toolkit/import/Importer.h"
#include "toolkit/tide/TideRecord.h"

#include <string>

namespace tavproc {

// Where the tide of a reduction comes from, as the tool's --from names it:
//   item:NAME       a water-level item of the survey file being reduced
//   station:NAME    a tide-station file, found by name through the data search folders of
//                   category 35 (TAVPROC_TIDE_PATH)
//   PATH            another survey data file (its item `item`, "water level" by default), a
//                   tide gauge log (imported on the fly), or a tide-station file; a PATH that
//                   does not exist is looked for as a tide-station file through the data
//                   search
// (Predictions, "predict:CONSTANTS", are read by HarmonicConstants.)
class TideSource {
public:
    // Reads the levels of the source: the value element of an item (blocks marked deleted left
    // out), or the heights of a tide-station file. `file` and `filePath` are the survey file
    // being reduced (a PATH naming it reads its item). False with a reason.
    static bool Load(const std::string& from, DAX::FileAccess& file, const std::string& filePath,
                     const std::string& item, const ImportOptions& import, TideRecord& record,
                     std::string& error);
    // The levels of an item of an open file.
    static bool FromItem(DAX::FileAccess& file, const std::string& item, const std::string& where,
                         TideRecord& record, std::string& error);
};

} // namespace tavproc
