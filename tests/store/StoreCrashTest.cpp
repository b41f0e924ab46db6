// A crash during an edit leaves the file as it was before that edit. A child program opens a
// file and runs a long edit (a time-range delete, a position smoothing run); the test kills it
// with SIGKILL at several moments of the edit and then finds the file sound and holding, block
// for block, the state before the edit or the state after it.
#include "store/EditChild.h"
#include "store/GoodFile.h"
#include "store/SqliteProbe.h"
#include "support/TempFolder.h"

#include "host/FileManager.h"
#include "host/store/SqliteStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tavtest::TempFolder;
using tavtest::store::SqliteProbe;
using Rows = std::vector<SqliteProbe::BlockRow>;

const CDataId kTrack = CDataId::Device(1);
const CDataId kOther = CDataId::Device(2);
constexpr int kBlocks = 100000;

// A running store_edit_child on the blocks from 0 to `last`.
class Child : public tavtest::store::EditChild {
public:
    Child(const std::string& file, const std::string& edit, long stop, int last = kBlocks - 1,
          std::size_t chunk = 0, std::size_t held = 0)
        : EditChild(file, edit, 0, last, stop, chunk, held) {}
};

struct CrashCase {
    const char* name;
    const char* edit;
    // When the child is killed: after `stop` updates (it stops itself there), or, with stop
    // -1, as soon as it says it commits, or `delayMs` after it starts the edit.
    long stop;
    bool atCommit;
    int delayMs;
    // The blocks per chunk of the file and its editor, and the values the editor holds before
    // it writes its held chunks ahead of the commit (0: the defaults).
    std::size_t chunk;
    std::size_t held;
};

void PrintTo(const CrashCase& c, std::ostream* out) {
    *out << c.name;
}

// A file of `blocks` position blocks, and a small item that no edit touches, in chunks of
// `chunk` blocks (0: the default).
void MakeBase(const std::string& path, int blocks = kBlocks, std::size_t chunk = 0) {
    DAX::SqliteStore::SetChunkBlocks(chunk);
    DAX::FileManager fm;
    DAX::FileAccess* f = fm.CreateFile(path.c_str());
    ASSERT_NE(f, nullptr) << fm.GetLastError();
    ASSERT_TRUE(f->DefineItem(kTrack, "track", ItemSchema::Position()));
    ASSERT_TRUE(f->DefineItem(kOther, "other", ItemSchema::Value("depth")));
    CDataBlock b(kTrack, *f->GetItemSchema(kTrack));
    for (int i = 0; i < blocks; ++i) {
        b.m_time = i;
        b.SetDataAsDouble(0, 1000.0 + i + (i % 3) * 0.5);
        b.SetDataAsDouble(1, 2000.0 - (i % 5) * 0.25);
        ASSERT_TRUE(f->AddDataBlock(b));
    }
    for (int i = 0; i < 100; ++i) {
        CDataBlock b(kOther, *f->GetItemSchema(kOther), i);
        ASSERT_TRUE(f->AddDataBlock(b));
    }
    ASSERT_TRUE(fm.CloseFile(f));
    DAX::SqliteStore::SetChunkBlocks(0);
}

// Runs the edit to its end on `path` and gives the file's blocks afterwards.
Rows RunToTheEnd(const std::string& path, const std::string& edit) {
    Child child(path, edit, -1);
    EXPECT_TRUE(child.WaitFor("done"));
    EXPECT_EQ(child.Wait(), 0);
    return SqliteProbe::ReadBlocks(path);
}

// A finished edit does what it should, so that "after" differs from "before" block by block.
class StoreCrashEdit : public ::testing::TestWithParam<const char*> {};

TEST_P(StoreCrashEdit, ChangesEveryBlockOfTheRangeWhenFinished) {
    TempFolder folder;
    const std::string path = folder.File("edited.survey");
    MakeBase(path);
    const Rows before = SqliteProbe::ReadBlocks(path);
    const Rows after = RunToTheEnd(path, GetParam());
    ASSERT_EQ(before.size(), static_cast<std::size_t>(kBlocks + 100));
    ASSERT_EQ(after.size(), before.size());
    std::size_t marked = 0, moved = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        marked += (after[i].status & 0x80) != 0;
        moved += after[i].data != before[i].data;
    }
    if (std::string(GetParam()) == "delete") {
        EXPECT_EQ(marked, static_cast<std::size_t>(kBlocks));
        EXPECT_EQ(moved, 0u);
    } else {
        EXPECT_EQ(marked, 0u);
        // Blocks whose five-point window averages to their own position do not move.
        EXPECT_GT(moved, static_cast<std::size_t>(kBlocks) * 9 / 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, StoreCrashEdit, ::testing::Values("delete", "smooth"));

// A program that ends with changes pending commits them as its file manager goes.
TEST(StoreCrashEdits, ProgramEndingWithTheFileOpenCommitsItsChanges) {
    TempFolder folder;
    const std::string path = folder.File("left-open.survey");
    MakeBase(path, 200);
    Child child(path, "delete", -2, 99);
    ASSERT_TRUE(child.WaitFor("edit"));
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_EQ(SqliteProbe::QueryBlocks(path, "SELECT count(*) FROM blocks WHERE status & 128"),
              "100");
}

class StoreCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(StoreCrash, KilledEditLeavesTheStateBeforeOrAfterIt) {
    const CrashCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.File("edited.survey");
    MakeBase(path, kBlocks, c.chunk);
    std::filesystem::copy_file(path, folder.File("spare.survey"));
    const Rows before = SqliteProbe::ReadBlocks(path);
    ASSERT_EQ(before.size(), static_cast<std::size_t>(kBlocks + 100));
    {
        Child child(path, c.edit, c.stop, kBlocks - 1, c.chunk, c.held);
        ASSERT_TRUE(child.Started());
        if (c.stop >= 0) {
            ASSERT_TRUE(child.WaitStopped());
        } else if (c.atCommit) {
            ASSERT_TRUE(child.WaitFor("commit"));
        } else {
            ASSERT_TRUE(child.WaitFor("edit"));
            std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
        }
        child.Kill();
        int status = child.Wait();
        EXPECT_TRUE(status == 128 + SIGKILL || (status == 0 && c.stop < 0)) << status;
    }

    // The file opens again through the store before anything else reads it.
    {
        DAX::FileManager fm;
        DAX::FileAccess* f = fm.OpenFile(path.c_str(), true, nullptr, true);
        ASSERT_NE(f, nullptr) << fm.GetLastError();
        fm.CloseFile(f);
    }
    EXPECT_EQ(SqliteProbe::IntegrityCheck(path), "ok");
    const Rows rows = SqliteProbe::ReadBlocks(path);
    if (c.stop >= 0) {
        // Killed before the notification: the edit was never committed.
        EXPECT_TRUE(rows == before);
    } else if (rows != before) {
        EXPECT_TRUE(rows == RunToTheEnd(folder.File("spare.survey"), c.edit));
    }
}

const CrashCase kCases[] = {
    {"delete_before_the_first_update", "delete", 0, false, 0, 0, 0},
    {"delete_after_one_update", "delete", 1, false, 0, 0, 0},
    {"delete_halfway", "delete", kBlocks / 2, false, 0, 0, 0},
    {"delete_after_every_update", "delete", kBlocks, false, 0, 0, 0},
    {"delete_while_committing", "delete", -1, true, 0, 0, 0},
    {"delete_at_some_moment", "delete", -1, false, 40, 0, 0},
    {"smooth_after_one_update", "smooth", 1, false, 0, 0, 0},
    {"smooth_halfway", "smooth", kBlocks / 2, false, 0, 0, 0},
    {"smooth_after_every_update", "smooth", kBlocks - 4, false, 0, 0, 0},
    {"smooth_while_committing", "smooth", -1, true, 0, 0, 0},
    {"smooth_at_some_moment", "smooth", -1, false, 40, 0, 0},
    // Chunks of 64, and chunks written ahead of the commit every 4096 values held: the kill
    // comes with some chunks of the transaction written to SQLite and others held.
    {"delete_halfway_with_chunks_written_ahead", "delete", kBlocks / 2, false, 0, 64, 4096},
    {"smooth_halfway_with_chunks_written_ahead", "smooth", kBlocks / 2, false, 0, 64, 4096},
    {"smooth_after_every_update_with_chunks_written_ahead", "smooth", kBlocks - 4, false, 0, 64,
     4096},
    {"delete_while_committing_chunks_of_64", "delete", -1, true, 0, 64, 0},
    {"smooth_at_some_moment_with_chunks_written_ahead", "smooth", -1, false, 40, 64, 4096},
};

INSTANTIATE_TEST_SUITE_P(Moments, StoreCrash, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                             return std::string(info.param.name);
                         });

// The first change of a file of version 2 converts it in the edit's transaction; right after
// that commit the editor gives the old table's free pages back with a VACUUM of its own. A kill
// at some moment from the commit on (during it, between the two, during the VACUUM, after it)
// leaves the file sound and holding the blocks before the edit or after it, converted.
class StoreCrashConversion : public ::testing::TestWithParam<int> {};

TEST_P(StoreCrashConversion, KilledAfterTheCommitLeavesTheOldOrTheEditedFile) {
    TempFolder folder;
    const std::string path = folder.File("old.survey");
    tavtest::store::MakeOldFile(path, 2, kBlocks);
    std::filesystem::copy_file(path, folder.File("spare.survey"));
    const Rows before = SqliteProbe::ReadBlocks(path);
    ASSERT_EQ(before.size(), static_cast<std::size_t>(kBlocks + 5));
    {
        Child child(path, "smooth", -1);
        ASSERT_TRUE(child.WaitFor("commit"));
        std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
        child.Kill();
        const int status = child.Wait();
        EXPECT_TRUE(status == 128 + SIGKILL || status == 0) << status;
    }
    {
        DAX::FileManager fm;
        DAX::FileAccess* f = fm.OpenFile(path.c_str(), true, nullptr, true);
        ASSERT_NE(f, nullptr) << fm.GetLastError();
        fm.CloseFile(f);
    }
    EXPECT_EQ(SqliteProbe::IntegrityCheck(path), "ok");
    const Rows rows = SqliteProbe::ReadBlocks(path);
    if (rows == before) {
        EXPECT_EQ(SqliteProbe::Query(path, "PRAGMA user_version"), "2");
    } else {
        EXPECT_EQ(SqliteProbe::Query(path, "PRAGMA user_version"), "3");
        const std::string spare = folder.File("spare.survey");
        EXPECT_TRUE(rows == RunToTheEnd(spare, "smooth"));
        // The edit run to its end gave the free pages back.
        EXPECT_EQ(SqliteProbe::Query(spare, "PRAGMA freelist_count"), "0");
    }
}

// Milliseconds from the child's word that it commits to the kill.
INSTANTIATE_TEST_SUITE_P(Moments, StoreCrashConversion, ::testing::Values(0, 5, 20, 60, 150));

} // namespace

namespace {

// A new file takes its first data with a rollback journal and turns the write-ahead log on at
// that commit. A program killed before it leaves the journal beside the file: a reader refuses
// the file, and the first editor plays the journal back, so that the file is the empty one it
// was made as, and then a survey file like any other.
TEST(StoreCrashNewFile, KilledFirstTransactionLeavesTheEmptyFile) {
    TempFolder folder;
    const std::string path = folder.File("new.survey");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DAX::FileManager fm;
        DAX::FileAccess* f = fm.CreateFile(path.c_str());
        if (!f || !f->DefineItem(kTrack, "track", ItemSchema::Position()))
            _exit(2);
        CDataBlock b(kTrack, *f->GetItemSchema(kTrack));
        for (int i = 0; i < kBlocks; ++i) {
            b.m_time = i;
            b.SetDataAsDouble(0, i);
            b.SetDataAsDouble(1, -i);
            if (!f->AddDataBlock(b))
                _exit(3);
        }
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_GT(std::filesystem::file_size(path + "-journal"), 0u);

    {
        DAX::FileManager fm;
        EXPECT_EQ(fm.OpenFileForReading(path.c_str()), nullptr);
        EXPECT_NE(fm.GetLastError().str().find("half written"), std::string::npos)
            << fm.GetLastError();
    }
    {
        DAX::FileManager fm;
        DAX::FileAccess* f = fm.OpenFile(path.c_str(), true, nullptr, true);
        ASSERT_NE(f, nullptr) << fm.GetLastError();
        EXPECT_FALSE(f->HasItem(kTrack));
        fm.CloseFile(f);
    }
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
    EXPECT_EQ(SqliteProbe::IntegrityCheck(path), "ok");
    EXPECT_EQ(SqliteProbe::Query(path, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(SqliteProbe::Query(path, "SELECT count(*) FROM items"), "0");
    DAX::FileManager fm;
    DAX::FileAccess* f = fm.OpenFileForReading(path.c_str());
    ASSERT_NE(f, nullptr) << fm.GetLastError();
    fm.CloseFile(f);
}

// A new file is in WAL mode once its first data is committed, and when it is closed with
// nothing written.
TEST(StoreCrashNewFile, NewFilesEndInWalMode) {
    TempFolder folder;
    for (bool withData : {true, false}) {
        const std::string path = folder.File(withData ? "data.survey" : "empty.survey");
        DAX::FileManager fm;
        DAX::FileAccess* f = fm.CreateFile(path.c_str());
        ASSERT_NE(f, nullptr) << fm.GetLastError();
        if (withData) {
            ASSERT_TRUE(f->DefineItem(kTrack, "track", ItemSchema::Position()));
            CDataBlock b(kTrack, *f->GetItemSchema(kTrack), 5.0);
            ASSERT_TRUE(f->AddDataBlock(b));
            ASSERT_TRUE(f->Commit());
            EXPECT_EQ(SqliteProbe::Query(path, "PRAGMA journal_mode"), "wal");
        }
        ASSERT_TRUE(fm.CloseFile(f));
        EXPECT_EQ(SqliteProbe::Query(path, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(SqliteProbe::Query(path, "SELECT count(*) FROM items"), withData ? "1" : "0");
    }
}

} // namespace
