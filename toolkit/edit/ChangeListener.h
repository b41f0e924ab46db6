#pragma once

#include "host/NFData.h"
#include "host/Subscriber.h"
#include "toolkit/edit/ChangeCount.h"

#include <string>
#include <vector>

namespace tavproc {

// Listens to the data-range-changed notifications while it lives and keeps their change
// records, so that the tool can show the time window every edit changed, as a host would.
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
    const std::vector<NFData::DataUpdate>& Records() const { return m_records; }
    // True when a record names an item: the edits reported changed something.
    bool ChangedAnything() const;
    // "changed 12:30:01Z to 12:31:10Z (1 min 09 s)" over all records, or "changed nothing".
    std::string Describe() const;
    // What changed, and the window of the records for redraws: "changed 5 blocks of 'position',
    // A to B (4 s; window A' to B')", "changed 1 block of 'depth' at A (window A' to B')", or
    // "changed nothing" when no record names an item.
    std::string Describe(const ChangeCount::Result& count, const std::string& item) const;

private:
    std::size_t m_notifications = 0;
    std::vector<NFData::DataUpdate> m_records;
};

} // namespace tavproc
