// The images of the edit log: an edit's journal becomes its images; version 3 of the file keeps
// them in chunks. A survey file of schema version 2 keeps them a row each (table edit_images):
// readers read its log as it is; the first change brings it to version 3, and its edits are then
// undone and redone from the converted images across sessions. That file is made here with the
// SQL of version 2, values and all, so that every value the undo and redo put back is checked
// against the numbers written here.
#include "ToolTestSupport.h"

#include "host/AttributeNames.h"
#include "host/CAttributeMap.h"
#include "host/CTavDouble.h"
#include "host/FileManager.h"
#include "toolkit/edit/EditLog.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using tooltest::ReadFile;
using tooltest::Result;
using tooltest::RunTool;

namespace {

const double T0 = 1000000000.0;
const int N = 5000;               // blocks of the edited item: more than one chunk of images
const double ADDED = T0 + N + 10; // a block the first edit added

// The tables of schema version 2 as this program wrote them.
const char* const kVersion2Sql = R"sql(
CREATE TABLE items (
    id            INTEGER PRIMARY KEY,
    kind          INTEGER NOT NULL CHECK (kind IN (1, 2, 3)),
    number        INTEGER NOT NULL,
    name          TEXT NOT NULL,
    x_element     INTEGER,
    y_element     INTEGER,
    z_element     INTEGER,
    value_element INTEGER,
    UNIQUE (kind, number)
);
CREATE TABLE elements (
    item         INTEGER NOT NULL REFERENCES items (id),
    idx          INTEGER NOT NULL,
    name         TEXT NOT NULL,
    array_length INTEGER NOT NULL,
    PRIMARY KEY (item, idx)
) WITHOUT ROWID;
CREATE TABLE blocks (
    item          INTEGER NOT NULL REFERENCES items (id),
    time          REAL NOT NULL,
    status        INTEGER NOT NULL,
    origin_kind   INTEGER,
    origin_number INTEGER,
    data          BLOB NOT NULL,
    PRIMARY KEY (item, time)
) WITHOUT ROWID;
CREATE TABLE computations (
    computation INTEGER PRIMARY KEY REFERENCES items (id),
    device      INTEGER NOT NULL REFERENCES items (id)
);
CREATE TABLE parameters (
    idx  INTEGER PRIMARY KEY,
    text TEXT NOT NULL
);
CREATE TABLE edit_log (
    id           INTEGER PRIMARY KEY,
    time         REAL NOT NULL,
    program      TEXT NOT NULL,
    user         TEXT NOT NULL,
    action       TEXT NOT NULL CHECK (action IN ('edit', 'undo', 'redo')),
    item_kind    INTEGER,
    item_number  INTEGER,
    item_name    TEXT NOT NULL,
    selection    TEXT NOT NULL,
    rules        TEXT NOT NULL,
    resolved     TEXT NOT NULL,
    edit         TEXT NOT NULL,
    changed_from REAL,
    changed_to   REAL,
    blocks       INTEGER NOT NULL,
    target       INTEGER REFERENCES edit_log (id),
    state        INTEGER NOT NULL CHECK (state IN (0, 1, 2))
);
CREATE INDEX edit_log_history ON edit_log (state) WHERE state < 2;
CREATE TABLE edit_images (
    entry  INTEGER NOT NULL REFERENCES edit_log (id),
    item   INTEGER NOT NULL REFERENCES items (id),
    time   REAL NOT NULL,
    status INTEGER,
    data   BLOB,
    added  INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (entry, item, time)
) WITHOUT ROWID;
INSERT INTO items VALUES (1, 1, 1, 'depth as recorded', NULL, NULL, NULL, 0),
                         (2, 2, 1, 'depth', NULL, NULL, NULL, 0);
INSERT INTO elements VALUES (1, 0, 'depth', 0), (2, 0, 'depth', 0);
INSERT INTO computations VALUES (2, 1);
INSERT INTO parameters VALUES (3, 'source=old.csv; format=CSV');
INSERT INTO edit_log VALUES
    (1, 1700000000.0, 'tavproc 1', 'surveyor7', 'edit', 2, 1, 'depth', 'range 0 5009', '',
     'time range', 'move 0.5', 1000000000.0, 1000005010.0, 5001, NULL, 0),
    (2, 1700000001.0, 'tavproc 1', 'surveyor7', 'edit', 2, 1, 'depth', 'range 100 199', '',
     'time range', 'scale 2', 1000000100.0, 1000000199.0, 100, NULL, 1),
    (3, 1700000002.0, 'tavproc 1', 'surveyor7', 'undo', 2, 1, 'depth', 'range 100 199', '',
     'time range', 'scale 2', 1000000100.0, 1000000199.0, 100, 2, 2);
PRAGMA application_id = 1413568083;
PRAGMA user_version = 2;
)sql";

// The values of this test: the blocks before the first edit (every seventh one deleted), after
// it, and after the second, which doubled blocks 100 to 199.
double Before(int i) {
    return 10.0 + 0.001 * i;
}
std::uint16_t BeforeStatus(int i) {
    return i % 7 == 0 ? 128 : 0;
}
double AfterFirst(int i) {
    return Before(i) + 0.5;
}
double AfterSecond(int i) {
    return i >= 100 && i < 200 ? 2.0 * AfterFirst(i) : AfterFirst(i);
}
const double ADDED_VALUE = 99.25;

// A double as the file keeps it: eight bytes, little-endian.
std::string Bytes(double v) {
    unsigned char b[8];
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<unsigned char>(bits >> (8 * i));
    return std::string(reinterpret_cast<const char*>(b), 8);
}

// Writes the file of version 2: the blocks as they stand after the undo of the second edit,
// the first edit's images (the blocks before it, and the absence of the block it added) and the
// second's (the blocks its redo puts back).
void MakeVersion2File(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL; BEGIN", nullptr, nullptr, &message),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, kVersion2Sql, nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_stmt* block = nullptr;
    sqlite3_stmt* image = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO blocks VALUES (?1, ?2, ?3, NULL, NULL, ?4)", -1,
                                 &block, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO edit_images VALUES (?1, 2, ?2, ?3, ?4, ?5)", -1,
                                 &image, nullptr),
              SQLITE_OK);
    // A block: item, time, status, data.
    auto put = [](sqlite3_stmt* s, int item, double time, const std::string& data) {
        sqlite3_bind_int(s, 1, item);
        sqlite3_bind_double(s, 2, time);
        sqlite3_bind_int(s, 3, 0);
        sqlite3_bind_blob(s, 4, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    };
    auto run = [](sqlite3_stmt* s) {
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    };
    for (int i = 0; i < N; ++i) {
        const double t = T0 + i;
        const std::string recorded = Bytes(Before(i)), edited = Bytes(AfterFirst(i));
        put(block, 1, t, recorded);
        run(block);
        put(block, 2, t, edited);
        run(block);
        // Bound in the order of the columns: entry, time, status, data, added.
        const std::string before = Bytes(Before(i));
        sqlite3_bind_int(image, 1, 1);
        sqlite3_bind_double(image, 2, t);
        sqlite3_bind_int(image, 3, BeforeStatus(i));
        sqlite3_bind_blob(image, 4, before.data(), 8, SQLITE_TRANSIENT);
        sqlite3_bind_int(image, 5, 0);
        run(image);
        if (i >= 100 && i < 200) {
            const std::string redo = Bytes(AfterSecond(i));
            sqlite3_bind_int(image, 1, 2);
            sqlite3_bind_double(image, 2, t);
            sqlite3_bind_int(image, 3, 0);
            sqlite3_bind_blob(image, 4, redo.data(), 8, SQLITE_TRANSIENT);
            sqlite3_bind_int(image, 5, 0);
            run(image);
        }
    }
    const std::string added = Bytes(ADDED_VALUE);
    put(block, 2, ADDED, added);
    run(block);
    sqlite3_bind_int(image, 1, 1);
    sqlite3_bind_double(image, 2, ADDED);
    sqlite3_bind_null(image, 3);
    sqlite3_bind_null(image, 4);
    sqlite3_bind_int(image, 5, 1);
    run(image);
    sqlite3_finalize(block);
    sqlite3_finalize(image);
    ASSERT_EQ(
        sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, &message),
        SQLITE_OK)
        << (message ? message : "");
    sqlite3_close(db);
}

std::string Query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open";
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        out = std::string("error: ") + sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const unsigned char* text = sqlite3_column_text(s, c);
                out +=
                    (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
            }
            out += "\n";
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

struct Stored {
    std::uint16_t status;
    double value;
};

// The edited item's blocks as the file holds them, read through the host.
std::map<double, Stored> EditedBlocks(const std::string& path) {
    std::map<double, Stored> blocks;
    DAX::FileManager manager;
    DAX::FileAccess* file = manager.OpenFileForReading(path.c_str());
    EXPECT_NE(file, nullptr) << manager.GetLastError();
    if (!file)
        return blocks;
    file->ForEachBlock(CDataId::Computation(1), [&](const CDataBlock& b) {
        blocks[b.m_time] = Stored{b.GetStatus(), b.GetValues().at(0)};
        return true;
    });
    manager.CloseFile(file);
    return blocks;
}

// Whether the blocks are those of `value` and `status` at T0 + i, i from 0 to N - 1, and the
// added block where `withAdded`; every value compared bit for bit.
void ExpectBlocks(const std::string& path, double (*value)(int), std::uint16_t (*status)(int),
                  bool withAdded, const char* when) {
    SCOPED_TRACE(when);
    const std::map<double, Stored> blocks = EditedBlocks(path);
    ASSERT_EQ(blocks.size(), static_cast<std::size_t>(N + (withAdded ? 1 : 0)));
    int wrong = 0;
    for (int i = 0; i < N; ++i) {
        auto it = blocks.find(T0 + i);
        const double want = value(i);
        if (it == blocks.end() || it->second.status != status(i) ||
            std::memcmp(&it->second.value, &want, sizeof want) != 0) {
            if (++wrong <= 3)
                ADD_FAILURE() << "block " << i << ": "
                              << (it == blocks.end() ? "missing"
                                                     : std::to_string(it->second.value) + " " +
                                                           std::to_string(it->second.status));
        }
    }
    EXPECT_EQ(wrong, 0);
    if (withAdded) {
        auto it = blocks.find(ADDED);
        ASSERT_NE(it, blocks.end());
        EXPECT_EQ(it->second.value, ADDED_VALUE);
    }
}

std::uint16_t NoStatus(int) {
    return 0;
}

class EditLogVersion2 : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("USER", "surveyor7", 1);
        MakeVersion2File(m_file);
    }
    tooltest::TempFolder m_folder;
    const std::string m_file = m_folder / "old.survey";
};

TEST_F(EditLogVersion2, IsReadAsItIsAndUndoneAndRedoneAfterItsUpgrade) {
    ExpectBlocks(m_file, AfterFirst, NoStatus, true, "as written");
    const std::string bytes = ReadFile(m_file);

    // Readers, and a dry run (rolled back), leave the file of version 2 byte for byte.
    Result log = RunTool({"log", m_file});
    ASSERT_EQ(log.status, 0) << log.err;
    EXPECT_NE(log.out.find("#1 "), std::string::npos) << log.out;
    EXPECT_NE(log.out.find("edit by surveyor7 (tavproc 1), can be undone\n  move 0.5 on depth"),
              std::string::npos)
        << log.out;
    EXPECT_NE(log.out.find("undone (can be redone)\n  scale 2 on depth"), std::string::npos)
        << log.out;
    // The images read as they are, by a reader and by an editor that has not changed anything.
    for (bool reading : {true, false}) {
        SCOPED_TRACE(reading ? "reader" : "editor");
        DAX::FileManager manager;
        DAX::FileAccess* file = reading ? manager.OpenFileForReading(m_file.c_str())
                                        : manager.OpenFile(m_file.c_str(), true, nullptr, true);
        ASSERT_NE(file, nullptr) << manager.GetLastError();
        std::vector<DAX::EditLogRecord> entries;
        ASSERT_TRUE(file->ReadLog(entries, true)) << file->GetLastError();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[1].state, DAX::EditLogRecord::UNDONE);
        DAX::BlockImageList images;
        ASSERT_TRUE(file->ReadLogImages(1, images)) << file->GetLastError();
        ASSERT_EQ(images.size(), static_cast<std::size_t>(N + 1));
        int wrong = 0;
        for (int i = 0; i < N; ++i) {
            const double want = Before(i);
            wrong += images[i].time == T0 + i && images[i].present && !images[i].added &&
                             images[i].status == BeforeStatus(i) && images[i].count == 1 &&
                             std::memcmp(images.Values(i), &want, sizeof want) == 0
                         ? 0
                         : 1;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(images[N].time, ADDED);
        EXPECT_FALSE(images[N].present);
        EXPECT_TRUE(images[N].added);
        manager.CloseFile(file);
    }
    EXPECT_EQ(ReadFile(m_file), bytes);
    Result dry =
        RunTool({"edit", m_file, "--dry-run", "--range", "1000000000", "1000000009", "move", "1"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(Query(m_file, "PRAGMA user_version"), "2\n");
    EXPECT_EQ(Query(m_file, "SELECT count(*) FROM edit_images"), std::to_string(N + 101) + "\n");
    EXPECT_EQ(ReadFile(m_file), bytes);

    // Each step in a session of its own: the redo of the undone edit upgrades the file.
    Result redo = RunTool({"redo", m_file});
    ASSERT_EQ(redo.status, 0) << redo.err;
    EXPECT_EQ(redo.out.substr(0, 8), "redone: ") << redo.out;
    EXPECT_EQ(Query(m_file, "PRAGMA user_version"), "3\n");
    EXPECT_EQ(Query(m_file, "SELECT count(*) FROM sqlite_master WHERE name = 'edit_images'"),
              "0\n");
    ExpectBlocks(m_file, AfterSecond, NoStatus, true, "after the redo of the second edit");

    ASSERT_EQ(RunTool({"undo", m_file}).status, 0);
    ExpectBlocks(m_file, AfterFirst, NoStatus, true, "after its undo");

    // The first edit's images, converted: values, deleted marks, and the added block's absence.
    Result undo = RunTool({"undo", m_file});
    ASSERT_EQ(undo.status, 0) << undo.err;
    EXPECT_NE(undo.out.find("undone: move 0.5 on depth"), std::string::npos) << undo.out;
    ExpectBlocks(m_file, Before, BeforeStatus, false, "after the undo of the first edit");
    Result none = RunTool({"undo", m_file});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("nothing to undo"), std::string::npos) << none.err;

    ASSERT_EQ(RunTool({"redo", m_file}).status, 0);
    ExpectBlocks(m_file, AfterFirst, NoStatus, true, "after its redo");
    EXPECT_EQ(Query(m_file, "PRAGMA integrity_check"), "ok\n");
}

// An image of version 2 whose values are not whole doubles: the upgrade fails with the reason
// and leaves the file as it was; readers say the same when they reach the image.
TEST_F(EditLogVersion2, ADamagedImageStopsTheUpgradeAndChangesNothing) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE edit_images SET data = x'0102030405' WHERE entry = 1 AND "
                           "time = 1000000003; PRAGMA wal_checkpoint(TRUNCATE)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string bytes = ReadFile(m_file);

    Result edit = RunTool({"edit", m_file, "--range", "1000000000", "1000000009", "move", "1"});
    EXPECT_EQ(edit.status, 1);
    EXPECT_NE(edit.err.find("an image of a block holds 5 bytes of values"), std::string::npos)
        << edit.err;
    EXPECT_EQ(ReadFile(m_file), bytes);
    ExpectBlocks(m_file, AfterFirst, NoStatus, true, "after the refused edit");
    EXPECT_EQ(RunTool({"log", m_file}).status, 0);
}

} // namespace

namespace {

// A chunk of images whose parts do not agree: the undo that reads it fails with the reason and
// changes nothing.
TEST(EditLogChunks, ADamagedChunkFailsTheUndoAndChangesNothing) {
    tooltest::TempFolder folder;
    std::string csv = "time,depth\n";
    for (int i = 0; i < 50; ++i)
        csv += std::to_string(1000000000 + i) + "," + std::to_string(10 + i) + "\n";
    tooltest::WriteFile(folder / "d.csv", csv);
    const std::string file = folder / "d.survey";
    ASSERT_EQ(RunTool({"import", folder / "d.csv", "-o", file}).status, 0);
    ASSERT_EQ(RunTool({"edit", file, "--range", "1000000000", "1000000049", "move", "1"}).status,
              0);
    EXPECT_EQ(Query(file, "SELECT count, slots, length(times), length(flags), length(statuses), "
                          "length(data) FROM edit_image_chunks"),
              "50|1|16|1|2|400\n");
    const std::string edited = RunTool({"export", file}).out;
    struct Damage {
        const char* sql;
        const char* message;
    };
    for (const Damage& d : {
             Damage{"UPDATE edit_image_chunks SET statuses = x'00'",
                    "a chunk of 50 images holds 16 bytes of times, 1 of flags and 1 of statuses"},
             Damage{"UPDATE edit_image_chunks SET times = zeroblob(24)",
                    "a chunk of 50 images holds 24 bytes of times, 1 of flags and 2 of statuses"},
             Damage{"UPDATE edit_image_chunks SET flags = x'0101'",
                    "a chunk of 50 images holds 16 bytes of times, 2 of flags and 2 of statuses"},
             Damage{"UPDATE edit_image_chunks SET data = x'0000'",
                    "a chunk of 50 present images of 1 values holds 2 bytes of values"},
             Damage{"UPDATE edit_image_chunks SET slots = 2",
                    "a chunk of 50 present images of 2 values holds 400 bytes of values"},
         }) {
        SCOPED_TRACE(d.sql);
        const std::string copy = folder / "copy.survey";
        std::filesystem::remove(copy);
        std::filesystem::copy_file(file, copy);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, d.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        Result undo = RunTool({"undo", copy});
        EXPECT_EQ(undo.status, 1);
        EXPECT_NE(undo.err.find(std::string("its edit log is damaged (") + d.message + ")"),
                  std::string::npos)
            << undo.err;
        // The export, after its first line (which names the file).
        const std::string now = RunTool({"export", copy}).out;
        EXPECT_EQ(now.substr(now.find('\n')), edited.substr(edited.find('\n')));
    }
}

// The columns of a chunk of images as the documented format reads them, each in full: the times
// of a row of evenly stepping times (16 bytes: the first time and the step of their bit
// patterns), flags and statuses held once for all.
struct FullColumns {
    std::vector<double> times;
    std::string flags, statuses;
};

FullColumns Expand(const std::string& times, const std::string& flags, const std::string& statuses,
                   std::size_t count) {
    auto word = [](const std::string& bytes, std::size_t at) {
        std::uint64_t w = 0;
        for (int b = 7; b >= 0; --b)
            w = (w << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(b)]);
        return w;
    };
    FullColumns full;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t bits =
            times.size() == 8 * count
                ? word(times, 8 * i)
                : word(times, 0) + static_cast<std::uint64_t>(i) * word(times, 8);
        double t = 0.0;
        std::memcpy(&t, &bits, sizeof t);
        full.times.push_back(t);
        full.flags += flags.size() == count ? flags[i] : flags[0];
        full.statuses += statuses.size() == 2 * count ? statuses.substr(2 * i, 2) : statuses;
    }
    return full;
}

// Each column of a chunk of images is written in its short form where its images agree (times
// stepping evenly, the same flags, the same status) and in full otherwise; the undo reads either
// form, also a row of the short forms rewritten in full, as a file written before the short forms
// holds it.
TEST(EditLogChunks, ColumnsAreShortWhereTheImagesAgreeAndReadInEitherForm) {
    struct Case {
        const char* name;
        double step;  // between the blocks' times
        double shake; // added to every third time
        const char* lengths;
    };
    for (const Case& c : {
             Case{"even", 1.0, 0.0, "50|1|16|1|2|400\n"},
             Case{"tenths", 0.1, 0.0, "50|1|400|1|2|400\n"},
             Case{"uneven", 1.0, 0.25, "50|1|400|1|2|400\n"},
         }) {
        SCOPED_TRACE(c.name);
        tooltest::TempFolder folder;
        std::vector<double> times; // as the table gives them, to the millisecond
        std::string csv = "time,depth\n";
        for (int i = 0; i < 50; ++i) {
            char time[32];
            std::snprintf(time, sizeof time, "%.3f",
                          1000000000.0 + c.step * i + (i % 3 == 0 ? c.shake : 0.0));
            times.push_back(std::strtod(time, nullptr));
            csv += std::string(time) + "," + std::to_string(10 + i) + "\n";
        }
        tooltest::WriteFile(folder / "d.csv", csv);
        const std::string file = folder / "d.survey";
        ASSERT_EQ(RunTool({"import", folder / "d.csv", "-o", file}).status, 0);
        const std::string imported = RunTool({"export", file}).out;
        ASSERT_EQ(
            RunTool({"edit", file, "--range", "1000000000", "1000000100", "move", "1"}).status, 0);
        EXPECT_EQ(Query(file, "SELECT count, slots, length(times), length(flags), "
                              "length(statuses), length(data) FROM edit_image_chunks"),
                  c.lengths);

        // The row read back by the documented format: the blocks' times, each block there.
        const std::string full = folder / "full.survey";
        std::filesystem::copy_file(file, full);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(full.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_stmt* read = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT count, times, flags, statuses FROM edit_image_chunks",
                                     -1, &read, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
        auto blob = [&](int column) {
            return std::string(static_cast<const char*>(sqlite3_column_blob(read, column)),
                               static_cast<std::size_t>(sqlite3_column_bytes(read, column)));
        };
        const std::size_t count = static_cast<std::size_t>(sqlite3_column_int(read, 0));
        FullColumns columns = Expand(blob(1), blob(2), blob(3), count);
        sqlite3_finalize(read);
        ASSERT_EQ(count, times.size());
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(columns.times[i], times[i]) << i;
            EXPECT_EQ(columns.flags[i], 1) << i;
        }
        sqlite3_stmt* write = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "UPDATE edit_image_chunks SET times = ?1, flags = ?2, "
                                     "statuses = ?3",
                                     -1, &write, nullptr),
                  SQLITE_OK);
        sqlite3_bind_blob(write, 1, columns.times.data(),
                          static_cast<int>(columns.times.size() * sizeof(double)), SQLITE_STATIC);
        sqlite3_bind_blob(write, 2, columns.flags.data(), static_cast<int>(columns.flags.size()),
                          SQLITE_STATIC);
        sqlite3_bind_blob(write, 3, columns.statuses.data(),
                          static_cast<int>(columns.statuses.size()), SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(write), SQLITE_DONE);
        sqlite3_finalize(write);
        sqlite3_close(db);
        EXPECT_EQ(Query(full, "SELECT length(times), length(flags), length(statuses) FROM "
                              "edit_image_chunks"),
                  "400|50|100\n");

        // Either form undone: the blocks as imported (the export after its first line, which
        // names the file).
        for (const std::string& undone : {file, full}) {
            SCOPED_TRACE(undone);
            Result undo = RunTool({"undo", undone});
            ASSERT_EQ(undo.status, 0) << undo.err;
            const std::string now = RunTool({"export", undone}).out;
            EXPECT_EQ(now.substr(now.find('\n')), imported.substr(imported.find('\n')));
        }
    }
}

} // namespace

namespace {

// The journal of an edit becomes its images: the blocks it changed as they were, bit for bit,
// the blocks it wrote back unchanged left out, and the blocks it added as its undo leaves them
// (the edited item's taken out, a recorded copy marked changed in its source).
TEST(EditLogJournal, KeepsTheChangedBlocksAsTheyWereAndTheAddedAsTheUndoLeaves) {
    DAX::FileManager manager;
    DAX::FileAccess* file = manager.CreateFile("mem:journal-into-images");
    ASSERT_NE(file, nullptr);
    const CDataId edited = CDataId::Computation(1), recorded = CDataId::Device(1);
    ASSERT_TRUE(file->DefineItem(edited, "position", ItemSchema::Position()));
    ASSERT_TRUE(file->DefineItem(recorded, "position as recorded", ItemSchema::Position()));
    auto block = [&](const CDataId& item, double t, double x, double y, unsigned short status) {
        CDataBlock b(item, *file->GetItemSchema(item), t);
        b.SetDataAsDouble(0, x);
        b.SetDataAsDouble(1, y);
        b.SetStatus(status);
        return b;
    };
    for (int t = 0; t < 10; ++t) {
        CDataBlock b = block(edited, t, 100.0 + t, 200.0 + t, 0);
        ASSERT_TRUE(file->AddDataBlock(b));
    }

    file->StartJournal();
    CAttributeMap shiftX, shiftY, mark;
    shiftX.AppendNew(ATTR_SHIFTX, CTavDouble(1.0));
    shiftY.AppendNew(ATTR_SHIFTY, CTavDouble(-2.0));
    mark.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1.0));
    ASSERT_TRUE(file->UpdateDataBlock(edited, 1, shiftX));
    ASSERT_TRUE(file->RestoreDataBlock(edited, block(edited, 2, 102.0, 202.0, 0))); // as it was
    ASSERT_TRUE(file->UpdateDataBlock(edited, 3, mark));
    ASSERT_TRUE(file->RestoreDataBlock(edited, block(edited, 4, 104.0, 204.0, 0))); // as it was
    ASSERT_TRUE(file->UpdateDataBlock(edited, 5, shiftY));
    ASSERT_TRUE(file->UpdateDataBlock(edited, 1, shiftX)); // the second change of block 1
    CDataBlock fill = block(edited, 20.0, 120.0, 220.0, 0x20);
    ASSERT_TRUE(file->AddDataBlock(fill));
    CDataBlock copy = block(recorded, 20.0, 120.0, 220.0, 0x20);
    ASSERT_TRUE(file->AddDataBlock(copy));
    DAX::BlockImageList journal;
    file->TakeJournal(journal);
    ASSERT_EQ(journal.size(), 7u);

    tavproc::EditLog log(*file, "tavproc test");
    std::string error;
    ASSERT_TRUE(log.Load(error)) << error;
    DAX::EditLogRecord record = log.NewRecord("edit");
    record.item = edited;
    ASSERT_TRUE(log.RecordEdit(record, journal, true, false, "the test's edit", error)) << error;
    EXPECT_EQ(record.blocks, 5);

    DAX::BlockImageList images;
    ASSERT_TRUE(file->ReadLogImages(record.id, images)) << file->GetLastError();
    struct Expected {
        CDataId item;
        double time;
        bool present, added;
        std::uint16_t status;
        double x, y;
    };
    const Expected expected[] = {
        {edited, 1, true, false, 0, 101.0, 201.0},       {edited, 3, true, false, 0, 103.0, 203.0},
        {edited, 5, true, false, 0, 105.0, 205.0},       {edited, 20, false, true, 0, 0.0, 0.0},
        {recorded, 20, true, true, 0x820, 120.0, 220.0},
    };
    ASSERT_EQ(images.size(), std::size(expected));
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const Expected& e = expected[i];
        EXPECT_EQ(images[i].item, e.item);
        EXPECT_EQ(images[i].time, e.time);
        EXPECT_EQ(images[i].present, e.present);
        EXPECT_EQ(images[i].added, e.added);
        if (!e.present) {
            EXPECT_EQ(images[i].count, 0u);
            continue;
        }
        EXPECT_EQ(images[i].status, e.status);
        ASSERT_EQ(images[i].count, 2u);
        EXPECT_EQ(images.Values(i)[0], e.x);
        EXPECT_EQ(images.Values(i)[1], e.y);
    }
    manager.CloseFile(file);
}

} // namespace
