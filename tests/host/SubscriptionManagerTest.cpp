// A subscriber that goes while subscribed takes its subscriptions with it: no later
// notification reaches its memory (under AddressSanitizer a use of the freed subscriber fails
// the test), and the other subscribers still get theirs.
#include "host/SubscriptionManager.h"
#include "host/NFData.h"
#include "host/ProcessingSubKeys.h"
#include "host/Subscriber.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Counter : public Subscriber {
public:
    void OnNotification(int, const CString&, const NotificationInfo*) override { ++count; }
    int count = 0;
};

// Deletes another subscriber from inside its own callback.
class Remover : public Subscriber {
public:
    explicit Remover(std::unique_ptr<Counter>& victim) : m_victim(victim) {}
    void OnNotification(int, const CString&, const NotificationInfo*) override { m_victim.reset(); }

private:
    std::unique_ptr<Counter>& m_victim;
};

void Send() {
    NFData data;
    SubscriptionManager::Instance().NotifySend(
        NOTIFY_DATARANGE_CODE, ProcessingSubKeys::DATARANGE_CHANGED, &data, nullptr);
}

void Subscribe(Subscriber* subscriber, const CString& key) {
    SubscriptionManager::Instance().Subscribe(NOTIFY_DATARANGE_CODE, key, subscriber);
}

TEST(SubscriptionManager, ASubscriberDestroyedWhileSubscribedIsNotCalledAgain) {
    Counter survivor;
    Subscribe(&survivor, ProcessingSubKeys::DATARANGE_CHANGED);
    auto gone = std::make_unique<Counter>();
    Subscribe(gone.get(), ProcessingSubKeys::DATARANGE_CHANGED);
    Subscribe(gone.get(), "another key");
    Send();
    EXPECT_EQ(gone->count, 1);
    gone.reset();
    Send();
    EXPECT_EQ(survivor.count, 2);
    SubscriptionManager::Instance().Unsubscribe(&survivor);
}

TEST(SubscriptionManager, ASubscriberDestroyedDuringADeliveryIsNotCalledInIt) {
    auto victim = std::make_unique<Counter>();
    Remover remover(victim);
    Counter last;
    Subscribe(&remover, ProcessingSubKeys::DATARANGE_CHANGED);
    Subscribe(victim.get(), ProcessingSubKeys::DATARANGE_CHANGED);
    Subscribe(&last, ProcessingSubKeys::DATARANGE_CHANGED);
    Send();
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(last.count, 1);
    Send();
    EXPECT_EQ(last.count, 2);
    SubscriptionManager::Instance().Unsubscribe(&remover);
    SubscriptionManager::Instance().Unsubscribe(&last);
}

} // namespace
