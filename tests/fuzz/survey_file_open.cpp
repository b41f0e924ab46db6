// Fuzz target: a survey data file on disk made of arbitrary bytes (seeded with real files, so
// that mutations reach the rows inside a valid database). Opening it gives nothing with a
// reason, or a file access whose items read back in strictly increasing time with the values of
// their schema, until damage is met, after which the access reports itself no longer open; so
// does a file opened for reading, which makes no files beside it. A file that opens takes a
// change to a deleted mark, and shows it when read afresh.
#include "FuzzInput.h"

#include "host/AttributeNames.h"
#include "host/CAttributeMap.h"
#include "host/CTavDouble.h"
#include "host/FileManager.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string ScratchPath() {
    return (tavfuzz::ScratchFolder() / "input.survey").string();
}

void RemoveFiles(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(path + suffix, ec);
}

struct Seen {
    CDataId item;
    double time = 0.0;
    unsigned short status = 0;
};

// Reads every item through; false once the access reports damage. `first` receives the first
// block found, if any.
bool ReadAll(DAX::FileAccess& file, Seen& first, bool& found) {
    for (const CDataId& id : file.GetItemIds()) {
        const ItemSchema* schema = file.GetItemSchema(id);
        FUZZ_CHECK(schema != nullptr && schema->GetElementCount() > 0);
        std::size_t count = 0;
        double last = 0.0;
        file.ForEachBlock(id, [&](const CDataBlock& b) {
            FUZZ_CHECK(std::isfinite(b.m_time));
            FUZZ_CHECK(count == 0 || b.m_time > last);
            FUZZ_CHECK(b.GetValues().size() == schema->GetSlotCount());
            if (!found) {
                first = Seen{id, b.m_time, b.GetStatus()};
                found = true;
            }
            last = b.m_time;
            ++count;
            return true;
        });
        if (!file.GetFileOpenStatus())
            return false;
        FUZZ_CHECK(file.GetBlockCount(id) == count);
        CDataBlock block;
        unsigned short status = 0;
        file.SetIncludeDeleted(id, true);
        FUZZ_CHECK(file.GetDataBlock(id, DAX::SEARCH_FIRST, block, status, false) == (count > 0));
    }
    return file.GetFileOpenStatus();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = ScratchPath();
    RemoveFiles(path);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Seen first;
    bool found = false;
    bool changed = false;
    {
        // Read first, as a reader would: the same checks, and no files made beside the file.
        DAX::FileManager manager;
        DAX::FileAccess* file = manager.OpenFileForReading(path.c_str());
        if (file) {
            FUZZ_CHECK(file->IsReadOnly());
            ReadAll(*file, first, found);
            manager.CloseFile(file);
        } else {
            FUZZ_CHECK(!manager.GetLastError().str().empty());
        }
        std::error_code ec;
        FUZZ_CHECK(!std::filesystem::exists(path + "-wal", ec));
        FUZZ_CHECK(!std::filesystem::exists(path + "-shm", ec));
        found = false;
    }
    {
        DAX::FileManager manager;
        DAX::FileAccess* file = manager.OpenFile(path.c_str(), true, nullptr, true);
        if (!file) {
            FUZZ_CHECK(!manager.GetLastError().str().empty());
            return 0;
        }
        if (ReadAll(*file, first, found) && found) {
            // Toggle the first block's deleted mark; the close commits it.
            CAttributeMap map;
            bool deleted = (first.status & CDataBlock::STATUS_DELETED) != 0;
            map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(deleted ? 0 : 1));
            changed = file->UpdateDataBlock(first.item, first.time, map);
        }
        changed = manager.CloseFile(file) && changed;
    }
    if (!changed)
        return 0;
    DAX::FileManager manager;
    DAX::FileAccess* file = manager.OpenFile(path.c_str(), true, nullptr, true);
    FUZZ_CHECK(file != nullptr);
    bool toggled = false;
    file->ForEachBlock(first.item, [&](const CDataBlock& b) {
        if (b.m_time == first.time)
            toggled = ((b.GetStatus() ^ first.status) & CDataBlock::STATUS_DELETED) != 0;
        return b.m_time < first.time;
    });
    FUZZ_CHECK(toggled || !file->GetFileOpenStatus());
    manager.CloseFile(file);
    return 0;
}
