// A survey data file on disk keeps what the host and the processors wrote: the same edits on a
// file on disk and on one in memory leave the same data, also after the disk file is closed and
// read afresh by another file manager.
#include "store/MapProcessor.h"
#include "store/SqliteProbe.h"
#include "store/WindowSelection.h"
#include "support/TempFolder.h"

#include "host/AttributeNames.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"
#include "host/DataManager.h"
#include "host/FileManager.h"
#include "host/FileStatus.h"
#include "host/NFData.h"
#include "host/ProcessingSubKeys.h"
#include "host/SubscriptionManager.h"
#include "processor/TavDataProcessor.h"
#include "processor/TavDataProcessorCreator.h"
#include "selection/TavDataSelection.h"
#include "selection/TavDataSelectionCreator.h"
#include "support/NotificationSpy.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using tavtest::TempFolder;
using tavtest::store::MapProcessor;
using tavtest::store::SqliteProbe;
using tavtest::store::WindowSelection;

// The ids differ in kind as well as in number: two devices, a computation and a data source.
// ExpectSameData compares whole ids, so the file has to bring back both parts.
const CDataId kTrack = CDataId::Device(1);
const CDataId kSounder = CDataId::Device(2);
const CDataId kFix = CDataId::Computation(3);
const CDataId kSource = CDataId::DataSource(4);

// Names and texts that would break SQL made by pasting text together.
const char* const kAwkwardName = "GNSS 'main'; DROP TABLE blocks; --";
// This text goes into parameter block 1 twice: as it stands in Build, and as the text of a file
// status in Edit.
const char* const kAwkwardText = "status ') OR 1=1; -- \"quoted\"";

// Element 0 is the single depth, marked as the value element, and element 1 is an array of four
// beams. The tests address the elements by these indexes, so the order of the two AddElement calls
// matters.
ItemSchema SounderSchema() {
    ItemSchema schema;
    schema.SetValueElement(schema.AddElement("depth"));
    schema.AddElement("beams", 4);
    return schema;
}

// Items of every kind, an element array, deleted blocks, a computation and a parameter block.
void Build(DAX::FileAccess& f) {
    // Position(true) gives the track a third value, set below as index 2 and moved in Edit by
    // ATTR_SHIFTZ. The plain positions of the fix and the source are only ever given values 0 and
    // 1 here.
    ASSERT_TRUE(f.DefineItem(kTrack, kAwkwardName, ItemSchema::Position(true)));
    ASSERT_TRUE(f.DefineItem(kSounder, "sounder", SounderSchema()));
    ASSERT_TRUE(f.DefineItem(kFix, "fix", ItemSchema::Position()));
    ASSERT_TRUE(f.DefineItem(kSource, "source", ItemSchema::Position()));
    // Both items must be defined before the link between them. The round trip test looks the link
    // up again in the reopened file.
    ASSERT_TRUE(f.DefineComputation(kFix, kTrack));
    // Sixty blocks a quarter second apart, from 100.0 to 114.75. Quarters are exact in binary, so
    // a time such as 107.0 can be looked up by equality.
    for (int i = 0; i < 60; ++i) {
        double t = 100.0 + i * 0.25;
        CDataBlock track(kTrack, *f.GetItemSchema(kTrack), t);
        track.SetDataAsDouble(0, 500000.0 + std::sin(i) * 3.0);
        track.SetDataAsDouble(1, 6100000.0 + i * 0.1);
        // Most of these fractions have no short decimal form, so a store that rounded its values
        // would fail the exact comparison later.
        track.SetDataAsDouble(2, -1.0 / (i + 1));
        // Blocks 3, 10, 17 and so on up to 59 start out deleted, so the edits meet blocks that
        // were deleted before them: block 10 lies at 102.5, inside the window of the first delete.
        track.SetStatus(i % 7 == 3 ? CDataBlock::STATUS_DELETED : 0x0004);
        ASSERT_TRUE(f.AddDataBlock(track));

        CDataBlock sounder(kSounder, *f.GetItemSchema(kSounder), t);
        sounder.SetDataAsDouble(0, 20.0 + i);
        for (unsigned short b = 0; b < 4; ++b)
            sounder.SetDataAsDouble(1, b, i * 10.0 + b);
        ASSERT_TRUE(f.AddDataBlock(sounder));

        CDataBlock fix(kFix, *f.GetItemSchema(kFix), t);
        fix.SetDataAsDouble(0, 1.5 * i);
        ASSERT_TRUE(f.AddDataBlock(fix));

        // Data-source blocks name the computation they come from, every other one.
        CDataBlock source(i % 2 ? kFix : kSource, *f.GetItemSchema(kSource), t);
        source.SetDataAsDouble(1, -2.0 * i);
        // The item is passed apart from the block because the two ids can differ: block 1 is
        // stored under kSource but carries the id of kFix, and that origin has to survive in the
        // file.
        ASSERT_TRUE(f.AddSourceBlock(kSource, source));
    }
    ASSERT_TRUE(f.SetParameterBlock(1, kAwkwardText, false));
}

// Runs one processor over the blocks of one item in a time window. It is given the file's name,
// not an open access, so the selection and the processor reach the file through the shared file
// manager. A failure is recorded without ending the test, and the trace shows which file it was.
void RunMap(const CString& file, const CDataId& item, double from, double to,
            const CAttributeMap& map) {
    WindowSelection selection(file, item, from, to);
    MapProcessor processor;
    processor.Init(selection, map);
    EXPECT_TRUE(processor.DoProcessing()) << file.str();
}

// Each value goes in as a double. An attribute that has to be an integer is appended by the
// caller, as Edit does for the array index.
CAttributeMap Map(std::initializer_list<std::pair<const char*, double>> values) {
    CAttributeMap map;
    for (const auto& v : values)
        map.AppendNew(v.first, CTavDouble(v.second));
    return map;
}

// The edits of the test, through processors and host calls, each ending in its notification.
void Edit(const CString& file) {
    // The order of these two runs matters: the first deletes from 102 to 106, the second brings
    // back the blocks from 103 to 104 in its middle.
    RunMap(file, kTrack, 102.0, 106.0, Map({{ATTR_SETDELETEFLAG, 1}}));
    RunMap(file, kTrack, 103.0, 104.0, Map({{ATTR_SETDELETEFLAG, 0}}));
    RunMap(file, kTrack, 108.0, 111.5, Map({{ATTR_SHIFTX, 0.125}, {ATTR_SHIFTY, -3.5}}));
    // This window overlaps the one before it between 111.0 and 111.5, so the blocks there take the
    // X and Y shift from one run and the Z shift from another.
    RunMap(file, kTrack, 111.0, 112.0, Map({{ATTR_SHIFTZ, 0.75}}));
    // Element 1 with array index 2 picks one beam of the sounder's four. The other beams and the
    // depth of these blocks have to stay as they were.
    CAttributeMap beam = Map({{ATTR_VALUESHIFT, 2.5}, {ATTR_ELTINDEX, 1}});
    beam.AppendNew(ATTR_ARRAYINDEX, CTavInt(2));
    RunMap(file, kSounder, 100.0, 101.0, beam);
    RunMap(file, kSounder, 104.0, 105.0, Map({{ATTR_VALUESHIFT, -20}}));

    // The host's own edits go through the same shared manager as the processors. The file is
    // opened by name here, so Edit works alike whether the caller still has it open or not.
    DAX::FileManager& fm = DAX::FileManager::GetFileManager();
    DAX::FileAccess* f = fm.OpenFile(file, true, nullptr, true);
    ASSERT_NE(f, nullptr) << fm.GetLastError();
    CDataBlock block;
    unsigned short status = 0;
    // 107.0 is exactly the time of block 28 (100 + 28 * 0.25). UpdateDataStatus takes no time, so
    // it relies on this read to have found the block first. The new bit is joined to the status
    // just read, which keeps the bits already set.
    double t = 107.0;
    ASSERT_TRUE(f->GetDataBlock(kSource, DAX::SEARCH_AT_OR_AFTER, t, block, status, false));
    ASSERT_TRUE(f->UpdateDataStatus(kSource, status | CDataBlock::STATUS_SOURCE_CHANGED));
    // Build already put a fix at 100.5 (block 2), so this add replaces it, while the one at 99.0
    // comes before every block the item has.
    CDataBlock replaced(kFix, *f->GetItemSchema(kFix), 100.5);
    replaced.SetDataAsDouble(1, 42.0);
    ASSERT_TRUE(f->AddDataBlock(replaced));
    CDataBlock added(kFix, *f->GetItemSchema(kFix), 99.0);
    ASSERT_TRUE(f->AddDataBlock(added));
    DAX::FileStatus stamp;
    stamp.SetTimeStamp(CExTime(1.7e9));
    stamp.SetText(kAwkwardText);
    ASSERT_TRUE(f->SetParameterBlock(1, stamp.GetBuffer(), false));
    // The changes made since the open are still uncommitted here. Sending the data range
    // notification is what commits them, and the check after it depends on that.
    NFData data;
    SubscriptionManager::Instance().NotifySend(
        NOTIFY_DATARANGE_CODE, ProcessingSubKeys::DATARANGE_CHANGED, &data, nullptr);
    EXPECT_FALSE(f->HasUncommittedChanges());
    fm.CloseFile(f);
}

// Gives back copies in the order ForEachBlock visits them, so a list taken before an edit can be
// compared with one taken after it. Callers compare sizes before they index two lists side by
// side.
std::vector<CDataBlock> Blocks(const DAX::FileAccess& f, const CDataId& item) {
    std::vector<CDataBlock> blocks;
    f.ForEachBlock(item, [&](const CDataBlock& b) {
        blocks.push_back(b);
        return true;
    });
    return blocks;
}

// Compares two files item by item and block by block. Doubles are compared for exact equality, as
// a store has no reason to round them. The id lists, schemas and sizes are asserted first because
// the code after them dereferences and indexes by them. A failed assertion leaves only this
// function, not the test that called it.
void ExpectSameData(const DAX::FileAccess& actual, const DAX::FileAccess& expected) {
    ASSERT_EQ(actual.GetItemIds(), expected.GetItemIds());
    for (const CDataId& id : expected.GetItemIds()) {
        SCOPED_TRACE("item " + std::to_string(id.GetNumber()));
        EXPECT_EQ(actual.GetItemName(id), expected.GetItemName(id));
        ASSERT_NE(actual.GetItemSchema(id), nullptr);
        EXPECT_TRUE(*actual.GetItemSchema(id) == *expected.GetItemSchema(id));
        std::vector<CDataBlock> a = Blocks(actual, id);
        std::vector<CDataBlock> e = Blocks(expected, id);
        ASSERT_EQ(a.size(), e.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE("block at " + std::to_string(e[i].m_time));
            EXPECT_EQ(a[i].m_time, e[i].m_time);
            EXPECT_EQ(a[i].GetStatus(), e[i].GetStatus());
            EXPECT_EQ(a[i].GetDataId(), e[i].GetDataId());
            EXPECT_EQ(a[i].GetValues(), e[i].GetValues());
        }
    }
    // The links between computations and devices are held apart from the items, so equal items
    // alone would not show that they were kept.
    EXPECT_EQ(actual.GetComputations(), expected.GetComputations());
    CString a, e;
    EXPECT_TRUE(actual.GetParameterBlock(1, a));
    EXPECT_TRUE(expected.GetParameterBlock(1, e));
    EXPECT_EQ(a, e);
}

TEST(StoreRoundTrip, EditsThroughProcessorsSurviveClosingAndReopening) {
    TempFolder folder;
    // Quotes, a semicolon and a comment mark in the file name check that the path, too, never gets
    // read as SQL.
    const std::string path = folder.File("line 7 'north'; --.survey");
    const std::string memory = tavtest::SurveyFile::UniqueName();
    DAX::FileManager& fm = DAX::FileManager::GetFileManager();

    DAX::FileAccess* disk = fm.CreateFile(path.c_str());
    ASSERT_NE(disk, nullptr) << fm.GetLastError();
    EXPECT_TRUE(disk->IsPersistent());
    DAX::FileAccess* mem = fm.CreateFile(memory.c_str());
    ASSERT_NE(mem, nullptr);
    EXPECT_FALSE(mem->IsPersistent());
    Build(*disk);
    Build(*mem);
    // Build does not commit, so closing has to save what it wrote. Edit then starts from a file
    // that nobody has open.
    EXPECT_TRUE(fm.CloseFile(disk));
    EXPECT_EQ(fm.GetOpenCount(path.c_str()), 0);

    // The spy is made after Build so that it counts the notifications of the edits only.
    tavtest::NotificationSpy spy;
    Edit(path.c_str());
    Edit(memory.c_str());
    // Each Edit makes seven notifications, one from each of its six processor runs and one it
    // sends itself, and it is called for two files.
    EXPECT_EQ(spy.Count(), 14u);
    EXPECT_EQ(fm.GetOpenCount(path.c_str()), 0);

    // A second manager shares no memory with the first, so what it shows comes from the disk. It
    // can open the file only because the count above fell to 0: a file is open in one manager at a
    // time.
    DAX::FileManager fresh;
    DAX::FileAccess* again = fresh.OpenFile(path.c_str(), true, nullptr, true);
    ASSERT_NE(again, nullptr) << fresh.GetLastError();
    ExpectSameData(*again, *mem);
    DataManager* data = again->GetDataManager();
    ASSERT_NE(data->FindComputation(kFix), nullptr);
    EXPECT_EQ(data->FindComputation(kFix)->GetLinkedDevice(), kTrack);
    EXPECT_TRUE(fresh.CloseFile(again));
    fm.CloseFile(mem);
    EXPECT_EQ(SqliteProbe::IntegrityCheck(path), "ok");
}

// An undo of the library's processors puts the blocks back in the file, inside the open
// transaction like every other write: a move of 1e20 and a delete over blocks deleted before,
// each undone, leave the file as it was, origins of a data source's blocks included. An undo
// whose transaction is rolled back leaves the file as the run left it, and can be made again.
TEST(StoreRoundTrip, AnUndoPutsTheBlocksBackInTheFile) {
    TempFolder folder;
    const std::string path = folder.File("undo.survey");
    DAX::FileManager& fm = DAX::FileManager::GetFileManager();
    DAX::FileAccess* f = fm.CreateFile(path.c_str());
    ASSERT_NE(f, nullptr) << fm.GetLastError();
    Build(*f);
    ASSERT_TRUE(f->Commit());
    // These copies are the state that both undos have to restore. They are taken before any
    // processor runs.
    const std::vector<CDataBlock> source = Blocks(*f, kSource);
    const std::vector<CDataBlock> track = Blocks(*f, kTrack);

    // Makes a processor ready to run on one item from 101 to 106. The selection is destroyed when
    // the lambda returns, while the processor is run and undone later, so after Init the processor
    // cannot lean on the caller's selection.
    auto edit = [&](int type, const CDataId& item, const CAttributeMap& map) {
        std::unique_ptr<TavProc::TavDataSelection> range(
            TavProc::TavDataSelectionCreator().MakeSelection(TavProc::TavDataSelection::TIMERANGE,
                                                             path.c_str(), item, 0, 1, 0xFFFF));
        range->SetTimeMin(101.0);
        range->SetTimeMax(106.0);
        std::unique_ptr<TavProc::TavDataProcessor> p(
            TavProc::TavDataProcessorCreator().MakeProcessor(type));
        p->Init(*range, map);
        return p;
    };
    // Shifting back by the opposite amount could not undo this move. The Y of source block 8 is
    // -16, and -16 - 1e20 rounds to -1e20, so adding 1e20 again gives 0. Only an undo that kept
    // the old values passes.
    auto move = edit(3, kSource, Map({{ATTR_SHIFTX, 1e20}, {ATTR_SHIFTY, -1e20}}));
    // Track blocks 10 and 17, at 102.5 and 104.25, are deleted already. An undo that simply
    // cleared the flag across the window would bring them back to life.
    auto del = edit(1, kTrack, Map({{ATTR_SETDELETEFLAG, 1}}));
    for (TavProc::TavDataProcessor* p : {move.get(), del.get()}) {
        ASSERT_TRUE(p->DoProcessing());
        ASSERT_TRUE(p->UndoProcessing());
        EXPECT_FALSE(f->HasUncommittedChanges()) << "the undo's notification commits it";
    }

    // While commits are held, the notifications of the processors no longer commit, but an
    // explicit Commit still does. That lets the test commit the run and leave the undo open for
    // the rollback.
    f->HoldCommits(true);
    ASSERT_TRUE(move->DoProcessing());
    ASSERT_TRUE(f->Commit());
    const std::vector<CDataBlock> moved = Blocks(*f, kSource);
    ASSERT_TRUE(move->UndoProcessing());
    EXPECT_TRUE(f->HasUncommittedChanges());
    ASSERT_TRUE(f->Rollback());
    f->HoldCommits(false);
    const std::vector<CDataBlock> rolledBack = Blocks(*f, kSource);
    ASSERT_EQ(rolledBack.size(), moved.size());
    // Block 8 lies at 102.0, inside the window. After the rollback it has to show the moved values
    // again, since the run was committed and its undo was not.
    EXPECT_EQ(rolledBack[8].GetValues(), moved[8].GetValues());
    // The processor must still have the old blocks after its first undo. With commits no longer
    // held, this undo is committed by its notification.
    ASSERT_TRUE(move->UndoProcessing()) << "again, after the rollback";
    move.reset(); // their selections give the file back
    del.reset();
    ASSERT_TRUE(fm.CloseFile(f));

    DAX::FileManager fresh;
    DAX::FileAccess* again = fresh.OpenFile(path.c_str(), true, nullptr, true);
    ASSERT_NE(again, nullptr) << fresh.GetLastError();
    auto expectSame = [](const std::vector<CDataBlock>& got, const std::vector<CDataBlock>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("block at " + std::to_string(want[i].m_time));
            EXPECT_EQ(got[i].GetStatus(), want[i].GetStatus());
            EXPECT_EQ(got[i].GetDataId(), want[i].GetDataId());
            EXPECT_EQ(got[i].GetValues(), want[i].GetValues());
        }
    };
    expectSame(Blocks(*again, kTrack), track);
    expectSame(Blocks(*again, kSource), source);
    // Shows that the move really changed block 8; otherwise the comparisons above would pass
    // without any undo.
    EXPECT_NE(moved[8].GetValues(), source[8].GetValues());
    EXPECT_TRUE(fresh.CloseFile(again));
    EXPECT_EQ(SqliteProbe::IntegrityCheck(path), "ok");
}

TEST(StoreRoundTrip, SpellingsOfOnePathOpenOneFile) {
    TempFolder folder;
    DAX::FileManager fm;
    DAX::FileAccess* made = fm.CreateFile(folder.File("a.survey").c_str());
    ASSERT_NE(made, nullptr) << fm.GetLastError();
    // The test makes no folder "sub", so the two spellings can be matched only by working out the
    // path, not by walking it on disk.
    std::string other = folder.Path().string() + "/./sub/../a.survey";
    EXPECT_EQ(fm.OpenFile(folder.File("a.survey").c_str(), true, nullptr, true), made);
    EXPECT_EQ(fm.GetOpenCount(other.c_str()), 2);
    // The create and the open count as two, so two closes are needed before the count is 0.
    DAX::FileAccess* again = made;
    fm.CloseFile(again);
    fm.CloseFile(made);
    EXPECT_EQ(fm.GetOpenCount(other.c_str()), 0);
}

TEST(StoreRoundTrip, RollbackDropsTheChangesSinceTheLastCommit) {
    TempFolder folder;
    const std::string path = folder.File("r.survey");
    DAX::FileManager fm;
    DAX::FileAccess* f = fm.CreateFile(path.c_str());
    ASSERT_NE(f, nullptr) << fm.GetLastError();
    ASSERT_TRUE(f->DefineItem(kTrack, "track", ItemSchema::Position()));
    for (int i = 0; i < 10; ++i) {
        CDataBlock b(kTrack, *f->GetItemSchema(kTrack), i);
        b.SetDataAsDouble(0, i);
        ASSERT_TRUE(f->AddDataBlock(b));
    }
    ASSERT_TRUE(f->Commit());
    EXPECT_FALSE(f->HasUncommittedChanges());

    // Block 3 goes from X 3 to X 8 and is deleted. The rollback has to take back both, along with
    // the item defined on the next line.
    ASSERT_TRUE(f->UpdateDataBlock(kTrack, 3.0, Map({{ATTR_SETDELETEFLAG, 1}, {ATTR_SHIFTX, 5}})));
    ASSERT_TRUE(f->DefineItem(kSounder, "sounder", SounderSchema()));
    EXPECT_TRUE(f->HasUncommittedChanges());
    ASSERT_TRUE(f->Rollback());
    EXPECT_FALSE(f->HasUncommittedChanges());
    EXPECT_FALSE(f->HasItem(kSounder));
    EXPECT_EQ(f->GetDeletedCount(kTrack), 0u);
    std::vector<CDataBlock> blocks = Blocks(*f, kTrack);
    ASSERT_EQ(blocks.size(), 10u);
    EXPECT_EQ(blocks[3].GetValues()[0], 3.0);
    fm.CloseFile(f);
    // Asks the closed file itself, since the checks before it saw only what memory shows. One row
    // means the sounder's definition never reached the disk.
    EXPECT_EQ(SqliteProbe::Query(path, "SELECT count(*) FROM items"), "1");

    // A file in memory has no earlier commit to go back to: Commit succeeds, while Rollback fails
    // and says why.
    tavtest::SurveyFile memory;
    EXPECT_TRUE(memory.Access().Commit());
    EXPECT_FALSE(memory.Access().Rollback());
    EXPECT_NE(memory.Access().GetLastError().str().find("memory"), std::string::npos);
}

// Blocks added many at once (more than one statement's rows, a time given twice, a sounder's
// array element) read back from the file as added one by one; a time that is not finite
// writes nothing.
TEST(StoreRoundTrip, BlocksAddedAtOnceReadBackAsAddedOneByOne) {
    TempFolder folder;
    const std::string bulkPath = folder.File("bulk.survey");
    DAX::FileManager fm;
    DAX::FileAccess* bulk = fm.CreateFile(bulkPath.c_str());
    ASSERT_NE(bulk, nullptr) << fm.GetLastError();
    tavtest::SurveyFile single;
    const std::size_t n = 150, slots = SounderSchema().GetSlotCount();
    std::vector<double> times(n), values(n * slots);
    std::vector<std::uint16_t> statuses(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Block 100 takes the time of block 40, 50.0 instead of 110.0. A later add at the same
        // time replaces the earlier one, so 149 blocks remain, with the values of block 100 at
        // 50.0.
        times[i] = i == 100 ? times[40] : 10.0 + static_cast<double>(i);
        statuses[i] = i % 7 == 0 ? CDataBlock::STATUS_DELETED : 0;
        // The values lie block after block, a full set of slots for each: slot 3 of block 2 is at
        // index 2 * slots + 3 and holds 2.375.
        for (std::size_t k = 0; k < slots; ++k)
            values[i * slots + k] = static_cast<double>(i) + 0.125 * static_cast<double>(k);
    }
    for (DAX::FileAccess* f : {bulk, &single.Access()})
        ASSERT_TRUE(f->DefineItem(kSounder, "sounder", SounderSchema()));
    ASSERT_TRUE(bulk->AddDataBlocks(kSounder, n, times.data(), statuses.data(), values.data()));
    for (std::size_t i = 0; i < n; ++i) {
        CDataBlock b(kSounder, *single.Access().GetItemSchema(kSounder), times[i]);
        b.Assign(single.Access().GetItemSchema(kSounder), &values[i * slots]);
        b.SetStatus(statuses[i]);
        ASSERT_TRUE(single.Access().AddDataBlock(b));
    }
    // The first time is valid and only the second is not. The whole call has to be refused: a
    // block written at 1.0 would show up in the count after reopening.
    double bad[] = {1.0, NAN};
    EXPECT_FALSE(bulk->AddDataBlocks(kSounder, 2, bad, statuses.data(), values.data()));
    // This file never defined kFix, so there is no item to add the blocks to.
    EXPECT_FALSE(bulk->AddDataBlocks(kFix, 1, times.data(), statuses.data(), values.data()));
    ASSERT_TRUE(fm.CloseFile(bulk));

    DAX::FileManager other;
    DAX::FileAccess* again = other.OpenFile(bulkPath.c_str(), true, nullptr, true);
    ASSERT_NE(again, nullptr) << other.GetLastError();
    std::vector<CDataBlock> expected = Blocks(single.Access(), kSounder);
    std::vector<CDataBlock> actual = Blocks(*again, kSounder);
    ASSERT_EQ(actual.size(), n - 1);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].m_time, expected[i].m_time);
        EXPECT_EQ(actual[i].GetStatus(), expected[i].GetStatus());
        EXPECT_EQ(actual[i].GetValues(), expected[i].GetValues());
    }
    other.CloseFile(again);
}

TEST(StoreRoundTrip, CreateRefusesAnExistingFileAndAMissingFolder) {
    TempFolder folder;
    const std::string path = folder.File("taken.survey");
    // The file in the way is not a database at all. Creating must neither replace it nor change a
    // byte of it.
    SqliteProbe::WriteBytes(path, "precious");
    DAX::FileManager fm;
    EXPECT_EQ(fm.CreateFile(path.c_str()), nullptr);
    EXPECT_NE(fm.GetLastError().str().find(path), std::string::npos);
    EXPECT_NE(fm.GetLastError().str().find("exists"), std::string::npos);
    EXPECT_EQ(SqliteProbe::ReadBytes(path), "precious");

    EXPECT_EQ(fm.CreateFile(folder.File("no/such/folder.survey").c_str()), nullptr);
    EXPECT_NE(fm.GetLastError().str().find("folder does not exist"), std::string::npos);
}

} // namespace

// An add of a copy of a block followed by the shift of that copy (a fill step run again over
// blocks it made before) writes the pair's net result: nothing when it is the block the file
// holds, else the block as the pair leaves it; an add that no update of its block follows is
// written as added. The file read afresh holds what a plain sum of the numbers gives.
TEST(StoreRoundTrip, AnAddAndTheShiftOfItsBlockWriteTheirNetResult) {
    struct Case {
        const char* what;
        double time;   // of the add: 3 holds a block (x 3.25, y 30.5), 20 none
        double addX;   // X of the copy added
        double shiftX; // the shift of the copy's X and Y; NAN: no update follows the add
        bool changes;  // whether the transaction has changes after the pair
        double x;      // X and Y in the file afterwards
        double y;
    };
    const double nan = std::nan("");
    // The copy is added with Y 30.25, so a shift of 0.25 brings it to 30.5. In the first case X
    // goes from 3.0 to 3.25 as well, which is exactly the held block, and so nothing is left to
    // write. All the numbers are exact in binary, so the comparisons can be exact.
    const Case cases[] = {
        {"the held block made again", 3.0, 3.0, 0.25, false, 3.25, 30.5},
        {"the held block made otherwise", 3.0, 3.0, 0.5, true, 3.5, 30.5},
        {"a new block shifted", 20.0, 7.0, 0.25, true, 7.25, 30.5},
        {"a block replaced, no shift", 3.0, 3.0, nan, true, 3.0, 30.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = folder.File("pair.survey");
        DAX::FileManager fm;
        DAX::FileAccess* f = fm.CreateFile(path.c_str());
        ASSERT_NE(f, nullptr) << fm.GetLastError();
        ASSERT_TRUE(f->DefineItem(kTrack, "track", ItemSchema::Position()));
        for (int i = 0; i < 10; ++i) {
            CDataBlock b(kTrack, *f->GetItemSchema(kTrack), i);
            // Block 3 departs from the pattern of the others (it would be 3 and 30) so that an add
            // and a shift can land exactly on it.
            b.SetDataAsDouble(0, i == 3 ? 3.25 : i);
            b.SetDataAsDouble(1, i == 3 ? 30.5 : 10.0 * i);
            ASSERT_TRUE(f->AddDataBlock(b));
        }
        // Committed first, so that any change pending later comes from the add and the shift
        // alone.
        ASSERT_TRUE(f->Commit());

        CDataBlock copy(kTrack, *f->GetItemSchema(kTrack), c.time);
        copy.SetDataAsDouble(0, c.addX);
        copy.SetDataAsDouble(1, 30.25);
        ASSERT_TRUE(f->AddDataBlock(copy));
        if (!std::isnan(c.shiftX))
            ASSERT_TRUE(f->UpdateDataBlock(kTrack, c.time,
                                           Map({{ATTR_SHIFTX, c.shiftX}, {ATTR_SHIFTY, 0.25}})));
        else {
            // Another add follows: the held one is written before it.
            CDataBlock later(kTrack, *f->GetItemSchema(kTrack), 30.0);
            ASSERT_TRUE(f->AddDataBlock(later));
        }
        EXPECT_EQ(f->HasUncommittedChanges(), c.changes || std::isnan(c.shiftX));
        // Taken from memory before the close, to check below that the file read afresh agrees with
        // what the editor was shown.
        std::vector<CDataBlock> held = Blocks(*f, kTrack);
        ASSERT_TRUE(fm.CloseFile(f));

        DAX::FileManager fresh;
        DAX::FileAccess* again = fresh.OpenFile(path.c_str(), true, nullptr, true);
        ASSERT_NE(again, nullptr) << fresh.GetLastError();
        std::vector<CDataBlock> read = Blocks(*again, kTrack);
        ASSERT_EQ(read.size(), held.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].m_time, held[i].m_time);
            EXPECT_EQ(read[i].GetValues(), held[i].GetValues());
            // Memory and file could agree and both be wrong, so the block of the pair is also
            // checked against the numbers of the case.
            if (read[i].m_time == c.time) {
                EXPECT_EQ(read[i].GetValues()[0], c.x);
                EXPECT_EQ(read[i].GetValues()[1], c.y);
            }
        }
        fresh.CloseFile(again);
    }
}

// An access opened again counts as one more open of its file, to be given back as any other;
// a pointer the manager did not give opens nothing.
TEST(StoreRoundTrip, AnAccessOpenedAgainCountsAsOneMoreOpen) {
    TempFolder folder;
    const std::string path = folder.File("again.survey");
    DAX::FileManager fm;
    DAX::FileAccess* made = fm.CreateFile(path.c_str());
    ASSERT_NE(made, nullptr) << fm.GetLastError();
    DAX::FileAccess* again = fm.OpenAgain(made);
    EXPECT_EQ(again, made);
    EXPECT_EQ(fm.GetOpenCount(path.c_str()), 2);
    // An access belongs to the manager that gave it. Another manager refuses it, and the count of
    // the first stays at 2.
    DAX::FileManager other;
    EXPECT_EQ(other.OpenAgain(made), nullptr);
    EXPECT_EQ(fm.OpenAgain(nullptr), nullptr);
    EXPECT_TRUE(fm.CloseFile(again));
    EXPECT_EQ(fm.GetOpenCount(path.c_str()), 1);
    EXPECT_TRUE(fm.CloseFile(made));
    EXPECT_EQ(fm.GetOpenCount(path.c_str()), 0);
}

// Removing an item's blocks empties it in memory and in the file, the item and the other items
// staying as they were; a removal rolled back leaves the blocks; blocks added after it read back.
TEST(StoreRoundTrip, RemovedBlocksAreGoneFromTheFile) {
    TempFolder folder;
    const std::string path = folder.File("remove.survey");
    DAX::FileManager fm;
    DAX::FileAccess* f = fm.CreateFile(path.c_str());
    ASSERT_NE(f, nullptr) << fm.GetLastError();
    ASSERT_TRUE(f->DefineItem(kTrack, "track", ItemSchema::Position()));
    ASSERT_TRUE(f->DefineItem(kSounder, "sounder", SounderSchema()));
    for (int i = 0; i < 10; ++i) {
        CDataBlock b(kTrack, *f->GetItemSchema(kTrack), i);
        b.SetDataAsDouble(0, i);
        ASSERT_TRUE(f->AddDataBlock(b));
        CDataBlock s(kSounder, *f->GetItemSchema(kSounder), i);
        ASSERT_TRUE(f->AddDataBlock(s));
    }
    ASSERT_TRUE(f->Commit());
    ASSERT_TRUE(f->RemoveBlocks(kTrack));
    EXPECT_EQ(f->GetBlockCount(kTrack), 0u);
    // The removal empties memory at once, before any commit, so the rollback has to bring the ten
    // blocks back there too.
    ASSERT_TRUE(f->Rollback());
    EXPECT_EQ(f->GetBlockCount(kTrack), 10u);

    // The removal and the add share one transaction. The new block must outlive the removal that
    // came before it.
    ASSERT_TRUE(f->RemoveBlocks(kTrack));
    CDataBlock b(kTrack, *f->GetItemSchema(kTrack), 20.5);
    b.SetDataAsDouble(0, 7.0);
    ASSERT_TRUE(f->AddDataBlock(b));
    EXPECT_FALSE(f->RemoveBlocks(kFix));
    ASSERT_TRUE(fm.CloseFile(f));
    // Ten sounder blocks and the one track block added after the removal. This counts what is
    // stored in the file, not what an access shows.
    EXPECT_EQ(SqliteProbe::QueryBlocks(path, "SELECT count(*) FROM blocks"), "11");

    DAX::FileManager other;
    DAX::FileAccess* again = other.OpenFile(path.c_str(), true, nullptr, true);
    ASSERT_NE(again, nullptr) << other.GetLastError();
    EXPECT_TRUE(again->HasItem(kTrack));
    std::vector<CDataBlock> blocks = Blocks(*again, kTrack);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].m_time, 20.5);
    EXPECT_EQ(blocks[0].GetValues()[0], 7.0);
    EXPECT_EQ(again->GetBlockCount(kSounder), 10u);
    other.CloseFile(again);
}
