// Files that are not sound survey data files open as nothing, with a message that names the file
// and the reason, and are left exactly as they were.
#include "store/GoodFile.h"
#include "store/SqliteProbe.h"
#include "support/TempFolder.h"

#include "host/AttributeNames.h"
#include "host/CTavDouble.h"
#include "host/FileManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace {

using tavtest::TempFolder;
using tavtest::store::kGoodTrack;
using tavtest::store::MakeGoodFile;
using tavtest::store::RandomBytes;
using tavtest::store::SqliteProbe;

const CDataId kTrack = kGoodTrack;

// One kind of bad file: `make` puts it at the path it is given, and `name` becomes part of the
// test's name.
struct BadFile {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* reason; // part of the message
};

void PrintTo(const BadFile& file, std::ostream* out) {
    *out << file.name;
}

class StoreBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(StoreBadFile, OpensAsNothingWithItsReasonAndIsLeftAsItWas) {
    TempFolder folder;
    const std::string path = folder.File("bad.survey");
    GetParam().make(path);
    // Taken after `make`, so it holds the file with its damage. A missing file also reads as an
    // empty string, which is why `existed` is kept apart.
    const std::string before = SqliteProbe::ReadBytes(path);
    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;

    DAX::FileManager fm;
    EXPECT_EQ(fm.OpenFile(path.c_str(), true, nullptr, true), nullptr);
    const std::string message = fm.GetLastError().str();
    EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << message;
    EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
    // A failed open must not count as an open of the path.
    EXPECT_EQ(fm.GetOpenCount(path.c_str()), 0);

    if (existed) {
        EXPECT_EQ(SqliteProbe::ReadBytes(path), before);
        // SQLite makes these files beside a database in WAL mode, so one left here would show that
        // the failed open had touched the folder.
        EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
        EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
    }
}

// A good file cut to `pages` pages of 4096 bytes (0: to half its pages).
void Truncate(const std::string& path, std::size_t pages) {
    MakeGoodFile(path, 5000);
    std::string bytes = SqliteProbe::ReadBytes(path);
    // Both cuts fall on a page boundary. Half is rounded down to whole pages: of 15 pages (61440
    // bytes) half is 30720, which gives 7 pages or 28672 bytes.
    bytes.resize(pages ? pages * 4096 : bytes.size() / 2 / 4096 * 4096);
    SqliteProbe::WriteBytes(path, bytes);
}

// Each reason is looked for as a part of the message, so it has to match the wording of the open's
// error. The other SQLite database has a table `blocks` too: that name alone must not make it a
// survey data file.
const BadFile kBadFiles[] = {
    {"missing", [](const std::string&) {}, "no such file"},
    {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "folder"},
    {"empty", [](const std::string& p) { SqliteProbe::WriteBytes(p, ""); }, "empty"},
    {"text", [](const std::string& p) { SqliteProbe::WriteBytes(p, "time,x,y\n0,1,2\n"); },
     "not an SQLite database"},
    {"random_bytes",
     [](const std::string& p) { SqliteProbe::WriteBytes(p, RandomBytes(65536, 7)); },
     "not an SQLite database"},
    {"random_bytes_behind_the_header",
     [](const std::string& p) {
         MakeGoodFile(p, 10);
         std::string bytes = SqliteProbe::ReadBytes(p);
         // The first 100 bytes are SQLite's database header. Kept whole, they let the file pass as
         // a database, so the fault has to be found in what follows; the size stays the same.
         SqliteProbe::WriteBytes(p, bytes.substr(0, 100) + RandomBytes(bytes.size() - 100, 3));
     },
     "damaged"},
    {"truncated_to_half", [](const std::string& p) { Truncate(p, 0); }, "truncated"},
    {"truncated_to_one_page", [](const std::string& p) { Truncate(p, 1); }, "truncated"},
    {"truncated_in_a_page",
     [](const std::string& p) {
         MakeGoodFile(p, 100);
         std::string bytes = SqliteProbe::ReadBytes(p);
         // Unlike the cuts above, this one leaves the last page incomplete, with 100 bytes gone.
         SqliteProbe::WriteBytes(p, bytes.substr(0, bytes.size() - 100));
     },
     "truncated"},
    {"newer_schema_version",
     [](const std::string& p) {
         // Only the version number changes; the tables stay as the store wrote them, so the number
         // alone has to cause the refusal.
         MakeGoodFile(p, 10);
         SqliteProbe::Query(p, "PRAGMA user_version = 4");
     },
     "schema version 4, newer than this program reads (3)"},
    {"other_sqlite_database",
     [](const std::string& p) { SqliteProbe::Query(p, "CREATE TABLE blocks (x)", true); },
     "an SQLite database but not a survey data file"},
    {"read_only",
     [](const std::string& p) {
         // The mode is changed last, since the file must be writable while it is made.
         MakeGoodFile(p, 10);
         ::chmod(p.c_str(), 0444);
     },
     "read-only"},
};

INSTANTIATE_TEST_SUITE_P(Files, StoreBadFile, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                             // GoogleTest takes only letters, digits and underscores here, and
                             // each name once, so a new entry's name must keep to that.
                             return std::string(info.param.name);
                         });

// A file damaged where only an item's blocks are opens (items are read on first touch) and
// fails when the item is touched: its message names the file, and the access reports itself
// no longer open, so that selections give it back.
TEST(StoreDamagedBlocks, FailWhenTheItemIsTouched) {
    TempFolder folder;
    const std::string path = folder.File("damaged.survey");
    MakeGoodFile(path, 20000);
    std::string bytes = SqliteProbe::ReadBytes(path);
    const std::size_t page = 4096;
    // The start of the page at or before the middle, so that whole pages are overwritten.
    const std::size_t middle = bytes.size() / 2 / page * page;
    // As many bytes go in as come out, 8 * 4096 = 32768, so the size stays right and the file does
    // not count as truncated.
    bytes.replace(middle, 8 * page, RandomBytes(8 * page, 11));
    SqliteProbe::WriteBytes(path, bytes);

    DAX::FileManager fm;
    DAX::FileAccess* f = fm.OpenFile(path.c_str(), true, nullptr, true);
    ASSERT_NE(f, nullptr) << fm.GetLastError();
    EXPECT_TRUE(f->HasItem(kTrack));
    CDataBlock block;
    unsigned short status = 0;
    // The time of the last of the 20000 blocks, which run from 0 to 19999. In a sound file the
    // search would find it, so a failure comes from the damage and not from a time without a
    // block.
    double t = 19999;
    EXPECT_FALSE(f->GetDataBlock(kTrack, DAX::SEARCH_AT_OR_BEFORE, t, block, status, false));
    EXPECT_NE(f->GetLastError().str().find("'" + path + "'"), std::string::npos);
    EXPECT_NE(f->GetLastError().str().find("damaged"), std::string::npos) << f->GetLastError();
    EXPECT_FALSE(f->GetFileOpenStatus());
    // The failed access still belongs to the manager's open files and has to be closed like a
    // working one.
    EXPECT_TRUE(fm.CloseFile(f));
}

} // namespace
