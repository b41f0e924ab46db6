// A program that uses the installed package the way a host does: it makes a selection and a
// processor through the factories, runs the edit and undoes it through the history.
#include <TavProcessors.h>

#include <cstdio>
#include <memory>

int main() {
    DAX::FileAccess* file = DAX::FileManager::GetFileManager().CreateFile("mem:consumer.survey");
    if (!file)
        return 1;
    CDataId item = CDataId::Device(1);
    file->DefineItem(item, "position", ItemSchema::Position());
    CDataBlock block(item, *file->GetItemSchema(item), 1.0);
    bool ok = file->AddDataBlock(block) && file->GetBlockCount(item) == 1;

    {
        std::unique_ptr<TavProc::TavDataSelection> selection(
            TavProc::TavDataSelectionCreator().MakeSelection(1, "mem:consumer.survey", item, 0, 1,
                                                             0xFFFF));
        selection->SetTimeMin(1.0);
        CAttributeMap map;
        map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1.0));
        TavProc::TavDataProcessor* del = TavProc::TavDataProcessorCreator().MakeProcessor(1);
        del->Init(*selection, map);
        TavProc::UndoRedoProcessing history;
        ok = ok && del->DoProcessing() && file->GetDeletedCount(item) == 1;
        history.AddToUndoStack(del);
        history.Undo();
        ok = ok && file->GetDeletedCount(item) == 0 && !history.IsRedoStackEmpty();
    }

    DAX::FileManager::GetFileManager().CloseFile(file);
    std::printf("consumer: %s\n", ok ? "ok" : "failed");
    return ok ? 0 : 1;
}
