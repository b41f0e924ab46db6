#include "host/AttributeNames.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"
#include "host/DataSearch.h"
#include "host/TideStationDataSource.h"
#include "host/TsdsManager.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Source = TideStationDataSource;

std::unique_ptr<Source> Load(const std::string& path, CString* error = nullptr) {
    CString e;
    std::unique_ptr<Source> source = Source::Load(path.c_str(), e);
    if (error)
        *error = e;
    return source;
}

std::vector<std::pair<double, double>> Records(const Source& s) {
    std::vector<std::pair<double, double>> records;
    double t = 0, h = 0;
    for (std::size_t i = 0; s.GetRecord(i, t, h); ++i)
        records.emplace_back(t, h);
    return records;
}

CAttributeMap Shift(double amount) {
    CAttributeMap map;
    map.AppendNew(ATTR_VALUESHIFT, CTavDouble(amount));
    return map;
}

CDataBlock BlockAt(double time) {
    CDataBlock block;
    block.m_time = time;
    return block;
}

TEST(TideStationFileTest, ReadsRecordsCommentsAndBothTimeForms) {
    tavtest::TempFolder folder;
    const std::string path = folder.Write("station.txt", "# Mayport, heights in metres\n"
                                                         "\n"
                                                         "946684800 0.563\n"
                                                         "  946688400\t0.204  \r\n"
                                                         "946692000,-0.05\n"
                                                         "   # a comment in between\n"
                                                         "2000-01-01T03:00Z -0.119\n"
                                                         "2000-01-01T03:30:15.5Z, 1e-3\n"
                                                         "2000-01-01T04:00:00 2");
    CString error;
    auto source = Load(path, &error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(Records(*source), (std::vector<std::pair<double, double>>{{946684800, 0.563},
                                                                        {946688400, 0.204},
                                                                        {946692000, -0.05},
                                                                        {946695600, -0.119},
                                                                        {946697415.5, 1e-3},
                                                                        {946699200, 2}}));
    CDataBlock block;
    double time = 946688400;
    ASSERT_TRUE(source->GetDataBlock(Source::SEARCH_AT_OR_AFTER, time, block));
    double height = 0;
    unsigned short status = 1;
    ASSERT_TRUE(block.GetDataAsDouble(0, height, status, 1, false));
    EXPECT_EQ(height, 0.204);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(block.GetSchema()->GetValueElement(), 0);

    auto empty = Load(folder.Write("empty.txt", "# no records yet\n"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetRecordCount(), 0u);
    EXPECT_FALSE(empty->GetDataBlock(Source::SEARCH_FIRST, time, block));
}

TEST(TideStationFileTest, MalformedFilesGiveNoSourceAndNameTheLine) {
    struct Case {
        const char* text;
        const char* error; // expected after "<path>:"
    };
    const Case cases[] = {
        {"10 1\n20\n", "2: expected a time and a height"},
        {"10 1\n20 2 3\n", "2: expected a time and a height"},
        {"10,,1\n", "1: expected a time and a height"},
        {"# header\n10 1\nten 2\n", "3: time 'ten' is neither seconds since 1970 nor a UTC "
                                    "date-time"},
        {"2000-02-30T00:00Z 1\n", "1: time '2000-02-30T00:00Z' is neither"},
        {"10 1\n20 nan\n", "2: height 'nan' is not a finite number"},
        {"10 1\n20 1e999\n", "2: height '1e999' is not a finite number"},
        {"10 1\n\n# c\n10 2\n", "4: time does not increase after line 1"},
        {"10 1\n5 2\n", "2: time does not increase after line 1"},
        {"\x7f"
         "ELF\x02\x01\x01\n",
         "1: expected a time and a height"},
    };
    tavtest::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = folder.Write("bad.txt", c.text);
        CString error;
        EXPECT_EQ(Load(path, &error), nullptr);
        EXPECT_EQ(error.str().rfind(path + ":" + c.error, 0), 0u) << error;
    }
    CString error;
    EXPECT_EQ(Load((folder.Path() / "absent.txt").string(), &error), nullptr);
    EXPECT_NE(error.str().find("absent.txt"), std::string::npos);
    EXPECT_EQ(Load(folder.Path().string(), &error), nullptr); // a folder
}

TEST(TideStationFileTest, EverySearchMode) {
    tavtest::TempFolder folder;
    auto source = Load(folder.Write("s.txt", "10 1\n20 2\n30 3\n"));
    ASSERT_NE(source, nullptr);
    struct Case {
        int mode;
        double from;  // the time, or the given block's time for modes 4 and 5
        double found; // -1: nothing
    };
    const Case cases[] = {
        {Source::SEARCH_FIRST, 99, 10},
        {Source::SEARCH_NEXT, 10, 20},
        {Source::SEARCH_NEXT, 15, 20},
        {Source::SEARCH_NEXT, 30, -1},
        {Source::SEARCH_PREVIOUS, 20, 10},
        {Source::SEARCH_PREVIOUS, 10, -1},
        {Source::SEARCH_AT_OR_AFTER, 20, 20},
        {Source::SEARCH_AT_OR_AFTER, 21, 30},
        {Source::SEARCH_AT_OR_AFTER, 31, -1},
        {Source::SEARCH_AFTER, 20, 30},
        {Source::SEARCH_AFTER, 5, 10},
        {Source::SEARCH_BEFORE, 20, 10},
        {Source::SEARCH_BEFORE, 10, -1},
        {Source::SEARCH_AT_OR_BEFORE, 20, 20},
        {Source::SEARCH_AT_OR_BEFORE, 29, 20},
        {Source::SEARCH_AT_OR_BEFORE, 9, -1},

        {3, 10, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " from " + std::to_string(c.from));
        const bool fromBlock = c.mode == Source::SEARCH_NEXT || c.mode == Source::SEARCH_PREVIOUS;
        CDataBlock block = BlockAt(fromBlock ? c.from : -7);
        double time = fromBlock ? -7 : c.from;
        bool found = source->GetDataBlock(c.mode, time, block);
        EXPECT_EQ(found, c.found >= 0);
        EXPECT_EQ(time, found ? c.found : (fromBlock ? -7 : c.from));
        EXPECT_EQ(block.m_time, found ? c.found : (fromBlock ? c.from : -7));
        double height = 0;
        unsigned short status = 0;
        if (found) {
            ASSERT_TRUE(block.GetDataAsDouble(0, height, status, 1, false));
            EXPECT_EQ(height, c.found / 10);
        }

        // The time search takes modes 4 and 5 from the time.
        double t = c.from;
        long index = -1;
        EXPECT_EQ(source->GetDataTime(c.mode, t, index), c.found >= 0);
        if (c.found >= 0) {
            EXPECT_EQ(t, c.found);
            EXPECT_EQ(index, static_cast<long>(c.found / 10) - 1);
        }
    }
    CDataBlock block;
    double nan = std::nan("");
    EXPECT_FALSE(source->GetDataBlock(Source::SEARCH_AT_OR_AFTER, nan, block));
}

TEST(TideStationFileTest, UpdateRewritesOnlyTheHeightAndSurvivesReopening) {
    tavtest::TempFolder folder;
    const std::string text = "# station 8720220\n"
                             "1000  0.563   \n"
                             "2000,0.204\r\n"
                             "2000-01-01T00:00Z\t-0.05\n";
    const std::string path = folder.Write("s.txt", text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    auto source = Load(path);
    ASSERT_NE(source, nullptr);

    ASSERT_TRUE(source->UpdateDataBlock(BlockAt(2000), Shift(0.5)));
    CAttributeMap withIndex = Shift(-1);
    withIndex.AppendNew(ATTR_ELTINDEX, CTavDouble(0));
    withIndex.AppendNew(ATTR_ARRAYINDEX, CTavInt(65535));
    ASSERT_TRUE(source->UpdateDataBlock(BlockAt(946684800), withIndex));
    const std::string expected = "# station 8720220\n"
                                 "1000  0.563   \n"
                                 "2000,0.704\r\n"
                                 "2000-01-01T00:00Z\t-1.05\n";
    EXPECT_EQ(folder.Read("s.txt"), expected);
    EXPECT_EQ(folder.Listing(), "s.txt"); // no file left beside it
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);

    auto reopened = Load(path);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(Records(*reopened), Records(*source));
    EXPECT_EQ(Records(*reopened)[1].second, 0.704);
}

TEST(TideStationFileTest, RefusedUpdatesChangeNothing) {
    tavtest::TempFolder folder;
    const std::string text = "10 1\n20 1e308\n";
    auto source = Load(folder.Write("s.txt", text));
    ASSERT_NE(source, nullptr);
    auto with = [](CAttributeMap map, const char* name, double value) {
        map.AppendNew(name, CTavDouble(value));
        return map;
    };
    struct Case {
        const char* what;
        double time;
        CAttributeMap map;
        bool result;
    };
    const Case cases[] = {
        {"no record at the time", 15, Shift(1), false},
        {"another element", 10, with(Shift(1), ATTR_ELTINDEX, 1), false},
        {"an array entry", 10, with(Shift(1), ATTR_ARRAYINDEX, 3), false},
        {"not finite", 10, Shift(std::nan("")), false},
        {"overflows", 20, Shift(1e308), false},
        {"a deleted mark", 10, with(CAttributeMap(), ATTR_SETDELETEFLAG, 1), false},
        {"clearing the mark: nothing to do", 10, with(CAttributeMap(), ATTR_SETDELETEFLAG, 0),
         true},
        {"position shifts are ignored", 10, with(CAttributeMap(), ATTR_SHIFTX, 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(source->UpdateDataBlock(BlockAt(c.time), c.map), c.result);
        EXPECT_EQ(folder.Read("s.txt"), text);
        EXPECT_EQ(Records(*source), (std::vector<std::pair<double, double>>{{10, 1}, {20, 1e308}}));
    }
}

// The undo's write: the height put back as the block holds it, with its text as the file had it
// where that is the height it held when read. UpdateKeepsFinite looks without writing.
TEST(TideStationFileTest, RestorePutsTheHeightBackWithItsTextAsRead) {
    tavtest::TempFolder folder;
    const std::string text = "10 1.50\n20 1e308\n30 -0.25  \n";
    auto source = Load(folder.Write("s.txt", text));
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->UpdateKeepsFinite(BlockAt(10), Shift(1e20)));
    EXPECT_FALSE(source->UpdateKeepsFinite(BlockAt(20), Shift(1e308)));
    EXPECT_FALSE(source->UpdateKeepsFinite(BlockAt(10), Shift(std::nan(""))));
    EXPECT_TRUE(source->UpdateKeepsFinite(BlockAt(15), Shift(1e308))) << "no record: no question";
    EXPECT_EQ(folder.Read("s.txt"), text);

    auto height = [](double time, double value) {
        CDataBlock block(CDataId(), TideStationDataSource::GetSchema(), time);
        block.SetDataAsDouble(0, value);
        return block;
    };
    ASSERT_TRUE(source->UpdateDataBlock(BlockAt(10), Shift(1e20)));
    ASSERT_TRUE(source->RestoreDataBlock(height(10, 1.5)));
    EXPECT_EQ(folder.Read("s.txt"), text);
    ASSERT_TRUE(source->RestoreDataBlock(height(30, 0.125)));
    EXPECT_EQ(folder.Read("s.txt"), "10 1.50\n20 1e308\n30 0.125  \n");
    EXPECT_EQ(Records(*source)[2].second, 0.125);

    // Refused, changing nothing: no record at the time, no height, a height no file can hold.
    EXPECT_FALSE(source->RestoreDataBlock(height(15, 1)));
    EXPECT_FALSE(source->RestoreDataBlock(BlockAt(10)));
    EXPECT_FALSE(source->RestoreDataBlock(height(10, std::numeric_limits<double>::infinity())));
    EXPECT_EQ(folder.Read("s.txt"), "10 1.50\n20 1e308\n30 0.125  \n");
}

TEST(TideStationFileTest, FailedWriteKeepsTheRecordsAsTheyWere) {
    tavtest::TempFolder folder;
    std::filesystem::create_directory(folder.Path() / "sub");
    const std::string path = (folder.Path() / "sub" / "s.txt").string();
    folder.Write("sub/s.txt", "10 1\n20 2\n");
    auto source = Load(path);
    ASSERT_NE(source, nullptr);
    std::filesystem::remove_all(folder.Path() / "sub");

    EXPECT_FALSE(source->UpdateDataBlock(BlockAt(10), Shift(1)));
    EXPECT_EQ(Records(*source), (std::vector<std::pair<double, double>>{{10, 1}, {20, 2}}));
    EXPECT_FALSE(source->PrepareSource()); // gone: the records are kept
    EXPECT_EQ(source->GetRecordCount(), 2u);
}

TEST(TideStationFileTest, PreparationReadsAFileChangedOnDisk) {
    tavtest::TempFolder folder;
    auto source = Load(folder.Write("s.txt", "10 1\n"));
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->PrepareSource());
    folder.Write("s.txt", "10 1\n20 2.5\n");
    EXPECT_TRUE(source->PrepareSource());
    EXPECT_EQ(Records(*source), (std::vector<std::pair<double, double>>{{10, 1}, {20, 2.5}}));
    folder.Write("s.txt", "oops\n");
    EXPECT_FALSE(source->PrepareSource());
    EXPECT_EQ(source->GetRecordCount(), 2u);
}

TEST(TsdsManagerTest, SharesCountsAndGivesBack) {
    tavtest::TempFolder folder;
    const std::string path = folder.Write("s.txt", "10 1\n20 2\n");
    TsdsManager& manager = TsdsManager::GetManager();
    TideStationDataSource* a = manager.OpenFile(path.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(manager.OpenFile(path.c_str()), a);
    EXPECT_EQ(manager.GetOpenCount(path.c_str()), 2);
    EXPECT_TRUE(manager.CloseFile(a, true));
    EXPECT_TRUE(manager.CloseFile(a, true));
    EXPECT_EQ(manager.GetOpenCount(path.c_str()), 0);
    EXPECT_FALSE(manager.CloseFile(nullptr, true));

    // Kept loaded after its last close, and made current with the file when opened again.
    TideStationDataSource* kept = manager.OpenFile(path.c_str());
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(manager.CloseFile(kept, false));
    EXPECT_FALSE(manager.CloseFile(kept, true)); // no open left to give back
    folder.Write("s.txt", "10 1\n20 2\n30 3\n");
    TideStationDataSource* again = manager.OpenFile(path.c_str());
    ASSERT_EQ(again, kept);
    EXPECT_EQ(again->GetRecordCount(), 3u);
    EXPECT_TRUE(manager.CloseFile(again, true));

    const std::string bad = folder.Write("bad.txt", "10 1\n20 x\n");
    EXPECT_EQ(manager.OpenFile(bad.c_str()), nullptr);
    EXPECT_EQ(manager.GetLastError().str(), bad + ":2: height 'x' is not a finite number");
    EXPECT_EQ(manager.GetOpenCount(bad.c_str()), 0);
}

// Restores the tide-station search folders that a test changes.
class DataSearchTest : public ::testing::Test {
protected:
    void TearDown() override { search.SetSearchFolders(DataSearch::CATEGORY_TIDE_STATION, saved); }
    DataSearch& search = DataSearch::GetDataSearch();
    std::vector<CString> saved = search.GetSearchFolders(DataSearch::CATEGORY_TIDE_STATION);
};

TEST_F(DataSearchTest, FindsATideFileThroughTheFoldersInOrder) {
    tavtest::TempFolder first, second;
    const std::string inSecond = second.Write("station.txt", "10 1\n");
    second.Write("both.txt", "10 1\n");
    const std::string inFirst = first.Write("both.txt", "10 1\n");
    std::filesystem::create_directory(first.Path() / "station.txt.d");
    search.SetSearchFolders(DataSearch::CATEGORY_TIDE_STATION,
                            {(first.Path() / "missing").string().c_str(),
                             first.Path().string().c_str(), second.Path().string().c_str()});
    struct Case {
        int category;
        std::string name;
        bool found;
        std::string path;
    };
    const Case cases[] = {
        {35, "station.txt", true, inSecond},
        {35, "both.txt", true, inFirst},
        {35, inSecond, true, inSecond}, // absolute: kept
        {35, (first.Path() / "none.txt").string(), false, ""},
        {35, "none.txt", false, ""},
        {35, "station.txt.d", false, ""}, // a folder is no file
        {35, "", false, ""},
        {12, "station.txt", false, ""}, // a category without folders
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CString path(c.name);
        EXPECT_EQ(search.GetFullPath(c.category, path), c.found);
        EXPECT_EQ(path.str(), c.found ? c.path : c.name);
    }
}

TEST_F(DataSearchTest, FoldersComeFromTheEnvironment) {
    const char* previous = std::getenv(DataSearch::TIDE_PATH_VARIABLE);
    const std::string kept = previous ? previous : "";
    ::setenv(DataSearch::TIDE_PATH_VARIABLE, "/data/tides::/srv/tides:", 1);
    search.ReadEnvironment();
    EXPECT_EQ(search.GetSearchFolders(35), (std::vector<CString>{"/data/tides", "/srv/tides"}));
    ::unsetenv(DataSearch::TIDE_PATH_VARIABLE);
    search.ReadEnvironment();
    EXPECT_TRUE(search.GetSearchFolders(35).empty());
    if (previous)
        ::setenv(DataSearch::TIDE_PATH_VARIABLE, kept.c_str(), 1);
}

} // namespace
