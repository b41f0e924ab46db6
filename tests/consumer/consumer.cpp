// A program that uses the installed package the way a host does.
#include <TavProcessors.h>

#include <cstdio>

int main() {
    DAX::FileAccess* file = DAX::FileManager::GetFileManager().CreateFile("mem:consumer.survey");
    if (!file)
        return 1;
    CDataId item = CDataId::Device(1);
    file->DefineItem(item, "position", ItemSchema::Position());
    CDataBlock block(item, *file->GetItemSchema(item), 1.0);
    bool ok = file->AddDataBlock(block) && file->GetBlockCount(item) == 1;
    DAX::FileManager::GetFileManager().CloseFile(file);
    std::printf("consumer: %s\n", ok ? "ok" : "failed");
    return ok ? 0 : 1;
}
