// The images of an edit log entry in a file on disk: written in chunks of one item, each column
// short where the images of the chunk agree and in full otherwise, and read back, after the
// file is closed and opened again, as written: by item and time, of two images of one block the
// later one.
#include "store/SqliteProbe.h"
#include "support/TempFolder.h"

#include "host/EditLogRecord.h"
#include "host/FileManager.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tavtest::TempFolder;

struct Image {
    CDataId item;
    double time;
    bool present;
    bool added;
    std::uint16_t status;
    std::vector<double> values;
};

std::string Lengths(const std::string& path) {
    sqlite3* db = nullptr;
    std::string out;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT item, count, length(times), length(flags), length(statuses), "
                       "length(data) FROM edit_image_chunks ORDER BY item, first",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0; c < 6; ++c)
            out += (c ? "|" : "") + std::to_string(sqlite3_column_int64(s, c));
        out += "\n";
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

TEST(StoreLogImages, ChunksAreShortWhereTheirImagesAgreeAndReadBackAsWritten) {
    TempFolder folder;
    const std::string path = folder.File("log.survey");
    const CDataId depth = CDataId::Computation(1), track = CDataId::Computation(2),
                  pair = CDataId::Computation(3), three = CDataId::Computation(4);
    std::vector<Image> written;
    // Depth: 6000 blocks a second apart (two chunks of images), one of them deleted, in the
    // second chunk.
    for (int i = 0; i < 6000; ++i)
        written.push_back({depth,
                           1.7e9 + i,
                           true,
                           false,
                           static_cast<std::uint16_t>(i == 5000 ? 0x80 : 0),
                           {20.0 + 0.001 * i}});
    // Track: uneven times, given out of order, one block twice (the later image counts), one
    // block not there, one added.
    written.push_back({track, 30.5, true, false, 0x40, {3.0, -3.0}});
    written.push_back({track, 10.0, true, false, 0, {1.0, -1.0}});
    written.push_back({track, 20.25, false, false, 0, {}});
    written.push_back({track, 10.0, true, false, 0x80, {1.5, -1.5}});
    written.push_back({track, 40.0, true, true, 0x20, {4.0, -4.0}});
    // Two images a step apart (their times take the bytes of a step anyway), and three.
    written.push_back({pair, 5.0, true, false, 0, {5.0, 5.0}});
    written.push_back({pair, 6.0, true, false, 0, {6.0, 6.0}});
    for (int i = 0; i < 3; ++i)
        written.push_back({three, -2.0 + 0.5 * i, true, false, 7, {1.0 * i, 2.0 * i}});

    DAX::FileManager fm;
    DAX::FileAccess* file = fm.CreateFile(path.c_str());
    ASSERT_NE(file, nullptr) << fm.GetLastError();
    ASSERT_TRUE(file->DefineItem(depth, "depth", ItemSchema::Value("depth")));
    for (const CDataId& id : {track, pair, three})
        ASSERT_TRUE(file->DefineItem(id, "position", ItemSchema::Position()));
    DAX::BlockImageList images;
    for (const Image& w : written)
        images.Add(w.item, w.time, w.present, w.added, w.status, w.values.data(), w.values.size());
    DAX::EditLogRecord entry;
    entry.action = "edit";
    entry.state = DAX::EditLogRecord::DONE;
    ASSERT_TRUE(file->AppendLogEntry(entry, images)) << file->GetLastError();
    ASSERT_TRUE(file->Commit()) << file->GetLastError();
    ASSERT_TRUE(fm.CloseFile(file));

    EXPECT_EQ(Lengths(path), "1|4096|16|1|2|32768\n"    // even times, one status
                             "1|1904|16|1|3808|15232\n" // one block deleted
                             "2|4|32|4|8|48\n"          // uneven, mixed: all in full
                             "3|2|16|1|2|32\n"
                             "4|3|16|1|2|48\n");

    // Read back: by item and time, the later image of the block given twice.
    std::vector<Image> expected;
    for (const CDataId& id : {depth, track, pair, three}) {
        std::vector<Image> of;
        for (const Image& w : written)
            if (w.item == id) {
                auto same = std::find_if(of.begin(), of.end(),
                                         [&](const Image& o) { return o.time == w.time; });
                if (same != of.end())
                    *same = w;
                else
                    of.push_back(w);
            }
        std::sort(of.begin(), of.end(),
                  [](const Image& a, const Image& b) { return a.time < b.time; });
        expected.insert(expected.end(), of.begin(), of.end());
    }
    DAX::FileManager again;
    DAX::FileAccess* reread = again.OpenFile(path.c_str(), true, nullptr, true);
    ASSERT_NE(reread, nullptr) << again.GetLastError();
    DAX::BlockImageList read;
    ASSERT_TRUE(reread->ReadLogImages(entry.id, read)) << reread->GetLastError();
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        const Image& e = expected[i];
        EXPECT_EQ(read[i].item, e.item);
        EXPECT_EQ(read[i].time, e.time);
        EXPECT_EQ(read[i].present, e.present);
        EXPECT_EQ(read[i].added, e.added);
        EXPECT_EQ(read[i].status, e.status);
        ASSERT_EQ(read[i].count, e.values.size());
        EXPECT_TRUE(std::equal(e.values.begin(), e.values.end(), read.Values(i)));
    }
    EXPECT_TRUE(again.CloseFile(reread));
}

} // namespace
