// The block update, status writes, block adds and the edit-id set.
#include "host/AttributeNames.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"
#include "host/FileAccess.h"
#include "host/FileManager.h"
#include "support/SurveyFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using tavtest::SurveyFile;

namespace {

// An item with X, Y, Z, a value element and a 3-entry array element.
CDataId AddRichItem(SurveyFile& file) {
    ItemSchema schema;
    unsigned short x = schema.AddElement("X");
    unsigned short y = schema.AddElement("Y");
    unsigned short z = schema.AddElement("Z");
    schema.SetPositionElements(x, y, z);
    schema.SetValueElement(schema.AddElement("depth"));
    schema.AddElement("beams", 3);
    CDataId id = CDataId::Device(7);
    EXPECT_TRUE(file.Access().DefineItem(id, "rich", schema));
    CDataBlock block(id, schema, 5.0);
    for (unsigned short e = 0; e < 4; ++e)
        block.SetDataAsDouble(e, 10.0 * (e + 1));
    for (unsigned short i = 0; i < 3; ++i)
        block.SetDataAsDouble(4, i, 100.0 + i);
    EXPECT_TRUE(file.Access().AddDataBlock(block));
    return id;
}

struct Attr {
    const char* name;
    double value;
    bool asInt = false;
};

struct UpdateCase {
    const char* name;
    std::vector<Attr> map;
    bool ok;
    // Expected slots after the update: X, Y, Z, depth, beams[0..2]; and the deleted mark.
    std::vector<double> slots;
    bool deleted;
};

// Without it GoogleTest prints the raw bytes of a case, padding included, which memcheck reports
// as reads of uninitialised memory.
void PrintTo(const UpdateCase& c, std::ostream* out) {
    *out << c.name;
}

class BlockUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(BlockUpdate, AppliesEveryKnownName) {
    const UpdateCase& c = GetParam();
    SurveyFile file;
    CDataId id = AddRichItem(file);
    CAttributeMap map;
    for (const Attr& a : c.map) {
        if (a.asInt)
            map.AppendNew(a.name, CTavInt(static_cast<int>(a.value)));
        else
            map.AppendNew(a.name, CTavDouble(a.value));
    }
    file.Access().ClearEditIdSet();
    EXPECT_EQ(file.Access().UpdateDataBlock(id, 5.0, map), c.ok);
    std::vector<double> slots;
    file.Access().ForEachBlock(id, [&](const CDataBlock& b) {
        slots = b.GetValues();
        EXPECT_EQ(b.IsDeleted(), c.deleted);
        return true;
    });
    EXPECT_EQ(slots, c.slots);
    std::vector<CDataId> edited;
    file.Access().GetEditIds(edited);
    EXPECT_EQ(edited.size(), c.ok ? 1u : 0u);
}

const std::vector<double> kStart = {10, 20, 30, 40, 100, 101, 102};

const UpdateCase kUpdateCases[] = {
    {"delete", {{"SetDeleteFlag", 1}}, true, kStart, true},
    {"undelete_of_live_block", {{"SetDeleteFlag", 0}}, true, kStart, false},
    {"shift_xy", {{"Xshift", 1.5}, {"Yshift", -2}}, true, {11.5, 18, 30, 40, 100, 101, 102}, false},
    {"shift_z", {{"Zshift", 3}}, true, {10, 20, 33, 40, 100, 101, 102}, false},
    {"value_default_element", {{"ValueShift", -4}}, true, {10, 20, 30, 36, 100, 101, 102}, false},
    {"value_other_element",
     {{"ValueShift", 1}, {"EltIndex", 1}},
     true,
     {10, 21, 30, 40, 100, 101, 102},
     false},
    {"value_array_entry",
     {{"ValueShift", 5}, {"EltIndex", 4}, {"array_index", 2, true}},
     true,
     {10, 20, 30, 40, 100, 101, 107},
     false},
    {"value_array_none",
     {{"ValueShift", 5}, {"EltIndex", 4}, {"array_index", 65535, true}},
     true,
     {10, 20, 30, 40, 105, 101, 102},
     false},
    {"unknown_names_ignored", {{"Colour", 3}}, true, kStart, false},
    {"array_entry_out_of_range",
     {{"ValueShift", 5}, {"EltIndex", 4}, {"array_index", 3, true}},
     false,
     kStart,
     false},
    {"element_out_of_range", {{"ValueShift", 5}, {"EltIndex", 9}}, false, kStart, false},
    {"nan_shift_writes_nothing",
     {{"SetDeleteFlag", 1}, {"Xshift", std::nan("")}},
     false,
     kStart,
     false},
    {"infinite_value_shift",
     {{"ValueShift", std::numeric_limits<double>::infinity()}},
     false,
     kStart,
     false},
};

INSTANTIATE_TEST_SUITE_P(Names, BlockUpdate, ::testing::ValuesIn(kUpdateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileAccessEdit, UpdateNeedsABlockAtExactlyTheTime) {
    SurveyFile file;
    CDataId id = file.AddPositions(1, {{1, 0, 0}, {2, 0, 0}});
    CAttributeMap map;
    map.AppendNew(ATTR_SHIFTX, CTavDouble(1));
    EXPECT_FALSE(file.Access().UpdateDataBlock(id, 1.5, map));
    EXPECT_FALSE(file.Access().UpdateDataBlock(CDataId::Device(5), 1, map));
    EXPECT_TRUE(file.Access().UpdateDataBlock(id, 2, map));
    EXPECT_EQ(file.PositionAt(id, 2).x, 1);
}

// A shift may not make a finite value infinite; a value that is not finite (a NaN of the
// recording) may stay so. UpdateKeepsFinite answers the same question without writing.
TEST(FileAccessEdit, UpdateRefusesAShiftThatWouldMakeAFiniteValueInfinite) {
    SurveyFile file;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CDataId id = file.AddPositions(1, {{1, 1.5e308, nan}});
    struct Case {
        const char* name;
        CAttributeMap map;
        bool finite;
        double x; // X after the update, which Y does not take part in
    };
    auto map = [](std::initializer_list<std::pair<const char*, double>> values) {
        CAttributeMap m;
        for (const auto& v : values)
            m.AppendNew(v.first, CTavDouble(v.second));
        return m;
    };
    const Case cases[] = {
        {"X overflows", map({{ATTR_SHIFTX, 1e308}}), false, 1.5e308},
        {"X overflows, Y would stay NaN", map({{ATTR_SHIFTY, 1}, {ATTR_SHIFTX, 1e308}}), false,
         1.5e308},
        {"X down to a finite value", map({{ATTR_SHIFTX, -1e308}}), true, 0.5e308},
        {"the NaN Y stays NaN", map({{ATTR_SHIFTY, 1}}), true, 0.5e308},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file.Access().UpdateKeepsFinite(id, 1, c.map), c.finite);
        EXPECT_EQ(file.Access().UpdateDataBlock(id, 1, c.map), c.finite);
        EXPECT_EQ(file.PositionAt(id, 1).x, c.x);
        EXPECT_TRUE(std::isnan(file.PositionAt(id, 1).y));
    }
    // Nothing to ask about where there is no block.
    EXPECT_TRUE(file.Access().UpdateKeepsFinite(id, 2, map({{ATTR_SHIFTX, 1e308}})));
}

// The undo's write: the whole block as it was, bit for bit, whatever it holds now.
TEST(FileAccessEdit, RestoreWritesTheWholeBlockAsItWas) {
    SurveyFile file;
    CDataId id = AddRichItem(file);
    DAX::FileAccess& fa = file.Access();
    auto read = [&] {
        CDataBlock block;
        fa.ForEachBlock(id, [&](const CDataBlock& b) {
            block = b;
            return true;
        });
        return block;
    };
    auto same = [](const CDataBlock& a, const CDataBlock& b) {
        return a.GetStatus() == b.GetStatus() && a.GetValues().size() == b.GetValues().size() &&
               std::memcmp(a.GetValues().data(), b.GetValues().data(),
                           a.GetValues().size() * sizeof(double)) == 0;
    };
    CDataBlock image = read();
    image.SetStatus(0x841);
    image.SetDataAsDouble(0, 4, 1e20);       // beams[0]
    image.SetDataAsDouble(1, -0.0);          // Y: the sign of zero is kept
    image.SetDataAsDouble(3, std::nan("7")); // depth: a NaN with a payload
    CAttributeMap shift;
    shift.AppendNew(ATTR_SHIFTX, CTavDouble(0.1));
    shift.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1));
    ASSERT_TRUE(fa.UpdateDataBlock(id, 5.0, shift));

    fa.ClearEditIdSet();
    ASSERT_TRUE(fa.RestoreDataBlock(id, image));
    EXPECT_TRUE(same(read(), image));
    EXPECT_EQ(fa.GetDeletedCount(id), 0u);
    std::vector<CDataId> edited;
    fa.GetEditIds(edited);
    EXPECT_EQ(edited, std::vector<CDataId>{id});
    ASSERT_TRUE(fa.RestoreDataBlock(id, image)) << "as it is already";
    EXPECT_TRUE(same(read(), image));

    // Refused, writing nothing: no block at the time, no such item, values of another layout,
    // a host that cannot write the block.
    CDataBlock elsewhere = image;
    elsewhere.m_time = 6.0;
    EXPECT_FALSE(fa.RestoreDataBlock(id, elsewhere));
    EXPECT_FALSE(fa.RestoreDataBlock(CDataId::Device(99), image));
    CDataBlock other(id, ItemSchema::Position(), 5.0);
    EXPECT_FALSE(fa.RestoreDataBlock(id, other));
    CDataBlock original = read();
    original.SetStatus(0);
    fa.SetUpdateRefusal([](const CDataId&, double) { return true; });
    EXPECT_FALSE(fa.RestoreDataBlock(id, original));
    fa.SetUpdateRefusal(nullptr);
    EXPECT_TRUE(same(read(), image));
}

TEST(FileAccessEdit, AddReplacesTheBlockAtTheSameTime) {
    SurveyFile file;
    CDataId id = file.AddPositions(1, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    file.AddBlock(id, 2, 9, 9, true);
    EXPECT_EQ(file.Times(id), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(file.PositionAt(id, 2), Point(9, 9, 2));
    EXPECT_TRUE(file.StatusAt(id, 2) & CDataBlock::STATUS_DELETED);
    EXPECT_EQ(file.Access().GetDeletedCount(id), 1u);
}

TEST(FileAccessEdit, AddRejectsBlocksThatDoNotFit) {
    SurveyFile file;
    CDataId id = file.AddPositions(1, {{1, 0, 0}});
    CDataBlock empty; // no item, no schema
    EXPECT_FALSE(file.Access().AddDataBlock(empty));
    CDataBlock wrongSchema(id, ItemSchema::Value("depth"), 2);
    EXPECT_FALSE(file.Access().AddDataBlock(wrongSchema));
    CDataBlock nanTime(id, ItemSchema::Position(), std::nan(""));
    EXPECT_FALSE(file.Access().AddDataBlock(nanTime));
    EXPECT_EQ(file.Access().GetBlockCount(id), 1u);
}

TEST(FileAccessEdit, StatusIsWrittenAtThePosition) {
    SurveyFile file;
    CDataId id = file.AddPositions(1, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    DAX::FileAccess& fa = file.Access();
    EXPECT_FALSE(fa.UpdateDataStatus(id, 0x800)) << "no position yet";
    double t = 2;
    ASSERT_TRUE(fa.GetDataTime(id, DAX::SEARCH_AT_OR_AFTER, t, true));
    file.AddBlock(id, 1.5, 0, 0); // moves the blocks after it inside their chunk
    EXPECT_TRUE(fa.UpdateDataStatus(id, 0x880));
    EXPECT_EQ(file.StatusAt(id, 2), 0x880);
    EXPECT_EQ(fa.GetDeletedCount(id), 1u);
}

TEST(FileAccessEdit, EditIdsKeepFirstChangeOrderAndClear) {
    SurveyFile file;
    CDataId a = file.AddPositions(1, {{1, 0, 0}});
    CDataId b = file.AddValues(2, {{1, 5}});
    DAX::FileAccess& fa = file.Access();
    fa.ClearEditIdSet();
    CAttributeMap map;
    map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1));
    fa.UpdateDataBlock(b, 1, map);
    fa.UpdateDataBlock(a, 1, map);
    fa.UpdateDataBlock(b, 1, map);
    std::vector<CDataId> ids;
    fa.GetEditIds(ids);
    EXPECT_EQ(ids, (std::vector<CDataId>{b, a}));
    fa.ClearEditIdSet();
    ids.clear();
    fa.GetEditIds(ids);
    EXPECT_TRUE(ids.empty());
}

// Many items (more than the few an edit changes mostly), changed in a mixed order with
// repeats: each once, in the order first changed, into a vector and into a record's list alike.
TEST(FileAccessEdit, EditIdsOfManyItemsKeepFirstChangeOrder) {
    SurveyFile file;
    std::vector<CDataId> items;
    for (int n = 1; n <= 20; ++n)
        items.push_back(file.AddValues(n, {{1, 5}}));
    DAX::FileAccess& fa = file.Access();
    CAttributeMap map;
    map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1));
    const int order[] = {7, 3, 7, 19, 0, 3, 11, 12, 13, 14, 15, 16, 2, 19, 5, 0, 8, 1, 8, 9, 7};
    std::vector<CDataId> expected;
    for (int round = 0; round < 2; ++round) {
        fa.ClearEditIdSet();
        expected.clear();
        for (int n : order) {
            ASSERT_TRUE(fa.UpdateDataBlock(items[static_cast<std::size_t>(n)], 1, map));
            if (std::find(expected.begin(), expected.end(), items[static_cast<std::size_t>(n)]) ==
                expected.end())
                expected.push_back(items[static_cast<std::size_t>(n)]);
        }
        std::vector<CDataId> ids;
        fa.GetEditIds(ids);
        EXPECT_EQ(ids, expected) << "round " << round;
        CDataIdList list;
        fa.GetEditIds(list);
        EXPECT_EQ(list, expected) << "round " << round;
    }
    EXPECT_EQ(expected.size(), 15u);
}

TEST(FileAccessEdit, DataSourceBlocksNameTheirComputation) {
    SurveyFile file;
    CDataId comp = file.AddPositions(3, {{1, 0, 0}}, CDataId::Kind::Computation);
    CDataId source = file.AddPositions(4, {}, CDataId::Kind::DataSource);
    CDataBlock block(comp, ItemSchema::Position(), 1);
    ASSERT_TRUE(file.Access().AddSourceBlock(source, block));
    CDataBlock read;
    unsigned short s = 0;
    ASSERT_TRUE(file.Access().GetDataBlock(source, DAX::SEARCH_FIRST, read, s, false));
    EXPECT_EQ(read.GetDataId(), comp);
}

TEST(FileManager, OpenCountsAndCloses) {
    DAX::FileManager& fm = DAX::FileManager::GetFileManager();
    EXPECT_EQ(fm.OpenFile("mem:no such file", true, nullptr, true), nullptr);
    EXPECT_NE(std::string(fm.GetLastError()).find("no such file"), std::string::npos);
    {
        SurveyFile file;
        const CString name = file.Name().c_str();
        EXPECT_EQ(fm.CreateFile(name), nullptr) << "the name is in use";
        DAX::FileAccess* again = fm.OpenFile(name, true, nullptr, true);
        EXPECT_EQ(again, &file.Access());
        EXPECT_EQ(fm.GetOpenCount(name), 2);
        EXPECT_TRUE(fm.CloseFile(again));
        EXPECT_EQ(again, nullptr);
        EXPECT_EQ(fm.GetOpenCount(name), 1);
        EXPECT_FALSE(fm.CloseFile(again)) << "a null pointer is no open file";
    }
}

} // namespace

// Removing blocks, across chunks and runs of deleted blocks: the walk and the searches see the
// rest, and a file on disk keeps the removal.
TEST(FileAccessEdit, RemoveTakesTheBlockOutOfTheItem) {
    tavtest::TempFolder folder;
    const std::string path = folder / "remove.survey";
    std::vector<double> expected;
    {
        DAX::FileAccess* fa = DAX::FileManager::GetFileManager().CreateFile(path.c_str());
        ASSERT_NE(fa, nullptr);
        const CDataId item = CDataId::Computation(1);
        ASSERT_TRUE(fa->DefineItem(item, "p", ItemSchema::Position()));
        // 700 blocks: more than two chunks; every seventh deleted.
        std::vector<double> times, values;
        std::vector<std::uint16_t> statuses;
        for (int i = 0; i < 700; ++i) {
            times.push_back(i);
            values.insert(values.end(), {double(i), -double(i)});
            statuses.push_back(i % 7 == 0 ? CDataBlock::STATUS_DELETED : 0);
        }
        ASSERT_TRUE(
            fa->AddDataBlocks(item, times.size(), times.data(), statuses.data(), values.data()));
        // A whole chunk's worth and single ones, deleted and kept, the first and the last.
        for (int i = 0; i < 700; ++i) {
            const bool gone = (i >= 200 && i < 480) || i == 0 || i == 699 || i == 7 || i == 501;
            if (gone)
                ASSERT_TRUE(fa->RemoveDataBlock(item, i)) << i;
            else
                expected.push_back(i);
        }
        EXPECT_FALSE(fa->RemoveDataBlock(item, 300.0));
        EXPECT_FALSE(fa->RemoveDataBlock(item, 10.5));
        EXPECT_EQ(fa->GetBlockCount(item), expected.size());
        std::size_t deleted = 0;
        for (double t : expected)
            deleted += static_cast<int>(t) % 7 == 0;
        EXPECT_EQ(fa->GetDeletedCount(item), deleted);
        double t = 199.5;
        fa->SetIncludeDeleted(item, false);
        ASSERT_TRUE(fa->GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, t, false));
        EXPECT_EQ(t, 480.0); // the first block after the removed run
        t = 480.0;
        ASSERT_TRUE(fa->GetDataTime(item, DAX::SEARCH_BEFORE, t, false));
        EXPECT_EQ(t, 199.0);
        fa->SetIncludeDeleted(item, true);
        t = 502.0;
        ASSERT_TRUE(fa->GetDataTime(item, DAX::SEARCH_BEFORE, t, false));
        EXPECT_EQ(t, 500.0);
        ASSERT_TRUE(DAX::FileManager::GetFileManager().CloseFile(fa));
    }
    DAX::FileAccess* fa =
        DAX::FileManager::GetFileManager().OpenFile(path.c_str(), true, nullptr, true);
    ASSERT_NE(fa, nullptr);
    std::vector<double> times;
    fa->ForEachBlock(CDataId::Computation(1), [&](const CDataBlock& b) {
        times.push_back(b.m_time);
        return true;
    });
    EXPECT_EQ(times, expected);
    DAX::FileManager::GetFileManager().CloseFile(fa);
}

namespace {

std::vector<double> SlotsAt(SurveyFile& file, const CDataId& id, double time) {
    std::vector<double> slots;
    file.Access().ForEachBlock(id, [&](const CDataBlock& b) {
        if (b.m_time == time)
            slots = b.GetValues();
        return true;
    });
    return slots;
}

} // namespace

// An edit applies one map to many blocks and changes it between them: its values in place
// (SetAttribValue, or through a record's value as the step batches write their shifts), records
// added, a record that changes kind, the map assigned anew, another map in between, maps made
// one after the other in the same place. Each update follows what the map holds at that moment:
// the expected slots are kept here, step by step, from the names' meanings.
TEST(FileAccessEdit, AMapUsedAgainFollowsEveryChangeOfItsContent) {
    SurveyFile file;
    CDataId id = AddRichItem(file);
    std::vector<double> expected = kStart; // X, Y, Z, depth, beams[0..2]
    auto update = [&](const CAttributeMap& map, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(file.Access().UpdateKeepsFinite(id, 5.0, map));
        EXPECT_TRUE(file.Access().UpdateDataBlock(id, 5.0, map));
        EXPECT_EQ(SlotsAt(file, id, 5.0), expected);
    };

    CAttributeMap map;
    map.AppendNew(ATTR_VALUESHIFT, CTavDouble(1));
    expected[3] += 1;
    update(map, "a value shift of the value element");
    map.SetAttribValue(ATTR_VALUESHIFT, 2.5, false, 0);
    expected[3] += 2.5;
    update(map, "its value set");
    const_cast<CTavType*>(map.GetRecord(0).GetValue())->SetFromDouble(-4);
    expected[3] -= 4;
    update(map, "its value written in place");
    map.AppendNew(ATTR_ELTINDEX, CTavDouble(4));
    map.AppendNew(ATTR_ARRAYINDEX, CTavInt(2));
    expected[6] -= 4;
    update(map, "an element and an entry added");
    map.SetAttribValue(ATTR_ARRAYINDEX, 1, false, 0);
    expected[5] -= 4;
    update(map, "the entry set");
    map.AppendNew(ATTR_VALUESHIFT, CTavDouble(100));
    expected[5] -= 4;
    update(map, "a second record of the name: the first counts");

    CAttributeMap other;
    other.AppendNew(ATTR_SHIFTY, CTavDouble(7));
    expected[1] += 7;
    update(other, "another map in between");
    map.SetAttribValue(ATTR_ELTINDEX, 1, false, 0);
    map.SetAttribValue(ATTR_ARRAYINDEX, 65535, false, 0);
    expected[1] -= 4;
    update(map, "the first map again, its element and entry set");

    CAttributeMap counts;
    counts.AppendNew(ATTR_VALUESHIFT, CTavInt(3));
    expected[3] += 3;
    update(counts, "a whole-number shift");
    counts.SetAttribValue(ATTR_VALUESHIFT, 0.25, false, 0); // the record becomes a double
    expected[3] += 0.25;
    update(counts, "the record holding a fraction");

    map = other;
    expected[1] += 7;
    update(map, "the first map assigned the other");
    map.AppendNew(ATTR_SHIFTX, CTavDouble(-1));
    expected[0] -= 1;
    expected[1] += 7;
    update(map, "a name added after the assignment");

    for (int i = 0; i < 6; ++i) {
        CAttributeMap fresh; // made in the same place every time, with another layout
        if (i % 2 == 0) {
            fresh.AppendNew(ATTR_SHIFTZ, CTavDouble(i));
            expected[2] += i;
        } else {
            fresh.AppendNew(ATTR_SETDELETEFLAG, CTavInt(0));
            fresh.AppendNew(ATTR_VALUESHIFT, CTavDouble(i));
            expected[3] += i;
        }
        update(fresh, "a map made anew");
    }

    // The copy of a map finds the names of its own records.
    CAttributeMap copy(counts);
    copy.SetAttribValue(ATTR_VALUESHIFT, -0.25, false, 0);
    expected[3] -= 0.25;
    update(copy, "a copy, changed");
    expected[3] += 0.25;
    update(counts, "the original, unchanged");
}

// UpdateKeepsFinite of many blocks in any order, also after blocks were added between them:
// each answer is the sum's own, false only where a finite value would become infinite.
TEST(FileAccessEdit, UpdateKeepsFiniteAnswersForEveryBlockInAnyOrder) {
    SurveyFile file;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<tavtest::ValueRow> rows;
    auto value = [&](int i) { return i % 7 == 0 ? 1.7e308 : i % 11 == 0 ? nan : double(i); };
    for (int i = 0; i < 400; ++i)
        rows.push_back({double(i), value(i), i % 5 == 0});
    CDataId id = file.AddValues(1, rows);
    CAttributeMap map;
    map.AppendNew(ATTR_VALUESHIFT, CTavDouble(1e308));
    auto expected = [&](double v) { return !std::isfinite(v) || std::isfinite(v + 1e308); };

    std::vector<int> order;
    for (int i = 0; i < 400; ++i)
        order.push_back(i);
    std::vector<std::vector<int>> orders = {order, {order.rbegin(), order.rend()}};
    std::mt19937 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    orders.push_back(order);
    for (std::size_t o = 0; o < orders.size(); ++o) {
        SCOPED_TRACE("order " + std::to_string(o));
        for (int i : orders[o])
            ASSERT_EQ(file.Access().UpdateKeepsFinite(id, i, map), expected(value(i))) << i;
        EXPECT_TRUE(file.Access().UpdateKeepsFinite(id, 10.5, map)) << "no block there";
        // Blocks added between the ones asked about, as a fill adds them.
        for (int k = 0; k < 300; ++k)
            file.AddBlock(id, 200.0 + (o * 300 + k + 1) / 1000.0, 1.7e308);
    }
    for (int k = 1; k <= 900; ++k)
        EXPECT_FALSE(file.Access().UpdateKeepsFinite(id, 200.0 + k / 1000.0, map)) << k;
    for (int i = 0; i < 400; ++i)
        EXPECT_EQ(file.Access().UpdateKeepsFinite(id, i, map), expected(value(i))) << i;
}

// Room made in the journal, less or more than the edit then changes, or for an item the edit
// does not change, leaves what the journal records as it is: each block as it was before its
// first change, once, in the order first changed.
TEST(FileAccessEdit, RoomMadeInTheJournalChangesNothingItRecords) {
    const std::size_t rooms[] = {0, 2, 5, 1000};
    for (std::size_t room : rooms) {
        SCOPED_TRACE("room for " + std::to_string(room));
        SurveyFile file;
        CDataId id = file.AddValues(1, {{0, 10}, {1, 11}, {2, 12, true}, {3, 13}, {4, 14}});
        CDataId other = file.AddValues(2, {{0, 20}});
        DAX::FileAccess& fa = file.Access();
        fa.StartJournal();
        fa.ReserveJournal(other, room);
        fa.ReserveJournal(id, room);
        fa.ReserveJournal(CDataId::Device(9), room);
        CAttributeMap shift;
        shift.AppendNew(ATTR_VALUESHIFT, CTavDouble(0.5));
        for (double t : {3.0, 1.0, 3.0, 4.0, 2.0, 0.0})
            ASSERT_TRUE(fa.UpdateDataBlock(id, t, shift));
        DAX::BlockImageList journal;
        fa.TakeJournal(journal);
        const double order[] = {3, 1, 4, 2, 0};
        ASSERT_EQ(journal.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(journal[i].item, id);
            EXPECT_EQ(journal[i].time, order[i]);
            EXPECT_TRUE(journal[i].present);
            EXPECT_FALSE(journal[i].added);
            EXPECT_EQ(journal[i].status, order[i] == 2 ? CDataBlock::STATUS_DELETED : 0);
            ASSERT_EQ(journal[i].count, 1u);
            EXPECT_EQ(journal.Values(i)[0], 10 + order[i]);
        }
        EXPECT_EQ(file.ValueAt(id, 3), 14.0);
    }
}
