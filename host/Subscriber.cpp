#include "host/Subscriber.h"

Subscriber::~Subscriber() = default;
