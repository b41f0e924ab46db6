// Makes a small survey data file in memory, deletes the block at one time through a time
// selection and a delete processor made by the factories, undoes and redoes the edit through the
// history, and prints what changed.
#include "TavProcessors.h"

#include <cstdio>
#include <memory>

namespace {

class Printer : public Subscriber {
public:
    void OnNotification(int, const CString&, const NotificationInfo* info) override {
        const NFData* data = static_cast<const NFData*>(info);
        for (const NFData::DataUpdate& u : data->GetUpdates())
            std::printf("  changed (operation %d): %s, %.1f s to %.1f s, %zu item(s)\n",
                        data->GetOperation(), u.fileName.str().c_str(), u.startTime, u.endTime,
                        u.dataIds.size());
    }
};

} // namespace

int main() {
    DAX::FileManager& manager = DAX::FileManager::GetFileManager();
    DAX::FileAccess* file = manager.CreateFile("mem:quickstart.survey");
    CDataId track = CDataId::Device(1);
    file->DefineItem(track, "GNSS position", ItemSchema::Position());
    for (int i = 0; i < 10; ++i) {
        CDataBlock block(track, *file->GetItemSchema(track), i);
        block.SetDataAsDouble(0, 1000.0 + i);
        block.SetDataAsDouble(1, 2000.0 + 0.5 * i);
        file->AddDataBlock(block);
    }
    Printer printer;
    SubscriptionManager::Instance().Subscribe(NOTIFY_DATARANGE_CODE,
                                              ProcessingSubKeys::DATARANGE_CHANGED, &printer);
    auto report = [&](const char* what) {
        std::printf("%s: %zu of %zu blocks deleted\n", what, file->GetDeletedCount(track),
                    file->GetBlockCount(track));
    };

    // The block at 4 s (type 1: time selection, Y element 1); type 1 processor: delete.
    std::unique_ptr<TavProc::TavDataSelection> at4(TavProc::TavDataSelectionCreator().MakeSelection(
        1, "mem:quickstart.survey", track, 0, 1, 0xFFFF));
    at4->SetTimeMin(4.0);
    CAttributeMap map;
    map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1.0));
    TavProc::TavDataProcessor* del = TavProc::TavDataProcessorCreator().MakeProcessor(1);
    del->Init(*at4, map);

    TavProc::UndoRedoProcessing history;
    del->DoProcessing();
    history.AddToUndoStack(del); // the history owns it now
    report("delete");
    history.Undo();
    report("undo");
    history.Redo();
    report("redo");

    SubscriptionManager::Instance().Unsubscribe(&printer);
    manager.CloseFile(file);
    return 0;
}
