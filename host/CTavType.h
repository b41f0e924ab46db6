#pragma once

#include "host/HostExport.h"

#include <cstddef>
#include <memory>

// Base of attribute values. A map keeps its own copy of every value appended to it.
class TAVHOST_API CTavType {
public:
    virtual ~CTavType();
    virtual std::unique_ptr<CTavType> Clone() const = 0;
    // Makes a copy in the `size` bytes at `place` (aligned for a double) and returns it; null
    // when the copy does not fit there. The caller destroys the copy without freeing it.
    virtual CTavType* CloneInto(void* place, std::size_t size) const;
    virtual double AsDouble() const = 0;
    virtual int AsInt() const = 0;
    // Replaces the value, converting as the kind does.
    virtual void SetFromDouble(double value) = 0;
    // Whether `other` is a value of the same kind holding the very same value (bit for bit);
    // false for the kinds that cannot tell.
    virtual bool SameValue(const CTavType& other) const;
};
