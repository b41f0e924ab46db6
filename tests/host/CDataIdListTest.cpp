// The item list of a change record: read, copied, moved and compared as the vector of the same
// ids, whether it holds one id (in place) or more (on the heap).
#include "host/CDataIdList.h"
#include "host/NFData.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

std::vector<CDataId> Ids(int count) {
    std::vector<CDataId> ids;
    for (int n = 0; n < count; ++n)
        ids.push_back(n % 2 ? CDataId::Computation(n) : CDataId::Device(100 + n));
    return ids;
}

TEST(CDataIdList, HoldsWhatAVectorHolds) {
    for (int count : {0, 1, 2, 3, 5, 17}) {
        SCOPED_TRACE(count);
        const std::vector<CDataId> want = Ids(count);
        CDataIdList list;
        for (const CDataId& id : want)
            list.push_back(id);
        ASSERT_EQ(list.size(), want.size());
        EXPECT_EQ(list.empty(), want.empty());
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(list[i], want[i]);
        EXPECT_EQ(list, want);
        EXPECT_EQ(want, list);
        EXPECT_EQ(list.ToVector(), want);
        EXPECT_EQ(CDataIdList(want), list);

        // Copies and moves keep the ids; the list moved from is empty and usable again.
        CDataIdList copy = list;
        EXPECT_EQ(copy, want);
        CDataIdList assigned;
        assigned.push_back(CDataId::Device(999));
        assigned = copy;
        EXPECT_EQ(assigned, want);
        CDataIdList moved = std::move(copy);
        EXPECT_EQ(moved, want);
        EXPECT_TRUE(copy.empty());
        copy.push_back(CDataId::Device(5));
        EXPECT_EQ(copy, std::vector<CDataId>{CDataId::Device(5)});
        CDataIdList moveAssigned = {CDataId::Device(1), CDataId::Device(2)};
        moveAssigned = std::move(moved);
        EXPECT_EQ(moveAssigned, want);

        // One id more, or one less, or another, is another list.
        std::vector<CDataId> longer = want;
        longer.push_back(CDataId::DataSource(1));
        EXPECT_NE(list, longer);
        EXPECT_NE(longer, list);
        if (count > 0) {
            std::vector<CDataId> other = want;
            other.at(0) = CDataId::DataSource(2);
            EXPECT_NE(list, CDataIdList(other));
            std::vector<CDataId> shorter(want.begin(), want.end() - 1);
            EXPECT_NE(list, shorter);
        }
        list.clear();
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(list, std::vector<CDataId>{});
    }
}

TEST(CDataIdList, AddsItsOwnIdsAndLists) {
    // An id of the list itself added while the list grows from its one place to the heap.
    CDataIdList list = {CDataId::Device(1)};
    list.push_back(list[0]);
    list.push_back(list[1]);
    EXPECT_EQ(list,
              (std::vector<CDataId>{CDataId::Device(1), CDataId::Device(1), CDataId::Device(1)}));
    list = {CDataId::Device(4), CDataId::Computation(4)};
    EXPECT_EQ(list, (std::vector<CDataId>{CDataId::Device(4), CDataId::Computation(4)}));
    const std::vector<CDataId> more = Ids(3);
    list.Append(more.data(), more.data() + more.size());
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[1], CDataId::Computation(4));
    EXPECT_EQ(list[4], more[2]);
}

// A change record copied as a notification's records are: the copy names the same items and file.
TEST(CDataIdList, ChangeRecordsCopyTheirItems) {
    NFData data;
    NFData::DataUpdate one;
    one.startTime = 1.5;
    one.endTime = 2.5;
    one.fileName = "a.survey";
    one.dataIds.push_back(CDataId::Computation(3));
    NFData::DataUpdate many = one;
    many.dataIds = {CDataId::Computation(3), CDataId::Device(3), CDataId::DataSource(3)};
    data.Add(one);
    data.Add(many);
    data.Add(std::move(many));
    NFData copy = data;
    ASSERT_EQ(copy.GetUpdates().size(), 3u);
    EXPECT_EQ(copy.GetUpdates()[0].dataIds, std::vector<CDataId>{CDataId::Computation(3)});
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(copy.GetUpdates()[i].dataIds,
                  (std::vector<CDataId>{CDataId::Computation(3), CDataId::Device(3),
                                        CDataId::DataSource(3)}));
        EXPECT_EQ(copy.GetUpdates()[i].fileName, "a.survey");
        EXPECT_EQ(copy.GetUpdates()[i].startTime, 1.5);
    }
}

} // namespace
