#pragma once

#include "host/CTavType.h"

class TAVHOST_API CTavDouble : public CTavType {
public:
    explicit CTavDouble(double value = 0.0) : m_value(value) {}
    std::unique_ptr<CTavType> Clone() const override;
    CTavType* CloneInto(void* place, std::size_t size) const override;
    double AsDouble() const override { return m_value; }
    int AsInt() const override;
    bool SameValue(const CTavType& other) const override;
    void SetFromDouble(double value) override { m_value = value; }

private:
    double m_value;
};
