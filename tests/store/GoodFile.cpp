#include "store/GoodFile.h"
#include "support/BlockRows.h"

#include "host/CTavDouble.h"
#include "host/FileManager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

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

namespace {

// The schema of versions 1 and 2 as this program wrote it.
const char* const kOldSchema = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE items (id INTEGER PRIMARY KEY, kind INTEGER NOT NULL CHECK (kind IN (1, 2, 3)),
    number INTEGER NOT NULL, name TEXT NOT NULL, x_element INTEGER, y_element INTEGER,
    z_element INTEGER, value_element INTEGER, UNIQUE (kind, number));
CREATE TABLE elements (item INTEGER NOT NULL REFERENCES items (id), idx INTEGER NOT NULL,
    name TEXT NOT NULL, array_length INTEGER NOT NULL, PRIMARY KEY (item, idx)) WITHOUT ROWID;
CREATE TABLE blocks (item INTEGER NOT NULL REFERENCES items (id), time REAL NOT NULL,
    status INTEGER NOT NULL, origin_kind INTEGER, origin_number INTEGER, data BLOB NOT NULL,
    PRIMARY KEY (item, time)) WITHOUT ROWID;
CREATE TABLE computations (computation INTEGER PRIMARY KEY REFERENCES items (id),
    device INTEGER NOT NULL REFERENCES items (id));
CREATE TABLE parameters (idx INTEGER PRIMARY KEY, text TEXT NOT NULL);
PRAGMA application_id = 1413568083;
INSERT INTO items VALUES (1, 1, 1, 'track', 0, 1, NULL, NULL), (2, 3, 4, 'source', 0, 1, NULL, NULL);
INSERT INTO elements VALUES (1, 0, 'X', 0), (1, 1, 'Y', 0), (2, 0, 'X', 0), (2, 1, 'Y', 0);
INSERT INTO parameters VALUES (1, '2024-06-11T08:00:00Z imported');
)sql";

const char* const kOldLogSchema = R"sql(
CREATE TABLE edit_log (id INTEGER PRIMARY KEY, time REAL NOT NULL, program TEXT NOT NULL,
    user TEXT NOT NULL, action TEXT NOT NULL CHECK (action IN ('edit', 'undo', 'redo')),
    item_kind INTEGER, item_number INTEGER, item_name TEXT NOT NULL, selection TEXT NOT NULL,
    rules TEXT NOT NULL, resolved TEXT NOT NULL, edit TEXT NOT NULL, changed_from REAL,
    changed_to REAL, blocks INTEGER NOT NULL, target INTEGER REFERENCES edit_log (id),
    state INTEGER NOT NULL CHECK (state IN (0, 1, 2)));
CREATE INDEX edit_log_history ON edit_log (state) WHERE state < 2;
CREATE TABLE edit_images (entry INTEGER NOT NULL REFERENCES edit_log (id),
    item INTEGER NOT NULL REFERENCES items (id), time REAL NOT NULL, status INTEGER, data BLOB,
    added INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (entry, item, time)) WITHOUT ROWID;
)sql";

} // namespace

void MakeOldFile(const std::string& path, int version, int blocks) {
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, kOldSchema, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    if (version >= 2) {
        ASSERT_EQ(sqlite3_exec(db, kOldLogSchema, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_exec(db, ("PRAGMA user_version = " + std::to_string(version)).c_str(), nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO blocks VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &s, nullptr);
    auto row = [&](int item, double t, int status, int kind, int number, const std::string& data) {
        sqlite3_bind_int(s, 1, item);
        sqlite3_bind_double(s, 2, t);
        sqlite3_bind_int(s, 3, status);
        if (kind) {
            sqlite3_bind_int(s, 4, kind);
            sqlite3_bind_int(s, 5, number);
        } else {
            sqlite3_bind_null(s, 4);
            sqlite3_bind_null(s, 5);
        }
        sqlite3_bind_blob(s, 6, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_reset(s);
    };
    for (int t = 0; t < blocks; ++t)
        row(1, t, t % 3 == 0 ? 0x80 : 0, 0, 0, tavtest::DoubleBytes({double(t), -double(t)}));
    for (int t = 0; t < 5; ++t)
        row(2, t + 0.5, 0, t == 2 ? 0 : 2, 7 + t, tavtest::DoubleBytes({1.0 * t, 2.0 * t}));
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

} // namespace tavtest::store
