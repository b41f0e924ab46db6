#pragma once

#include "host/HostExport.h"

#include <memory>

// Base of attribute values. A map keeps its own copy of every value appended to it.
class TAVHOST_API CTavType {
public:
    virtual ~CTavType();
    virtual std::unique_ptr<CTavType> Clone() const = 0;
    virtual double AsDouble() const = 0;
    virtual int AsInt() const = 0;
    // Replaces the value, converting as the kind does.
    virtual void SetFromDouble(double value) = 0;
};
