#pragma once

#include "host/CTavType.h"

class TAVHOST_API CTavInt : public CTavType {
public:
    explicit CTavInt(int value = 0) : m_value(value) {}
    std::unique_ptr<CTavType> Clone() const override;
    CTavType* CloneInto(void* place, std::size_t size) const override;
    double AsDouble() const override { return m_value; }
    int AsInt() const override { return m_value; }
    bool SameValue(const CTavType& other) const override;
    void SetFromDouble(double value) override;

private:
    int m_value;
};
