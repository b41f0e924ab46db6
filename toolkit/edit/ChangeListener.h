#pragma once

#include "host/NFData.h"
#include "host/Subscriber.h"
#include "toolkit/edit/ChangeCount.h"

#include <string>
#include <vector>

namespace tavproc {

// Listens to the data-range-changed notifications while it lives and keeps of their change
// records what the tool shows: the time window the records that name an item span, their
// count, and the first and the last record, so that what it holds does not grow with the edit;
// whole, only the records that name one of the items it is told to keep records of.
class ChangeListener : public Subscriber {
public:
    ChangeListener();
    ChangeListener(const ChangeListener&) = delete;
    ChangeListener& operator=(const ChangeListener&) = delete;
    ~ChangeListener() override;

    void OnNotification(int code, const CString& key, const NotificationInfo* info) override;

    // Forgets what was received.
    void Clear();
    std::size_t Notifications() const { return m_notifications; }
    // The change records received, and the first and the last of them (empty records when
    // none came).
    std::size_t RecordCount() const { return m_recordCount; }
    const NFData::DataUpdate& FirstRecord() const { return m_first; }
    const NFData::DataUpdate& LastRecord() const { return m_last; }
    // From now on the records that name one of `items` are kept whole (Records); none when
    // empty, as at first.
    void KeepRecordsNaming(std::vector<CDataId> items);
    const std::vector<NFData::DataUpdate>& Records() const { return m_kept; }
    // True when a record names an item: the edits reported changed something.
    bool ChangedAnything() const { return m_changed; }
    // The time window of the records that name an item (the span a view redraws); false when
    // no record names one.
    bool Window(double& start, double& end) const {
        start = m_start;
        end = m_end;
        return m_changed;
    }
    // "changed 12:30:01Z to 12:31:10Z (1 min 09 s)" over all records, or "changed nothing".
    std::string Describe() const;
    // What changed, and the window of the records for redraws: "changed 5 blocks of 'position',
    // A to B (4 s; window A' to B')", "changed 1 block of 'depth' at A (window A' to B')", or
    // "changed nothing" when no record names an item.
    std::string Describe(const ChangeCount::Result& count, const std::string& item) const;

private:
    std::size_t m_notifications = 0;
    std::size_t m_recordCount = 0;
    NFData::DataUpdate m_first;
    NFData::DataUpdate m_last;
    // The window of the records that name an item, once one has come.
    bool m_changed = false;
    double m_start = 0.0;
    double m_end = 0.0;
    std::vector<CDataId> m_keptItems;
    std::vector<NFData::DataUpdate> m_kept;
};

} // namespace tavproc
