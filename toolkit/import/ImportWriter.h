#pragma once

#include "host/FileAccess.h"
#include "toolkit/import/ImportData.h"
#include "toolkit/import/LineReader.h"

#include <string>

namespace tavproc {

// Writes an import into an empty survey data file in the tool's layout (SurveyLayout): per
// series a recorded device item and an edited computation item linked to it, the projection
// record and the import record.
class ImportWriter {
public:
    // False, with a reason, when an item or a block cannot be written. `progress` hears the
    // part of the blocks written, now and then.
    static bool Write(const ImportData& data, DAX::FileAccess& file, std::string& error,
                      const LineReader::Progress& progress = nullptr);
};

} // namespace tavproc
