#include "host/CTavInt.h"

#include "host/CTavDouble.h"

std::unique_ptr<CTavType> CTavInt::Clone() const {
    return std::make_unique<CTavInt>(*this);
}

void CTavInt::SetFromDouble(double value) {
    m_value = CTavDouble(value).AsInt();
}
