#include "store/GoodFile.h"

#include "host/CTavDouble.h"
#include "host/FileManager.h"

#include <gtest/gtest.h>

#include <random>

namespace tavtest::store {

void MakeGoodFile(const std::string& path, int blocks) {
    DAX::FileManager fm;
    DAX::FileAccess* f = fm.CreateFile(path.c_str());
    ASSERT_NE(f, nullptr) << fm.GetLastError();
    ASSERT_TRUE(f->DefineItem(kGoodTrack, "track", ItemSchema::Position()));
    for (int i = 0; i < blocks; ++i) {
        CDataBlock b(kGoodTrack, *f->GetItemSchema(kGoodTrack), i);
        b.SetDataAsDouble(0, i * 2.0);
        ASSERT_TRUE(f->AddDataBlock(b));
    }
    ASSERT_TRUE(fm.CloseFile(f));
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

} // namespace tavtest::store
