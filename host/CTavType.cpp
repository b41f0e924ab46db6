#include "host/CTavType.h"

CTavType::~CTavType() = default;

CTavType* CTavType::CloneInto(void*, std::size_t) const {
    return nullptr;
}

bool CTavType::SameValue(const CTavType&) const {
    return false;
}
