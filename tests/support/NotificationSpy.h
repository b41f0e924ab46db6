#pragma once

#include "host/NFData.h"
#include "host/ProcessingSubKeys.h"
#include "host/Subscriber.h"

#include <vector>

namespace tavtest {

// Subscribes to the data-range-changed notification for its lifetime and keeps a copy of every
// payload it receives.
class NotificationSpy : public Subscriber {
public:
    struct Received {
        int code;
        CString key;
        int operation;
        std::vector<NFData::DataUpdate> updates;
    };

    NotificationSpy();
    ~NotificationSpy() override;

    void OnNotification(int code, const CString& key, const NotificationInfo* info) override;

    const std::vector<Received>& All() const { return m_received; }
    std::size_t Count() const { return m_received.size(); }
    const Received& Last() const { return m_received.back(); }
    void Reset() { m_received.clear(); }

private:
    std::vector<Received> m_received;
};

} // namespace tavtest
