// A file opened for reading only needs no write access and no editing lock: it opens read-only,
// in a read-only folder, on a full disk and while another program edits it, shows the last
// commit made before it was opened, writes nothing and leaves nothing beside the file. Damage in
// an item's blocks fails the read of that item, with the file, the item and the damage named.
#include "store/EditChild.h"
#include "store/GoodFile.h"
#include "store/SqliteProbe.h"
#include "support/TempFolder.h"

#include "host/AttributeNames.h"
#include "host/CTavDouble.h"
#include "host/FileManager.h"
#include "host/store/SqliteStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using tavtest::TempFolder;
using tavtest::store::EditChild;
using tavtest::store::kGoodTrack;
using tavtest::store::MakeGoodFile;
using tavtest::store::RandomBytes;
using tavtest::store::SqliteProbe;

const CDataId kTrack = kGoodTrack;

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The X value of the item's block at exactly `t`, deleted or not, or NaN.
double XAt(DAX::FileAccess& file, double t) {
    file.SetIncludeDeleted(kTrack, true);
    CDataBlock block;
    unsigned short status = 0;
    double at = t;
    if (!file.GetDataBlock(kTrack, DAX::SEARCH_AT_OR_AFTER, at, block, status, false) || at != t)
        return std::nan("");
    return block.GetValues()[0];
}

// Runs `work` in a child process and gives back what it returned; "child failed" when the child
// did not end normally. For what must not touch this process: another user, a mount namespace.
std::string InChild(const std::function<std::string()>& work) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "child failed: no pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string report = work();
        ssize_t written = ::write(fds[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? report : "child failed: " + report;
}

// What a reader in this process sees of the file at `path`: "N blocks, D deleted, X(5) = x", or
// the reason it cannot read it.
std::string ReadAsReader(const std::string& path) {
    DAX::FileManager fm;
    DAX::FileAccess* f = fm.OpenFileForReading(path.c_str());
    if (!f)
        return "refused: " + fm.GetLastError().str();
    std::string seen = std::to_string(f->GetBlockCount(kTrack)) + " blocks, " +
                       std::to_string(f->GetDeletedCount(kTrack)) +
                       " deleted, X(5) = " + std::to_string(XAt(*f, 5));
    fm.CloseFile(f);
    return seen;
}

struct ReadOnlyCase {
    const char* name;
    mode_t mode;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) {
    *out << c.name;
}

class StoreReading : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(StoreReading, OpensWithoutWriteAccessWritesNothingAndLeavesNothingBeside) {
    TempFolder folder;
    const std::string path = folder.File("read.survey");
    MakeGoodFile(path, 20);
    ASSERT_EQ(::chmod(path.c_str(), GetParam().mode), 0);
    const std::string before = SqliteProbe::ReadBytes(path);

    DAX::FileManager fm;
    DAX::FileAccess* f = fm.OpenFileForReading(path.c_str());
    ASSERT_NE(f, nullptr) << fm.GetLastError();
    EXPECT_TRUE(f->IsReadOnly());
    EXPECT_TRUE(f->GetFileOpenStatus());
    EXPECT_EQ(f->GetBlockCount(kTrack), 20u);
    EXPECT_EQ(XAt(*f, 5), 10.0);
    EXPECT_FALSE(Exists(path + "-wal"));
    EXPECT_FALSE(Exists(path + "-shm"));

    // Changes fail before anything changes, in the file or in memory.
    CAttributeMap map;
    map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1.0));
    EXPECT_FALSE(f->UpdateDataBlock(kTrack, 5, map));
    EXPECT_NE(f->GetLastError().str().find("open for reading only"), std::string::npos)
        << f->GetLastError();
    EXPECT_NE(f->GetLastError().str().find("'" + path + "'"), std::string::npos);
    EXPECT_EQ(f->GetDeletedCount(kTrack), 0u);
    CDataBlock added(kTrack, *f->GetItemSchema(kTrack), 100.0);
    EXPECT_FALSE(f->AddDataBlock(added));
    EXPECT_EQ(f->GetBlockCount(kTrack), 20u);
    EXPECT_FALSE(f->SetParameterBlock(7, "text", false));
    EXPECT_FALSE(f->DefineItem(CDataId::Device(9), "more", ItemSchema::Value("v")));
    EXPECT_FALSE(f->HasItem(CDataId::Device(9)));
    EXPECT_TRUE(f->Commit());
    EXPECT_TRUE(fm.CloseFile(f));

    EXPECT_TRUE(SqliteProbe::ReadBytes(path) == before);
    EXPECT_FALSE(Exists(path + "-wal"));
    EXPECT_FALSE(Exists(path + "-shm"));
}

const ReadOnlyCase kReadOnlyCases[] = {
    {"writable_file", 0644},
    {"read_only_file", 0444},
};

INSTANTIATE_TEST_SUITE_P(Files, StoreReading, ::testing::ValuesIn(kReadOnlyCases),
                         [](const ::testing::TestParamInfo<ReadOnlyCase>& info) {
                             return std::string(info.param.name);
                         });

// A folder the reader cannot write: as root, the reader is a child process that has become
// another user, since root writes every folder.
TEST(StoreReadingFolders, AReadOnlyFolderIsRead) {
    TempFolder folder;
    const std::string inner = folder.File("ro");
    std::filesystem::create_directory(inner);
    const std::string path = inner + "/read.survey";
    MakeGoodFile(path, 20);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(inner.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    const bool root = ::geteuid() == 0;
    const std::string seen = InChild([&]() -> std::string {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return "skip: cannot become another user";
        if (::access(inner.c_str(), W_OK) == 0)
            return "skip: the folder stays writable";
        std::string read = ReadAsReader(path);
        DAX::FileManager fm;
        std::string edit = fm.OpenFile(path.c_str(), true, nullptr, true)
                               ? std::string("opened for editing")
                               : fm.GetLastError().str();
        return read + "\n" + edit + "\n" + (Exists(path + "-wal") ? "a log beside it" : "");
    });
    ::chmod(inner.c_str(), 0755);
    if (seen.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << seen;
    EXPECT_EQ(seen.substr(0, seen.find('\n')), "20 blocks, 0 deleted, X(5) = 10.000000");
    EXPECT_NE(seen.find("read-only"), std::string::npos) << seen; // no editing there
    EXPECT_EQ(seen.find("a log beside it"), std::string::npos) << seen;
}

// Another program holds the file open for editing, an edit committed and the next one under
// way: a reader sees the commit, not the edit under way, and keeps seeing the file as it was
// at its open after that edit is committed too.
TEST(StoreReadingWhileEdited, SeesTheLastCommitMadeBeforeItsOpen) {
    TempFolder folder;
    const std::string path = folder.File("edited.survey");
    MakeGoodFile(path, 200);
    {
        EditChild first(path, "delete", 0, 9, -1);
        ASSERT_TRUE(first.WaitFor("done"));
        ASSERT_EQ(first.Wait(), 0) << first.Errors();
    }
    EditChild second(path, "delete", 10, 19, 10);
    ASSERT_TRUE(second.WaitStopped()); // its ten updates are made, not committed

    EXPECT_EQ(ReadAsReader(path), "200 blocks, 10 deleted, X(5) = 10.000000");
    DAX::FileManager fm;
    DAX::FileAccess* reader = fm.OpenFileForReading(path.c_str());
    ASSERT_NE(reader, nullptr) << fm.GetLastError();
    second.Continue();
    ASSERT_TRUE(second.WaitFor("done"));
    ASSERT_EQ(second.Wait(), 0) << second.Errors();
    // Its items are read after the second commit, from the commit of its open.
    EXPECT_EQ(reader->GetDeletedCount(kTrack), 10u);
    fm.CloseFile(reader);
    EXPECT_EQ(ReadAsReader(path), "200 blocks, 20 deleted, X(5) = 10.000000");

    // Once nobody edits it, an editor takes it over again.
    EditChild third(path, "delete", 20, 29, -1);
    ASSERT_TRUE(third.WaitFor("done"));
    EXPECT_EQ(third.Wait(), 0) << third.Errors();
    EXPECT_EQ(ReadAsReader(path), "200 blocks, 30 deleted, X(5) = 10.000000");
    EXPECT_EQ(SqliteProbe::IntegrityCheck(path), "ok");
}

// Reading the file alone, a reader keeps an editor from starting, which would rewrite the file
// under it; the editor is told so, and opens once the reader is done.
TEST(StoreReadingWhileEdited, AReaderKeepsEditorsOutUntilItCloses) {
    TempFolder folder;
    const std::string path = folder.File("read.survey");
    MakeGoodFile(path, 200);
    DAX::FileManager fm;
    DAX::FileAccess* reader = fm.OpenFileForReading(path.c_str());
    ASSERT_NE(reader, nullptr) << fm.GetLastError();
    {
        EditChild editor(path, "delete", 0, 9, -1);
        EXPECT_EQ(editor.Wait(), 2);
        EXPECT_NE(editor.Errors().find("being read by another program"), std::string::npos)
            << editor.Errors();
    }
    EXPECT_EQ(reader->GetDeletedCount(kTrack), 0u);
    fm.CloseFile(reader);
    EditChild editor(path, "delete", 0, 9, -1);
    ASSERT_TRUE(editor.WaitFor("done"));
    EXPECT_EQ(editor.Wait(), 0) << editor.Errors();
    EXPECT_EQ(ReadAsReader(path), "200 blocks, 10 deleted, X(5) = 10.000000");
}

// One file manager of a program at a time has a file open, for editing or reading; within one
// manager a reader shares the open access.
TEST(StoreReadingManagers, AFileIsOpenInOneManagerOfAProgramAtATime) {
    TempFolder folder;
    const std::string path = folder.File("shared.survey");
    MakeGoodFile(path, 20);
    DAX::FileManager editing, reading;
    DAX::FileAccess* edited = editing.OpenFile(path.c_str(), true, nullptr, true);
    ASSERT_NE(edited, nullptr) << editing.GetLastError();
    EXPECT_EQ(reading.OpenFileForReading(path.c_str()), nullptr);
    EXPECT_NE(reading.GetLastError().str().find("open for editing in another file manager"),
              std::string::npos)
        << reading.GetLastError();
    DAX::FileAccess* same = editing.OpenFileForReading(path.c_str());
    EXPECT_EQ(same, edited);
    EXPECT_EQ(editing.GetOpenCount(path.c_str()), 2);
    editing.CloseFile(same);
    editing.CloseFile(edited);

    DAX::FileAccess* read = reading.OpenFileForReading(path.c_str());
    ASSERT_NE(read, nullptr) << reading.GetLastError();
    EXPECT_EQ(editing.OpenFile(path.c_str(), true, nullptr, true), nullptr);
    EXPECT_NE(editing.GetLastError().str().find("open for reading in another file manager"),
              std::string::npos)
        << editing.GetLastError();
    reading.CloseFile(read);
}

// Writes the file's blocks again in chunks of 1000 and changes the chunk from time 5000 with
// `set` (the SET clause of an UPDATE).
void DamageChunk(const std::string& path, const std::string& set) {
    ASSERT_TRUE(SqliteProbe::WriteBlocks(path, SqliteProbe::ReadBlocks(path), 1000));
    ASSERT_EQ(SqliteProbe::Query(path, "SELECT blocks FROM chunks WHERE first_time = 5000"),
              "1000");
    EXPECT_EQ(SqliteProbe::Query(path, "UPDATE chunks SET " + set + " WHERE first_time = 5000"),
              "");
}

struct Damage {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* reason; // part of the message
};

void PrintTo(const Damage& d, std::ostream* out) {
    *out << d.name;
}

class StoreDamagedItem : public ::testing::TestWithParam<Damage> {};

// Opened for editing or for reading, the file opens (its catalogue is sound) and the read of the
// damaged item fails: no item of a damaged file reads as an item without blocks.
TEST_P(StoreDamagedItem, FailsItsReadNamingTheFileTheItemAndTheDamage) {
    for (bool forReading : {false, true}) {
        SCOPED_TRACE(forReading ? "opened for reading" : "opened for editing");
        TempFolder folder;
        const std::string path = folder.File("damaged.survey");
        MakeGoodFile(path, 20000);
        GetParam().make(path);

        DAX::FileManager fm;
        DAX::FileAccess* f = forReading ? fm.OpenFileForReading(path.c_str())
                                        : fm.OpenFile(path.c_str(), true, nullptr, true);
        ASSERT_NE(f, nullptr) << fm.GetLastError();
        EXPECT_TRUE(f->HasItem(kTrack));
        std::size_t visited = 0;
        EXPECT_FALSE(f->ForEachBlock(kTrack, [&visited](const CDataBlock&) {
            ++visited;
            return true;
        }));
        EXPECT_EQ(visited, 0u);
        const std::string message = f->GetLastError().str();
        EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << message;
        EXPECT_NE(message.find("item 'track'"), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
        EXPECT_FALSE(f->GetFileOpenStatus());
        fm.CloseFile(f);
    }
}

const Damage kDamages[] = {
    // The chunk of the blocks from 5000 to 5999, its columns made to disagree.
    {"a_chunk_whose_values_are_cut_to_one_byte",
     [](const std::string& p) { DamageChunk(p, "data = x'00'"); },
     "damaged (its chunk of blocks from time 5000 holds 1 byte of values where its 1000 blocks "
     "of the item need 16000)"},
    {"a_chunk_with_ten_times",
     [](const std::string& p) { DamageChunk(p, "times = substr(times, 1, 80)"); },
     "damaged (its chunk of blocks from time 5000 holds 80 bytes of times where its 1000 blocks "
     "need 8000)"},
    {"a_chunk_with_one_status", [](const std::string& p) { DamageChunk(p, "statuses = x'0000'"); },
     "damaged (its chunk of blocks from time 5000 holds 2 bytes of statuses where its 1000 "
     "blocks need 2000)"},
    {"a_chunk_counting_a_block_less", [](const std::string& p) { DamageChunk(p, "blocks = 999"); },
     "damaged (its chunk of blocks from time 5000 holds 8000 bytes of times where its 999 blocks "
     "need 7992)"},
    {"a_chunk_counting_no_block", [](const std::string& p) { DamageChunk(p, "blocks = 0"); },
     "damaged (its chunk of blocks from time 5000 counts 0 blocks)"},
    {"a_chunk_whose_first_time_is_not_its_first_block",
     [](const std::string& p) { DamageChunk(p, "first_time = 4999.5"); },
     "damaged (its chunk of blocks from time 4999.5 holds times that do not rise from its first "
     "time to its last"},
    {"a_chunk_reaching_into_the_next",
     [](const std::string& p) {
         DamageChunk(p, "last_time = 6000, times = substr(times, 1, 7992) || "
                        "x'000000000070b740'");
     },
     // Found at the chunk after it, which begins at a time the one before reaches.
     "damaged (its chunk of blocks from time 6000 holds times that do not rise from its first "
     "time to its last, after the chunk before it)"},
    {"4000_bytes_of_a_page_overwritten",
     [](const std::string& p) {
         std::string bytes = SqliteProbe::ReadBytes(p);
         const std::size_t page = 8192;
         bytes.replace(bytes.size() / 2 / page * page, 4000, RandomBytes(4000, 5));
         SqliteProbe::WriteBytes(p, bytes);
     },
     "damaged"},
};

INSTANTIATE_TEST_SUITE_P(Damages, StoreDamagedItem, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             return std::string(info.param.name);
                         });

// A full disk: the file does not open for editing (SQLite cannot make its log and shared-memory
// files beside it), with a message that says so and nothing left beside the file; it still
// opens for reading, which makes no files. The disk is a small tmpfs mounted in a mount
// namespace of a child process (root only).
TEST(StoreFullDisk, EditingIsRefusedAsADiskFullAndReadingWorks) {
    TempFolder folder;
    const std::string disk = folder.File("disk");
    std::filesystem::create_directory(disk);
    const std::string source = folder.File("source.survey");
    MakeGoodFile(source, 20);
    const std::string seen = InChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
            return std::string("skip: cannot mount a small disk: ") + std::strerror(errno);
        const std::string path = disk + "/full.survey";
        std::filesystem::copy_file(source, path);
        {
            std::ofstream fill(disk + "/fill", std::ios::binary);
            const std::string block(4096, 'x');
            while (fill.write(block.data(), block.size()))
                fill.flush();
        }
        DAX::FileManager fm;
        std::string edit = fm.OpenFile(path.c_str(), true, nullptr, true)
                               ? std::string("opened for editing")
                               : fm.GetLastError().str();
        std::string left;
        for (const char* suffix : {"-wal", "-shm"})
            if (Exists(path + suffix))
                left += std::string(" ") + suffix;
        return edit + "\n" + (left.empty() ? "nothing beside it" : "left:" + left) + "\n" +
               ReadAsReader(path);
    });
    if (seen.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << seen;
    EXPECT_EQ(seen, "cannot open survey data file '" + disk +
                        "/full.survey': the disk is full\nnothing beside it\n"
                        "20 blocks, 0 deleted, X(5) = 10.000000");
}

// A disk that fills during an edit: the commit of the edit's chunks (held to the commit, or
// written to SQLite ahead of it) fails with a message that says so, the edit goes whole, memory
// shows the file again and the file keeps its last commit. The disk is a small tmpfs, as above.
TEST(StoreFullDisk, AnEditTheDiskCannotTakeGoesWhole) {
    TempFolder folder;
    const std::string disk = folder.File("disk");
    std::filesystem::create_directory(disk);
    const std::string source = folder.File("source.survey");
    MakeGoodFile(source, 20);
    const std::string seen = InChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
            return std::string("skip: cannot mount a small disk: ") + std::strerror(errno);
        const std::string path = disk + "/full.survey";
        std::filesystem::copy_file(source, path);
        std::string out;
        for (std::size_t held : {std::size_t(0), std::size_t(3000)}) {
            DAX::SqliteStore::SetHeldLimit(held);
            DAX::FileManager fm;
            DAX::FileAccess* f = fm.OpenFile(path.c_str(), true, nullptr, true);
            if (!f)
                return "cannot open: " + fm.GetLastError().str();
            {
                // Fills what the file and its log left of the disk.
                std::ofstream fill(disk + "/fill", std::ios::binary);
                const std::string block(4096, 'x');
                while (fill.write(block.data(), block.size()))
                    fill.flush();
            }
            // 40000 blocks more: about 1 MB of chunks.
            std::vector<double> times, values;
            std::vector<std::uint16_t> statuses;
            for (int i = 0; i < 40000; ++i) {
                times.push_back(100 + i);
                values.push_back(i);
                values.push_back(-i);
                statuses.push_back(0);
            }
            const bool added = f->AddDataBlocks(kTrack, times.size(), times.data(), statuses.data(),
                                                values.data());
            const bool committed = added && f->Commit();
            out += std::string(added ? "added, " : "not added, ") +
                   (committed ? "committed" : "not committed") + ": " +
                   (f->GetLastError().str().find("the disk is full") != std::string::npos
                        ? "the disk is full"
                        : f->GetLastError().str()) +
                   "; " + std::to_string(f->GetBlockCount(kTrack)) + " blocks in memory, " +
                   (f->HasUncommittedChanges() ? "changes pending" : "nothing pending") + "\n";
            fm.CloseFile(f);
            std::filesystem::remove(disk + "/fill");
            out += ReadAsReader(path) + "\n";
        }
        DAX::SqliteStore::SetHeldLimit(0);
        return out;
    });
    if (seen.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << seen;
    const std::string line = "20 blocks in memory, nothing pending\n"
                             "20 blocks, 0 deleted, X(5) = 10.000000\n";
    EXPECT_EQ(seen, "added, not committed: the disk is full; " + line +
                        "added, not committed: the disk is full; " + line);
}

} // namespace
