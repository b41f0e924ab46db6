#pragma once

// The checks the importer fuzz targets share: an import of arbitrary text either fails with a
// reason or gives series that hold together, in time order, and that write into a survey data
// file block for block.

#include "FuzzInput.h"

#include "host/FileManager.h"
#include "toolkit/import/ImportWriter.h"
#include "toolkit/import/Importer.h"

#include <cstdint>
#include <string>

namespace tavfuzz {

inline void CheckImport(const std::string& format, const std::uint8_t* data, std::size_t size) {
    // The first byte chooses the options a user may give; the rest is the file.
    FuzzInput in(data, size > 0 ? 1 : 0);
    tavproc::ImportOptions options;
    options.format = format;
    std::uint8_t choice = in.Byte();
    if (choice & 1)
        options.zone = 1 + (choice >> 2) % 60;
    if (choice & 2)
        options.north = (choice & 4) != 0;
    options.loggerClock = (choice & 8) != 0;
    if (choice & 16)
        options.dateOrder = (choice & 32) ? "mdy" : "dmy";
    if (choice & 64)
        options.date = 14000 + choice;
    std::string text(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                     size > 0 ? size - 1 : 0);

    tavproc::ImportData imported;
    std::string error;
    if (!tavproc::Importer::ImportText(text, "fuzz-input", options, imported, error)) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    for (const tavproc::ImportSeries& s : imported.series) {
        FUZZ_CHECK(s.Width() > 0);
        FUZZ_CHECK(!s.position || s.Width() == 2);
        FUZZ_CHECK(s.values.size() == s.Size() * s.Width());
        FUZZ_CHECK(s.rawElements.empty() || s.raw.size() == s.Size() * s.rawElements.size());
        FUZZ_CHECK(s.deleted.empty() || s.deleted.size() == s.Size());
        for (std::size_t i = 0; i < s.Size(); ++i) {
            FUZZ_CHECK(std::isfinite(s.times[i]));
            FUZZ_CHECK(i == 0 || s.times[i - 1] < s.times[i]);
        }
    }
    FUZZ_CHECK(!imported.Summary().empty());

    DAX::FileManager manager;
    DAX::FileAccess* file = manager.CreateFile("mem:fuzz-import");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(tavproc::ImportWriter::Write(imported, *file, error));
    std::size_t blocks = 0;
    for (const CDataId& id : file->GetItemIds())
        blocks += file->GetBlockCount(id);
    std::size_t records = 0;
    for (const tavproc::ImportSeries& s : imported.series)
        records += 2 * s.Size(); // the recorded item and the edited one
    FUZZ_CHECK(blocks == records);
    manager.CloseFile(file);
}

} // namespace tavfuzz
