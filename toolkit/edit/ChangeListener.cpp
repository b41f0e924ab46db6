#include "toolkit/edit/ChangeListener.h"

#include "host/ProcessingSubKeys.h"
#include "host/SubscriptionManager.h"
#include "toolkit/common/TimeText.h"

#include <algorithm>

namespace tavproc {

ChangeListener::ChangeListener() {
    SubscriptionManager::Instance().Subscribe(NOTIFY_DATARANGE_CODE,
                                              ProcessingSubKeys::DATARANGE_CHANGED, this);
}

ChangeListener::~ChangeListener() {
    SubscriptionManager::Instance().Unsubscribe(this);
}

void ChangeListener::OnNotification(int, const CString&, const NotificationInfo* info) {
    ++m_notifications;
    const NFData* data = dynamic_cast<const NFData*>(info);
    if (!data || data->GetUpdates().empty())
        return;
    const std::vector<NFData::DataUpdate>& updates = data->GetUpdates();
    if (m_recordCount == 0)
        m_first = updates.front();
    m_last = updates.back();
    m_recordCount += updates.size();
    for (const NFData::DataUpdate& r : updates) {
        if (r.dataIds.empty())
            continue;
        if (!m_keptItems.empty() &&
            std::any_of(r.dataIds.begin(), r.dataIds.end(), [&](const CDataId& id) {
                return std::find(m_keptItems.begin(), m_keptItems.end(), id) != m_keptItems.end();
            }))
            m_kept.push_back(r);
        m_start = m_changed ? std::min(m_start, r.startTime) : r.startTime;
        m_end = m_changed ? std::max(m_end, r.endTime) : r.endTime;
        m_changed = true;
    }
}

void ChangeListener::Clear() {
    m_notifications = 0;
    m_recordCount = 0;
    m_first = NFData::DataUpdate();
    m_last = NFData::DataUpdate();
    m_changed = false;
    m_start = m_end = 0.0;
    m_kept.clear();
}

void ChangeListener::KeepRecordsNaming(std::vector<CDataId> items) {
    m_keptItems = std::move(items);
}

std::string ChangeListener::Describe(const ChangeCount::Result& count,
                                     const std::string& item) const {
    if (!m_changed)
        return "changed nothing";
    std::string text = "changed " + ChangeCount::Describe(count, item);
    const std::string window =
        "window " + TimeText::FormatIso(m_start) + " to " + TimeText::FormatIso(m_end);
    if (count.changed > 1 && text.back() == ')') {
        text.back() = ';';
        return text + " " + window + ")";
    }
    return text + " (" + window + ")";
}

std::string ChangeListener::Describe() const {
    if (!m_changed)
        return "changed nothing";
    return "changed " + TimeText::FormatIso(m_start) + " to " + TimeText::FormatIso(m_end) + " (" +
           TimeText::FormatDuration(m_end - m_start) + ")";
}

} // namespace tavproc
