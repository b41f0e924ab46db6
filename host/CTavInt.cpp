#include "host/CTavInt.h"

#include "host/CTavDouble.h"

#include <new>
#include <typeinfo>

std::unique_ptr<CTavType> CTavInt::Clone() const {
    return std::make_unique<CTavInt>(*this);
}

CTavType* CTavInt::CloneInto(void* place, std::size_t size) const {
    if (size < sizeof(CTavInt) || alignof(CTavInt) > alignof(double))
        return nullptr;
    return new (place) CTavInt(*this);
}

void CTavInt::SetFromDouble(double value) {
    m_value = CTavDouble(value).AsInt();
}

bool CTavInt::SameValue(const CTavType& other) const {
    if (typeid(other) != typeid(*this))
        return false;
    const auto* same = static_cast<const CTavInt*>(&other);
    return same->m_value == m_value;
}
