#include "host/SubscriptionManager.h"

#include <algorithm>

namespace {
// The one manager while it exists: made by the first Instance(), gone with the static objects.
SubscriptionManager* g_instance = nullptr;
} // namespace

SubscriptionManager::SubscriptionManager() {
    g_instance = this;
}

SubscriptionManager::~SubscriptionManager() {
    g_instance = nullptr;
}

SubscriptionManager& SubscriptionManager::Instance() {
    static SubscriptionManager manager;
    return manager;
}

void SubscriptionManager::Forget(Subscriber* subscriber) {
    if (g_instance)
        g_instance->Unsubscribe(subscriber);
}

void SubscriptionManager::Subscribe(int code, const CString& key, Subscriber* subscriber) {
    if (!subscriber)
        return;
    for (const Entry& e : m_entries)
        if (e.code == code && e.key == key && e.subscriber == subscriber)
            return;
    m_entries.push_back(Entry{code, key, subscriber});
}

void SubscriptionManager::Unsubscribe(int code, const CString& key, Subscriber* subscriber) {
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& e) {
                                       return e.code == code && e.key == key &&
                                              e.subscriber == subscriber;
                                   }),
                    m_entries.end());
}

void SubscriptionManager::Unsubscribe(Subscriber* subscriber) {
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& e) { return e.subscriber == subscriber; }),
                    m_entries.end());
}

int SubscriptionManager::AddSendHook(SendHook hook) {
    m_hooks.emplace_back(m_nextHook, std::move(hook));
    return m_nextHook++;
}

void SubscriptionManager::RemoveSendHook(int handle) {
    m_hooks.erase(
        std::remove_if(m_hooks.begin(), m_hooks.end(),
                       [&](const std::pair<int, SendHook>& h) { return h.first == handle; }),
        m_hooks.end());
}

bool SubscriptionManager::NotifySend(int code, const CString& key, const NotificationInfo* info,
                                     Subscriber* sender) {
    return Deliver(code, key, info, sender);
}

bool SubscriptionManager::Notify(int code, const CString& key, const NotificationInfo* info,
                                 Subscriber* sender) {
    return Deliver(code, key, info, sender);
}

bool SubscriptionManager::Deliver(int code, const CString& key, const NotificationInfo* info,
                                  Subscriber* sender) {
    if (m_hook)
        m_hook(code, key, info);
    for (const auto& hook : std::vector<std::pair<int, SendHook>>(m_hooks))
        hook.second(code, key, info);
    // Work on a snapshot: callbacks may subscribe or unsubscribe. A subscriber removed during
    // delivery is not called afterwards.
    std::vector<Entry> snapshot = m_entries;
    for (const Entry& e : snapshot) {
        if (e.code != code || e.key != key || e.subscriber == sender)
            continue;
        bool stillSubscribed = std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& x) {
            return x.code == e.code && x.key == e.key && x.subscriber == e.subscriber;
        });
        if (stillSubscribed)
            e.subscriber->OnNotification(code, key, info);
    }
    return true;
}
