#pragma once

#include "host/CString.h"
#include "host/CTavType.h"

#include <memory>

// One named attribute value. CAttributeMap, the ordered set of them, derives from it. Values
// of the small kinds (CTavDouble, CTavInt) are held inside the record, others on the heap.
class TAVHOST_API CAttributeRec {
public:
    CAttributeRec() = default;
    CAttributeRec(const CString& name, std::unique_ptr<CTavType> value);
    // A record of a copy of `value`.
    CAttributeRec(const CString& name, const CTavType& value);
    CAttributeRec(const CAttributeRec& other);
    CAttributeRec& operator=(const CAttributeRec& other);
    virtual ~CAttributeRec();

    const CString& GetName() const { return m_name; }
    const CTavType* GetValue() const { return m_value; }
    CTavType* GetValue() { return m_value; }

private:
    // Makes m_value a copy of `value` (none for null), inside the record where it fits.
    void Hold(const CTavType* value);
    void Release();
    // Whether the value is one of its own on the heap rather than inside the record.
    bool OnHeap() const;

    static constexpr std::size_t INLINE_SIZE = 16;
    CString m_name;
    CTavType* m_value = nullptr; // inside m_inline, or owned on the heap
    alignas(double) unsigned char m_inline[INLINE_SIZE];
};
