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

} // namespace
