// While a file is open for editing, other programs read it with any SQLite client and see the
// edits as they are committed, one whole edit at a time; no other program or file manager may
// open it for editing meanwhile.
#include "store/SqliteProbe.h"
#include "support/BlockRows.h"
#include "support/TempFolder.h"

#include "host/AttributeNames.h"
#include "host/CTavDouble.h"
#include "host/FileManager.h"
#include "host/NFData.h"
#include "host/ProcessingSubKeys.h"
#include "host/SubscriptionManager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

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

// The blocks the sqlite3 shell reads from the file: each chunk's columns as the shell prints
// them in hex, decoded here as docs/file-format.md describes them. `failure` gets what went
// wrong, if anything.
std::vector<tavtest::BlockRow> ShellBlocks(const std::string& path, std::string& failure) {
    const std::string out = Shell(path, "SELECT item, blocks, hex(times), hex(statuses), "
                                        "hex(data) FROM chunks ORDER BY item, first_time");
    std::vector<tavtest::BlockRow> rows;
    auto bytes = [](const std::string& hex) {
        std::string b;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            b += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return b;
    };
    auto little = [](const std::string& b, std::size_t at, std::size_t size) {
        std::uint64_t v = 0;
        for (std::size_t i = size; i-- > 0;)
            v = (v << 8) | static_cast<unsigned char>(b[at + i]);
        return v;
    };
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '|');)
            f.push_back(x);
        if (f.size() != 5) {
            failure = out;
            return {};
        }
        const std::size_t n = std::stoul(f[1]);
        const std::string times = bytes(f[2]), statuses = bytes(f[3]), data = bytes(f[4]);
        if (n == 0 || times.size() != 8 * n || statuses.size() != 2 * n || data.size() % n != 0) {
            failure = line;
            return {};
        }
        for (std::size_t i = 0; i < n; ++i) {
            tavtest::BlockRow r;
            r.item = std::stoll(f[0]);
            const std::uint64_t bits = little(times, 8 * i, 8);
            std::memcpy(&r.time, &bits, sizeof r.time);
            r.status = static_cast<std::int64_t>(little(statuses, 2 * i, 2));
            r.data = data.substr(i * (data.size() / n), data.size() / n);
            rows.push_back(r);
        }
    }
    return rows;
}

// The blocks the shell reads for which `pick` holds.
std::vector<tavtest::BlockRow>
ShellBlocks(const std::string& path, const std::function<bool(const tavtest::BlockRow&)>& pick) {
    std::string failure;
    std::vector<tavtest::BlockRow> picked;
    for (const tavtest::BlockRow& r : ShellBlocks(path, failure))
        if (pick(r))
            picked.push_back(r);
    EXPECT_EQ(failure, "");
    return picked;
}

bool Any(const tavtest::BlockRow&) {
    return true;
}

bool Deleted(const tavtest::BlockRow& r) {
    return (r.status & 128) != 0;
}

std::vector<double> Times(const std::vector<tavtest::BlockRow>& rows) {
    std::vector<double> times;
    for (const tavtest::BlockRow& r : rows)
        times.push_back(r.time);
    return times;
}

// The blocks of the file as another program changes them, 16 to a chunk.
void Rewrite(sqlite3* db, const std::function<void(std::vector<tavtest::BlockRow>&)>& change) {
    std::vector<tavtest::BlockRow> rows;
    std::string error;
    ASSERT_TRUE(tavtest::ReadBlockRows(db, rows, error)) << error;
    change(rows);
    ASSERT_TRUE(tavtest::WriteBlockRows(db, rows, 16, error)) << error;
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
    EXPECT_EQ(ShellBlocks(m_path, Any).size(), 100u);

    CAttributeMap map;
    map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1.0));
    for (int i = 10; i < 20; ++i)
        ASSERT_TRUE(m_file->UpdateDataBlock(kTrack, i, map));
    EXPECT_TRUE(m_file->HasUncommittedChanges());
    // The edit is under way: the shell reads the file as it was, without waiting for it.
    EXPECT_EQ(ShellBlocks(m_path, Deleted).size(), 0u);

    NFData data;
    SubscriptionManager::Instance().NotifySend(
        NOTIFY_DATARANGE_CODE, ProcessingSubKeys::DATARANGE_CHANGED, &data, nullptr);
    EXPECT_FALSE(m_file->HasUncommittedChanges());
    const std::vector<double> deleted = Times(ShellBlocks(m_path, Deleted));
    ASSERT_EQ(deleted.size(), 10u);
    EXPECT_EQ(deleted.front(), 10.0);
    EXPECT_EQ(deleted.back(), 19.0);

    // Other notifications commit nothing.
    ASSERT_TRUE(m_file->UpdateDataBlock(kTrack, 50, map));
    SubscriptionManager::Instance().NotifySend(NOTIFY_DATARANGE_CODE, "another key", &data,
                                               nullptr);
    EXPECT_TRUE(m_file->HasUncommittedChanges());
    EXPECT_EQ(ShellBlocks(m_path, Deleted).size(), 10u);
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
    EXPECT_EQ(ShellBlocks(m_path, Deleted).size(), 0u);
    ASSERT_TRUE(m_file->Rollback());
    EXPECT_EQ(m_file->GetDeletedCount(kTrack), 0u);

    ASSERT_TRUE(m_file->UpdateDataBlock(kTrack, 30, map));
    ASSERT_TRUE(m_file->Commit());
    EXPECT_EQ(Times(ShellBlocks(m_path, Deleted)), std::vector<double>{30.0});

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
    const std::vector<tavtest::BlockRow> five =
        ShellBlocks(m_path, [](const tavtest::BlockRow& r) { return r.time == 5; });
    ASSERT_EQ(five.size(), 1u);
    EXPECT_EQ(five[0].data, std::string("\0\0\0\0\0\0\xF0\x3F\0\0\0\0\0\0\0\0", 16));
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
        Rewrite(other, [](std::vector<tavtest::BlockRow>& rows) {
            for (tavtest::BlockRow& r : rows) {
                r.status = 0;
                r.data = std::string(16, '\0');
            }
            if (rows.size() == 99)
                rows.insert(rows.begin() + 40,
                            tavtest::BlockRow{rows[0].item, 40, 0, 0, 0, std::string(16, '\0')});
        });
        m_file = m_manager.OpenFile(m_path.c_str(), true, nullptr, true);
        ASSERT_NE(m_file, nullptr) << m_manager.GetLastError();
        ASSERT_EQ(m_file->GetBlockCount(kTrack), 100u);
        if (c.missing) {
            Rewrite(other,
                    [](std::vector<tavtest::BlockRow>& rows) { rows.erase(rows.begin() + 40); });
        }
        sqlite3_close(other);

        CAttributeMap map;
        if (c.deleteFlag)
            map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1.0));
        else
            map.AppendNew(ATTR_SHIFTX, CTavDouble(1.0));
        for (int i = 0; i < c.count; ++i)
            ASSERT_TRUE(m_file->UpdateDataBlock(kTrack, c.first + i * c.step, map));
        auto changed = [&c](const tavtest::BlockRow& r) {
            return c.deleteFlag ? r.status != 0 : r.data != std::string(16, '\0');
        };
        EXPECT_EQ(ShellBlocks(m_path, changed).size(), 0u);
        EXPECT_EQ(m_file->Commit(), !c.missing);
        EXPECT_FALSE(m_file->HasUncommittedChanges());
        EXPECT_EQ(ShellBlocks(m_path, changed).size(),
                  c.missing ? 0u : static_cast<std::size_t>(c.count));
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
