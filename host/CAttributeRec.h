#pragma once

#include "host/CString.h"
#include "host/CTavType.h"

#include <memory>

// One named attribute value. CAttributeMap, the ordered set of them, derives from it.
class TAVHOST_API CAttributeRec {
public:
    CAttributeRec() = default;
    CAttributeRec(const CString& name, std::unique_ptr<CTavType> value);
    CAttributeRec(const CAttributeRec& other);
    CAttributeRec& operator=(const CAttributeRec& other);
    virtual ~CAttributeRec();

    const CString& GetName() const { return m_name; }
    const CTavType* GetValue() const { return m_value.get(); }
    CTavType* GetValue() { return m_value.get(); }

private:
    CString m_name;
    std::unique_ptr<CTavType> m_value;
};
