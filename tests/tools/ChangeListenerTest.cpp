// The change listener keeps of the records it hears the window of those that name an item,
// their count and the first and the last, whatever the number of records.
#include "toolkit/edit/ChangeListener.h"
#include "host/NFData.h"
#include "host/ProcessingSubKeys.h"
#include "host/SubscriptionManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

NFData::DataUpdate Record(double start, double end, bool namesAnItem) {
    NFData::DataUpdate r;
    r.startTime = start;
    r.endTime = end;
    r.fileName = CString("/a/folder/deep/enough/to/be/a/long/path/survey.survey");
    if (namesAnItem)
        r.dataIds.push_back(CDataId::Computation(1));
    return r;
}

void Send(const std::vector<NFData::DataUpdate>& records) {
    NFData data;
    for (const NFData::DataUpdate& r : records)
        data.Add(r);
    SubscriptionManager::Instance().NotifySend(
        NOTIFY_DATARANGE_CODE, ProcessingSubKeys::DATARANGE_CHANGED, &data, nullptr);
}

TEST(ChangeListener, KeepsTheWindowTheCountAndTheEndRecordsOfWhatItHears) {
    tavproc::ChangeListener listener;
    EXPECT_FALSE(listener.ChangedAnything());
    EXPECT_EQ(listener.Describe(), "changed nothing");
    EXPECT_EQ(listener.RecordCount(), 0u);

    // Records without items (a run that changed nothing) widen nothing.
    Send({Record(1.0e9 + 50, 1.0e9 + 60, true), Record(1.0e9 - 500, 1.0e9 + 900, false)});
    Send({});
    std::vector<NFData::DataUpdate> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back(Record(1.0e9 + 40 + i % 7, 1.0e9 + 65 + i % 5, true));
    Send(many);
    Send({Record(1.0e9 + 10, 1.0e9 + 20, false)});

    EXPECT_EQ(listener.Notifications(), 4u);
    EXPECT_EQ(listener.RecordCount(), 1003u);
    EXPECT_EQ(listener.FirstRecord().startTime, 1.0e9 + 50);
    EXPECT_EQ(listener.LastRecord().startTime, 1.0e9 + 10);
    EXPECT_TRUE(listener.LastRecord().dataIds.empty());
    EXPECT_TRUE(listener.ChangedAnything());
    // From the earliest start (40 s) to the latest end (65 + 4 s) of the records with items.
    EXPECT_EQ(listener.Describe(),
              "changed 2001-09-09T01:47:20.000Z to 2001-09-09T01:47:49.000Z (29 s)");

    listener.Clear();
    EXPECT_EQ(listener.RecordCount(), 0u);
    EXPECT_EQ(listener.Notifications(), 0u);
    EXPECT_EQ(listener.Describe(), "changed nothing");
}

} // namespace
