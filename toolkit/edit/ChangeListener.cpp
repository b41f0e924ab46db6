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
    if (!data)
        return;
    for (const NFData::DataUpdate& update : data->GetUpdates())
        m_records.push_back(update);
}

void ChangeListener::Clear() {
    m_notifications = 0;
    m_records.clear();
}

bool ChangeListener::ChangedAnything() const {
    for (const NFData::DataUpdate& r : m_records)
        if (!r.dataIds.empty())
            return true;
    return false;
}

namespace {

// The window of the records that name an item; false when none does.
bool Window(const std::vector<NFData::DataUpdate>& records, double& start, double& end) {
    bool any = false;
    for (const NFData::DataUpdate& r : records) {
        if (r.dataIds.empty())
            continue;
        start = any ? std::min(start, r.startTime) : r.startTime;
        end = any ? std::max(end, r.endTime) : r.endTime;
        any = true;
    }
    return any;
}

} // namespace

std::string ChangeListener::Describe(const ChangeCount::Result& count,
                                     const std::string& item) const {
    double start = 0.0, end = 0.0;
    if (!Window(m_records, start, end))
        return "changed nothing";
    std::string text = "changed " + ChangeCount::Describe(count, item);
    const std::string window =
        "window " + TimeText::FormatIso(start) + " to " + TimeText::FormatIso(end);
    if (count.changed > 1 && text.back() == ')') {
        text.back() = ';';
        return text + " " + window + ")";
    }
    return text + " (" + window + ")";
}

std::string ChangeListener::Describe() const {
    bool any = false;
    double start = 0.0, end = 0.0;
    for (const NFData::DataUpdate& r : m_records) {
        if (r.dataIds.empty())
            continue;
        start = any ? std::min(start, r.startTime) : r.startTime;
        end = any ? std::max(end, r.endTime) : r.endTime;
        any = true;
    }
    if (!any)
        return "changed nothing";
    return "changed " + TimeText::FormatIso(start) + " to " + TimeText::FormatIso(end) + " (" +
           TimeText::FormatDuration(end - start) + ")";
}

} // namespace tavproc
