#include "host/Subscriber.h"

#include "host/SubscriptionManager.h"

Subscriber::~Subscriber() {
    SubscriptionManager::Forget(this);
}
