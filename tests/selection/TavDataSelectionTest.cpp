// The selection base: initial state, setters, the bounds test, opening the file, the base Update
// and its change record, and the member copy.
#include "host/AttributeNames.h"
#include "host/CTavDouble.h"
#include "host/FileManager.h"
#include "processor/TavDataProcessor.h"
#include "support/ListSelection.h"
#include "support/RecordingProcessor.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using tavtest::ListSelection;
using tavtest::RecordingProcessor;
using tavtest::SurveyFile;

namespace {

// A change set with the delete flag alone. Writing it to a block sets the status bit 0x80, which
// the update tests below look for.
CAttributeMap DeleteMap() {
    CAttributeMap map;
    map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1));
    return map;
}

TEST(TavDataSelection, StartsAtItsInitialValues) {
    ListSelection s("f", CDataId::Device(1), {});
    EXPECT_EQ(s.GetArrayIndex(), 0xFFFF);
    // Starts at -1 and not at 0 like the bounds, so code that reads it cannot take zero as the
    // initial value.
    EXPECT_EQ(s.GetAuxiliaryData(), -1);
    EXPECT_EQ(s.GetFileAccess(), nullptr);
    for (double v : {s.GetXmin(), s.GetXmax(), s.GetYmin(), s.GetYmax(), s.GetMinTime(),
                     s.GetMaxTime(), s.GetNotifyMinTime(), s.GetNotifyMaxTime()})
        EXPECT_EQ(v, 0.0);
}

TEST(TavDataSelection, SettersStoreValuesAsGivenEvenWhenInverted) {
    ListSelection s("f", CDataId::Device(1), {});
    // Chained with &&, so a setter that returned false would also keep the later ones from
    // running. No setter compares its bound with the opposite one.
    EXPECT_TRUE(s.SetXmin(5) && s.SetXmax(-5) && s.SetYmin(2) && s.SetYmax(1) && s.SetTimeMin(9) &&
                s.SetTimeMax(3) && s.SetNotifyTimeMin(7) && s.SetNotifyTimeMax(6));
    EXPECT_EQ(s.GetXmin(), 5);
    EXPECT_EQ(s.GetXmax(), -5);
    EXPECT_EQ(s.GetMinTime(), 9);
    EXPECT_EQ(s.GetNotifyMaxTime(), 6);
    // The point lies between the two limits of each pair: 0 between -5 and 5, 1.5 between 1 and 2,
    // 5 between 3 and 9. It is still refused, so the limits are not swapped into order.
    EXPECT_FALSE(s.IsSelected(Point(0, 1.5, 5))) << "an inverted window selects nothing";
}

TEST(TavDataSelection, BoundsTestIsInclusiveAndRejectsNaN) {
    ListSelection s("f", CDataId::Device(1), {});
    s.SetXmin(0);
    s.SetXmax(10);
    s.SetYmin(-1);
    s.SetYmax(1);
    s.SetTimeMin(100);
    s.SetTimeMax(200);
    // z is compared with the time bounds. The first two points sit exactly on the lower and the
    // upper limits, which count as inside. A comparison with NaN is false, so a test for being
    // outside would let NaN through; a test for being inside refuses it.
    struct {
        Point p;
        bool selected;
    } cases[] = {
        {Point(0, -1, 100), true},
        {Point(10, 1, 200), true},
        {Point(5, 0, 150), true},
        {Point(10.5, 0, 150), false},
        {Point(5, 1.01, 150), false},
        {Point(5, 0, 99), false},
        {Point(std::nan(""), 0, 150), false},
        {Point(5, 0, std::nan("")), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.IsSelected(c.p), c.selected) << c.p.x << "," << c.p.y << "," << c.p.z;
}

TEST(TavDataSelection, OpenFileFailsForAMissingFileAndTriesAgainLater) {
    ListSelection s("mem:not there yet", CDataId::Device(1), {1});
    // A failed open must not be remembered, or the second try below could not succeed.
    EXPECT_FALSE(s.OpenFile());
    EXPECT_EQ(s.GetFileAccess(), nullptr);
    // Makes a file available under the very name that failed before.
    SurveyFile file("mem:not there yet");
    EXPECT_TRUE(s.OpenFile());
    EXPECT_EQ(s.GetFileAccess(), &file.Access());
}

TEST(TavDataSelection, UpdateWritesEveryBlockAndHandsOneRecord) {
    SurveyFile file;
    CDataId item = file.AddPositions(1, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    // The list leaves out the block at 2, which must stay unchanged although it lies between the
    // two that are written.
    ListSelection s(file.Name().c_str(), item, {1, 3});
    RecordingProcessor p;
    // Connects the selection itself. Init would copy it, and the record would then come from the
    // copy.
    s.SetProcessor(&p);
    EXPECT_TRUE(s.Update(DeleteMap()));
    EXPECT_TRUE(file.StatusAt(item, 1) & 0x80);
    EXPECT_FALSE(file.StatusAt(item, 2) & 0x80);
    EXPECT_TRUE(file.StatusAt(item, 3) & 0x80);
    ASSERT_EQ(p.Records().size(), 1u);
    EXPECT_EQ(p.Records()[0].startTime, 1);
    EXPECT_EQ(p.Records()[0].endTime, 3);
    EXPECT_EQ(p.Records()[0].fileName, file.Name().c_str());
    // The item is named once although two of its blocks were written.
    EXPECT_EQ(p.Records()[0].dataIds, std::vector<CDataId>{item});
}

TEST(TavDataSelection, UpdateGoesOnPastAFailedBlockAndReportsIt) {
    SurveyFile file;
    CDataId item = file.AddPositions(1, {{1, 0, 0}, {3, 0, 0}});
    ListSelection s(file.Name().c_str(), item, {1, 2, 3}); // no block at 2
    RecordingProcessor p;
    s.SetProcessor(&p);
    // The write at 2 fails and turns the result false, but the loop goes on to 3 and the record is
    // handed over all the same.
    EXPECT_FALSE(s.Update(DeleteMap()));
    EXPECT_TRUE(file.StatusAt(item, 3) & 0x80) << "the block after the failure is written";
    EXPECT_EQ(p.Records().size(), 1u);
}

TEST(TavDataSelection, UpdateWithNothingSelectedStillHandsARecordWithoutItems) {
    SurveyFile file;
    CDataId item = file.AddPositions(1, {{1, 0, 0}});
    ListSelection s(file.Name().c_str(), item, {});
    RecordingProcessor p;
    s.SetProcessor(&p);
    // No block means no failed write, so the result is true. A receiver of records must be ready
    // for one with an empty item list.
    EXPECT_TRUE(s.Update(DeleteMap()));
    ASSERT_EQ(p.Records().size(), 1u);
    EXPECT_TRUE(p.Records()[0].dataIds.empty());
}

TEST(TavDataSelection, UpdateWithoutProcessorWritesButReportsNothing) {
    SurveyFile file;
    CDataId item = file.AddPositions(1, {{1, 0, 0}});
    ListSelection s(file.Name().c_str(), item, {1});
    // No processor is set here. Update must cope with that, write the block and report success.
    EXPECT_TRUE(s.Update(DeleteMap()));
    EXPECT_TRUE(file.StatusAt(item, 1) & 0x80);
}

TEST(TavDataSelection, CopyMembersTakesTheDescriptionButNotTheOpenFile) {
    SurveyFile file;
    CDataId item = file.AddPositions(1, {{1, 0, 0}});
    ListSelection source(file.Name().c_str(), item, {1});
    source.SetXmin(1);
    source.SetXmax(2);
    source.SetYmin(3);
    source.SetYmax(4);
    source.SetTimeMin(5);
    source.SetTimeMax(6);
    source.SetNotifyTimeMin(7);
    source.SetNotifyTimeMax(8);
    source.SetAuxiliaryData(42);
    RecordingProcessor p;
    source.SetProcessor(&p);
    // Opened on purpose, so that there is an open file the copy could wrongly take along.
    ASSERT_TRUE(source.OpenFile());

    // Starts with another name and item, so that the checks below show them being replaced.
    ListSelection copy("other", CDataId::Device(9), {});
    copy.CopyMembers(source);
    EXPECT_EQ(copy.GetFileName(), source.GetFileName());
    EXPECT_EQ(copy.GetDataId(), item);
    EXPECT_EQ(copy.GetDataY(), 1);
    EXPECT_EQ(copy.GetXmin(), 1);
    EXPECT_EQ(copy.GetYmax(), 4);
    EXPECT_EQ(copy.GetMaxTime(), 6);
    EXPECT_EQ(copy.GetNotifyMinTime(), 7);
    EXPECT_EQ(copy.GetAuxiliaryData(), 42);
    // The access stays with the selection that opened it. Sharing it would let two selections give
    // back the same open.
    EXPECT_EQ(copy.GetFileAccess(), nullptr);

    // MakeCopy returns a selection that the caller owns, and it too starts without an open file.
    std::unique_ptr<TavProc::TavDataSelection> made(source.MakeCopy());
    EXPECT_EQ(made->GetFileAccess(), nullptr);
    unsigned short status = 0;
    EXPECT_TRUE(made->GetFirst(status)) << "the copy opens the file again on its first step";
    EXPECT_EQ(made->GetFileAccess(), &file.Access());
}

// The bounds and the auxiliary data are stored as given, -0 and NaN payloads included, and a
// member copy takes them as they are, also the initial ones over a selection that had others.
TEST(TavDataSelection, BoundsAndAuxiliaryDataKeepTheirVeryValues) {
    // Compares bit patterns, because == treats -0 and 0 as equal and finds NaN unequal even to
    // itself. The bytes are copied with memcpy, as reading a double through an integer pointer is
    // undefined.
    auto bitsOf = [](double v) {
        std::uint64_t b = 0;
        std::memcpy(&b, &v, sizeof v);
        return b;
    };
    double nan = 0;
    // A quiet NaN whose low bits hold 3, so that a NaN made afresh on the way would not match.
    const std::uint64_t nanBits = 0x7FF8000000000003ULL;
    std::memcpy(&nan, &nanBits, sizeof nan);
    ListSelection source("f", CDataId::Device(1), {});
    source.SetXmin(-0.0);
    source.SetXmax(nan);
    source.SetYmin(0.0);
    source.SetYmax(-7.5);
    source.SetAuxiliaryData(-1);
    EXPECT_EQ(bitsOf(source.GetXmin()), bitsOf(-0.0));
    EXPECT_EQ(bitsOf(source.GetXmax()), nanBits);
    EXPECT_EQ(bitsOf(source.GetYmin()), bitsOf(0.0));
    EXPECT_EQ(source.GetYmax(), -7.5);
    EXPECT_EQ(source.GetAuxiliaryData(), -1);

    ListSelection copy("g", CDataId::Device(2), {});
    // Values that differ from the source's 0 and -1, so that the checks fail if the copy leaves
    // them in place.
    copy.SetYmin(3);
    copy.SetAuxiliaryData(5);
    copy.CopyMembers(source);
    EXPECT_EQ(bitsOf(copy.GetXmin()), bitsOf(-0.0));
    EXPECT_EQ(bitsOf(copy.GetXmax()), nanBits);
    EXPECT_EQ(bitsOf(copy.GetYmin()), bitsOf(0.0));
    EXPECT_EQ(copy.GetYmax(), -7.5);
    EXPECT_EQ(copy.GetAuxiliaryData(), -1);

    ListSelection plain("h", CDataId::Device(3), {});
    // The copy now holds -0, NaN, 0 and -7.5. Copying from an untouched selection must bring all
    // four back to plain zero, so bounds are copied whether or not they were ever set.
    copy.CopyMembers(plain);
    for (double v : {copy.GetXmin(), copy.GetXmax(), copy.GetYmin(), copy.GetYmax()})
        EXPECT_EQ(bitsOf(v), bitsOf(0.0));
    EXPECT_EQ(copy.GetAuxiliaryData(), -1);
}

TEST(TavDataSelection, GivesTheFileBackWhenDestroyed) {
    SurveyFile file;
    CDataId item = file.AddPositions(1, {{1, 0, 0}});
    const CString name = file.Name().c_str();
    {
        // The inner scope ends the selection's life before the last count is taken, while the file
        // itself lives on.
        ListSelection s(name, item, {1});
        ASSERT_TRUE(s.OpenFile());
        // One open belongs to the SurveyFile and one to the selection.
        EXPECT_EQ(DAX::FileManager::GetFileManager().GetOpenCount(name), 2);
    }
    // The destructor gave back the selection's open and no more; the SurveyFile still holds its
    // own.
    EXPECT_EQ(DAX::FileManager::GetFileManager().GetOpenCount(name), 1);
}

} // namespace
