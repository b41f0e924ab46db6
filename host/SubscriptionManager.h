#pragma once

#include "host/CString.h"
#include "host/HostExport.h"
#include "host/NotificationInfo.h"
#include "host/Subscriber.h"

#include <functional>
#include <utility>
#include <vector>

// Synchronous delivery of notifications by code and key. Hosts, tests and the tool subscribe
// and unsubscribe; a subscriber may unsubscribe itself from inside its own callback.
class TAVHOST_API SubscriptionManager {
public:
    // Runs before a notification is delivered; the file manager uses it to commit the edit
    // whose change the notification announces.
    using SendHook = std::function<void(int code, const CString& key, const NotificationInfo*)>;

    static SubscriptionManager& Instance();

    void Subscribe(int code, const CString& key, Subscriber* subscriber);
    void Unsubscribe(int code, const CString& key, Subscriber* subscriber);
    // Removes every subscription of `subscriber`.
    void Unsubscribe(Subscriber* subscriber);
    // Removes every subscription of `subscriber` from the manager, if the manager is there (it
    // may be gone already when a subscriber of static storage goes at the end of the program).
    // Every subscriber's destructor calls it.
    static void Forget(Subscriber* subscriber);

    // Delivers `info` to every subscriber of code and key except `sender`. Both forms deliver
    // the same way; the payload may be changed by the caller once the call returns.
    bool NotifySend(int code, const CString& key, const NotificationInfo* info, Subscriber* sender);
    bool Notify(int code, const CString& key, const NotificationInfo* info, Subscriber* sender);

    // Installs the hook run before every delivery (one hook; null removes it).
    void SetSendHook(SendHook hook) { m_hook = std::move(hook); }
    // Adds a further hook run before every delivery, after the one of SetSendHook; every file
    // manager adds one. Returns a handle for RemoveSendHook.
    int AddSendHook(SendHook hook);
    void RemoveSendHook(int handle);

private:
    struct Entry {
        int code;
        CString key;
        Subscriber* subscriber;
    };

    SubscriptionManager();
    ~SubscriptionManager();
    bool Deliver(int code, const CString& key, const NotificationInfo* info, Subscriber* sender);

    std::vector<Entry> m_entries;
    SendHook m_hook;
    std::vector<std::pair<int, SendHook>> m_hooks;
    int m_nextHook = 1;
};
