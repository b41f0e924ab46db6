#include "host/CTavDouble.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <typeinfo>

std::unique_ptr<CTavType> CTavDouble::Clone() const {
    return std::make_unique<CTavDouble>(*this);
}

CTavType* CTavDouble::CloneInto(void* place, std::size_t size) const {
    if (size < sizeof(CTavDouble) || alignof(CTavDouble) > alignof(double))
        return nullptr;
    return new (place) CTavDouble(*this);
}

int CTavDouble::AsInt() const {
    // Out-of-range and NaN values would be undefined in a plain cast; clamp them instead.
    if (std::isnan(m_value))
        return 0;
    if (m_value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (m_value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(m_value);
}

bool CTavDouble::SameValue(const CTavType& other) const {
    // Bit for bit: NaN payloads and the sign of zero count.
    if (typeid(other) != typeid(*this))
        return false;
    const auto* same = static_cast<const CTavDouble*>(&other);
    return std::memcmp(&same->m_value, &m_value, sizeof m_value) == 0;
}
