// While a file is open for editing, other programs read it with any SQLite client and see the
// edits as they are committed, one whole edit at a time; no other program or file manager may
// open it for editing meanwhile.
#include "store/SqliteProbe.h"
#include "support/TempFolder.h"

#include "host/AttributeNames.h"
#include "host/CTavDouble.h"
#include "host/FileManager.h"
#include "host/NFData.h"
#include "host/ProcessingSubKeys.h"
#include "host/SubscriptionManager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

using tavtest::TempFolder;

const CDataId kTrack = CDataId::Device(1);

// Runs a command in a shell and gives its standard output and exit code.
std::string RunCommand(const std::string& command, int& code) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        code = -1;
        return output;
    }
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    int status = ::pclose(pipe);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// What the sqlite3 shell prints for `sql` on the file.
std::string Shell(const std::string& path, const std::string& sql) {
    int code = 0;
    std::string out = RunCommand("sqlite3 '" + path + "' '" + sql + "'", code);
    return code == 0 ? out : "failed (" + std::to_string(code) + "): " + out;
}

class StoreSharing : public ::testing::Test {
protected:
    void SetUp() override {
        int code = 0;
        RunCommand("sqlite3 -version", code);
        if (code != 0)
            GTEST_SKIP() << "the sqlite3 shell is not installed";
        m_path = m_folder.File("shared.survey");
        m_file = m_manager.CreateFile(m_path.c_str());
        ASSERT_NE(m_file, nullptr) << m_manager.GetLastError();
        ASSERT_TRUE(m_file->DefineItem(kTrack, "track", ItemSchema::Position()));
        CDataBlock b(kTrack, *m_file->GetItemSchema(kTrack));
        for (int i = 0; i < 100; ++i) {
            b.m_time = i;
            ASSERT_TRUE(m_file->AddDataBlock(b));
        }
        ASSERT_TRUE(m_file->Commit());
    }
    void TearDown() override {
        if (m_file)
            m_manager.CloseFile(m_file);
    }

    TempFolder m_folder;
    std::string m_path;
    DAX::FileManager m_manager;
    DAX::FileAccess* m_file = nullptr;
};

TEST_F(StoreSharing, TheSqliteShellSeesEachEditOnceItsNotificationIsSent) {
    EXPECT_EQ(Shell(m_path, "SELECT count(*) FROM blocks"), "100\n");

    CAttributeMap map;
    map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1.0));
    for (int i = 10; i < 20; ++i)
        ASSERT_TRUE(m_file->UpdateDataBlock(kTrack, i, map));
    EXPECT_TRUE(m_file->HasUncommittedChanges());
    // The edit is under way: the shell reads the file as it was, without waiting for it.
    EXPECT_EQ(Shell(m_path, "SELECT count(*) FROM blocks WHERE status & 128"), "0\n");

    NFData data;
    SubscriptionManager::Instance().NotifySend(
        NOTIFY_DATARANGE_CODE, ProcessingSubKeys::DATARANGE_CHANGED, &data, nullptr);
    EXPECT_FALSE(m_file->HasUncommittedChanges());
    EXPECT_EQ(Shell(m_path, "SELECT min(time), max(time) FROM blocks WHERE status & 128"),
              "10.0|19.0\n");

    // Other notifications commit nothing.
    ASSERT_TRUE(m_file->UpdateDataBlock(kTrack, 50, map));
    SubscriptionManager::Instance().NotifySend(NOTIFY_DATARANGE_CODE, "another key", &data,
                                               nullptr);
    EXPECT_TRUE(m_file->HasUncommittedChanges());
    EXPECT_EQ(Shell(m_path, "SELECT count(*) FROM blocks WHERE status & 128"), "10\n");
}

// A host that holds the commits decides itself: the notification leaves the edit pending, and
// a rollback drops it as if it had never run.
TEST_F(StoreSharing, HeldCommitsWaitForTheHost) {
    CAttributeMap map;
    map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1.0));
    NFData data;
    m_file->HoldCommits(true);
    for (int i = 10; i < 20; ++i)
        ASSERT_TRUE(m_file->UpdateDataBlock(kTrack, i, map));
    SubscriptionManager::Instance().NotifySend(
        NOTIFY_DATARANGE_CODE, ProcessingSubKeys::DATARANGE_CHANGED, &data, nullptr);
    EXPECT_TRUE(m_file->HasUncommittedChanges());
    EXPECT_EQ(Shell(m_path, "SELECT count(*) FROM blocks WHERE status & 128"), "0\n");
    ASSERT_TRUE(m_file->Rollback());
    EXPECT_EQ(m_file->GetDeletedCount(kTrack), 0u);

    ASSERT_TRUE(m_file->UpdateDataBlock(kTrack, 30, map));
    ASSERT_TRUE(m_file->Commit());
    EXPECT_EQ(Shell(m_path, "SELECT time FROM blocks WHERE status & 128"), "30.0\n");

    m_file->HoldCommits(false);
    ASSERT_TRUE(m_file->UpdateDataBlock(kTrack, 40, map));
    SubscriptionManager::Instance().NotifySend(
        NOTIFY_DATARANGE_CODE, ProcessingSubKeys::DATARANGE_CHANGED, &data, nullptr);
    EXPECT_FALSE(m_file->HasUncommittedChanges());
}

TEST_F(StoreSharing, NoOtherProgramOrFileManagerOpensItForEditing) {
    DAX::FileManager other;
    EXPECT_EQ(other.OpenFile(m_path.c_str(), true, nullptr, true), nullptr);
    EXPECT_NE(other.GetLastError().str().find("another file manager"), std::string::npos)
        << other.GetLastError();

    int code = 0;
    std::string out =
        RunCommand(std::string(STORE_EDIT_CHILD) + " '" + m_path + "' delete 0 1 -1", code);
    EXPECT_EQ(code, 2);
    EXPECT_NE(out.find("open for editing in another program"), std::string::npos) << out;

    // Once closed here, the file opens elsewhere.
    ASSERT_TRUE(m_manager.CloseFile(m_file));
    DAX::FileAccess* again = other.OpenFile(m_path.c_str(), true, nullptr, true);
    ASSERT_NE(again, nullptr) << other.GetLastError();
    EXPECT_EQ(again->GetBlockCount(kTrack), 100u);
    other.CloseFile(again);
}

// A change the file cannot take (another program holds its write lock) fails with a message
// and leaves memory as the file is; once the lock is gone, the same change goes through.
TEST_F(StoreSharing, AChangeTheFileRefusesLeavesTheBlockAsItWas) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    CAttributeMap map;
    map.AppendNew(ATTR_SHIFTX, CTavDouble(1.0));
    EXPECT_FALSE(m_file->UpdateDataBlock(kTrack, 5, map));
    const std::string message = m_file->GetLastError().str();
    EXPECT_NE(message.find("'" + m_path + "'"), std::string::npos) << message;
    EXPECT_NE(message.find("locked by another program"), std::string::npos) << message;
    CDataBlock block;
    unsigned short status = 0;
    double t = 5;
    ASSERT_TRUE(m_file->GetDataBlock(kTrack, DAX::SEARCH_AT_OR_AFTER, t, block, status, false));
    EXPECT_EQ(block.GetValues()[0], 0.0);

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(m_file->UpdateDataBlock(kTrack, 5, map));
    EXPECT_TRUE(m_file->Commit());
    EXPECT_EQ(Shell(m_path, "SELECT hex(data) FROM blocks WHERE time = 5"),
              "000000000000F03F0000000000000000\n");
}

// Updates of many blocks reach the file together at the commit, dense runs of them in one pass
// over the blocks. Each case shifts or deletes the blocks first, first + step, ... (count of
// them); with `missing`, another program has removed one of them from the file beforehand, so
// the commit fails, the file keeps its last commit and memory shows it again.
TEST_F(StoreSharing, HeldUpdatesReachTheFileAtTheCommitOrNotAtAll) {
    struct Case {
        const char* name;
        int first, step, count;
        bool deleteFlag;
        bool missing;
    } const cases[] = {
        {"a dense run", 0, 1, 100, false, false},
        {"a dense run of deletions", 10, 1, 50, true, false},
        {"a sparse run", 0, 5, 20, false, false},
        {"a short run", 40, 1, 5, false, false},
        {"a dense run with a block gone", 0, 1, 100, false, true},
        {"a sparse run with a block gone", 0, 5, 20, false, true},
        {"a short run with a block gone", 40, 1, 5, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every block back to X 0, not deleted, all 100 in the file.
        m_manager.CloseFile(m_file);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(m_path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        sqlite3_exec(other,
                     "UPDATE blocks SET status = 0, data = zeroblob(16); "
                     "INSERT OR IGNORE INTO blocks SELECT item, 40, 0, NULL, NULL, zeroblob(16) "
                     "FROM blocks LIMIT 1",
                     nullptr, nullptr, nullptr);
        m_file = m_manager.OpenFile(m_path.c_str(), true, nullptr, true);
        ASSERT_NE(m_file, nullptr) << m_manager.GetLastError();
        ASSERT_EQ(m_file->GetBlockCount(kTrack), 100u);
        if (c.missing) {
            ASSERT_EQ(sqlite3_exec(other, "DELETE FROM blocks WHERE time = 40", nullptr, nullptr,
                                   nullptr),
                      SQLITE_OK);
        }
        sqlite3_close(other);

        CAttributeMap map;
        if (c.deleteFlag)
            map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1.0));
        else
            map.AppendNew(ATTR_SHIFTX, CTavDouble(1.0));
        for (int i = 0; i < c.count; ++i)
            ASSERT_TRUE(m_file->UpdateDataBlock(kTrack, c.first + i * c.step, map));
        const std::string changed =
            Shell(m_path, c.deleteFlag ? "SELECT count(*) FROM blocks WHERE status != 0"
                                       : "SELECT count(*) FROM blocks WHERE data != zeroblob(16)");
        EXPECT_EQ(changed, "0\n");
        EXPECT_EQ(m_file->Commit(), !c.missing);
        EXPECT_FALSE(m_file->HasUncommittedChanges());
        const std::string after =
            Shell(m_path, c.deleteFlag ? "SELECT count(*) FROM blocks WHERE status != 0"
                                       : "SELECT count(*) FROM blocks WHERE data != zeroblob(16)");
        EXPECT_EQ(after, (c.missing ? "0" : std::to_string(c.count)) + "\n");
        if (c.missing) {
            EXPECT_NE(m_file->GetLastError().str().find("missing"), std::string::npos)
                << m_file->GetLastError();
            EXPECT_EQ(m_file->GetBlockCount(kTrack), 99u);
            EXPECT_EQ(m_file->GetDeletedCount(kTrack), 0u);
            CDataBlock block;
            unsigned short status = 0;
            double t = c.first;
            ASSERT_TRUE(
                m_file->GetDataBlock(kTrack, DAX::SEARCH_AT_OR_AFTER, t, block, status, false));
            EXPECT_EQ(block.GetValues()[0], 0.0);
        }
    }
}

} // namespace
