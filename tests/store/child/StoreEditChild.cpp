// The child of the store's crash test: opens a survey data file on disk and runs one long edit
// on its position item Device(1) the way a processor does, as a sequence of UpdateDataBlock
// calls followed by the data-range-changed notification, which commits it.
//
//   store_edit_child FILE delete|smooth T0 T1 STOP [CHUNK HELD]
//
// delete: sets the deleted mark of every block in [T0, T1]. smooth: moves every block in
// [T0, T1] to the five-point moving average of the positions around it. STOP >= 0: after that
// many updates the child stops itself (SIGSTOP) so that the test can kill it at that moment;
// -1: it runs to the end; -2: it ends after the updates without notifying or closing the file. It
// prints "edit" before the first update, "commit" just before the notification and "done" after
// closing the file. CHUNK and HELD set the store's blocks per chunk and the values it holds
// before it writes its held chunks ahead of the commit (SqliteStore::SetChunkBlocks,
// SetHeldLimit; 0: the default).
#include "host/AttributeNames.h"
#include "host/CAttributeMap.h"
#include "host/CTavDouble.h"
#include "host/FileManager.h"
#include "host/NFData.h"
#include "host/ProcessingSubKeys.h"
#include "host/SubscriptionManager.h"
#include "host/store/SqliteStore.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Block {
    double t, x, y;
};

void Say(const char* what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
}

int Fail(const char* what) {
    std::fprintf(stderr, "store_edit_child: %s: %s\n", what,
                 DAX::FileManager::GetFileManager().GetLastError().str().c_str());
    return 2;
}

// Every block of the item in [t0, t1], with `margin` blocks more on each side.
std::vector<Block> ReadWindow(DAX::FileAccess& file, const CDataId& item, double t0, double t1,
                              int margin) {
    std::vector<Block> blocks;
    CDataBlock block;
    unsigned short status = 0;
    double t = t0;
    for (int i = 0; i < margin && file.GetDataTime(item, DAX::SEARCH_BEFORE, t, true); ++i) {
    }
    for (bool ok = file.GetDataBlock(item, DAX::SEARCH_AT_OR_AFTER, t, block, status, false); ok;
         ok = file.GetDataBlock(item, DAX::SEARCH_NEXT, block, status, false)) {
        double x = 0, y = 0;
        block.GetDataAsDouble(0, x, status, 1, false);
        block.GetDataAsDouble(1, y, status, 1, false);
        blocks.push_back(Block{block.m_time, x, y});
        if (block.m_time > t1 && --margin < 0)
            break;
    }
    return blocks;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 8) {
        std::fprintf(stderr,
                     "usage: store_edit_child FILE delete|smooth T0 T1 STOP [CHUNK HELD]\n");
        return 2;
    }
    if (argc == 8) {
        DAX::SqliteStore::SetChunkBlocks(std::strtoul(argv[6], nullptr, 10));
        DAX::SqliteStore::SetHeldLimit(std::strtoul(argv[7], nullptr, 10));
    }
    const std::string edit = argv[2];
    const double t0 = std::atof(argv[3]);
    const double t1 = std::atof(argv[4]);
    const long stop = std::atol(argv[5]);
    const CDataId item = CDataId::Device(1);

    DAX::FileManager& manager = DAX::FileManager::GetFileManager();
    DAX::FileAccess* file = manager.OpenFile(argv[1], true, nullptr, true);
    if (!file)
        return Fail("open");

    // Work out every update first, as the smoothing processor does with its steps.
    struct Update {
        double t, dx, dy;
    };
    std::vector<Update> updates;
    if (edit == "delete") {
        file->SetIncludeDeleted(item, true);
        for (const Block& b : ReadWindow(*file, item, t0, t1, 0))
            if (b.t >= t0 && b.t <= t1)
                updates.push_back(Update{b.t, 0, 0});
    } else if (edit == "smooth") {
        std::vector<Block> w = ReadWindow(*file, item, t0, t1, 2);
        for (std::size_t i = 2; i + 2 < w.size(); ++i) {
            if (w[i].t < t0 || w[i].t > t1)
                continue;
            double x = 0, y = 0;
            for (std::size_t j = i - 2; j <= i + 2; ++j) {
                x += w[j].x / 5.0;
                y += w[j].y / 5.0;
            }
            updates.push_back(Update{w[i].t, x - w[i].x, y - w[i].y});
        }
    } else {
        return Fail("unknown edit");
    }

    Say("edit");
    file->ClearEditIdSet();
    CAttributeMap deleteMap;
    deleteMap.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1.0));
    long done = 0;
    for (const Update& u : updates) {
        if (done == stop)
            std::raise(SIGSTOP);
        CAttributeMap shiftMap;
        if (edit == "smooth") {
            shiftMap.AppendNew(ATTR_SHIFTX, CTavDouble(u.dx));
            shiftMap.AppendNew(ATTR_SHIFTY, CTavDouble(u.dy));
        }
        if (!file->UpdateDataBlock(item, u.t, edit == "delete" ? deleteMap : shiftMap))
            return Fail("update");
        ++done;
    }
    if (done == stop)
        std::raise(SIGSTOP);
    if (stop == -2)
        return 0; // the program's file manager still holds the file

    NFData data;
    NFData::DataUpdate record;
    record.startTime = t0;
    record.endTime = t1;
    record.fileName = argv[1];
    file->GetEditIds(record.dataIds);
    data.Add(record);
    Say("commit");
    SubscriptionManager::Instance().NotifySend(
        NOTIFY_DATARANGE_CODE, ProcessingSubKeys::DATARANGE_CHANGED, &data, nullptr);
    if (file->HasUncommittedChanges())
        return Fail("the notification did not commit");
    manager.CloseFile(file);
    Say("done");
    return 0;
}
