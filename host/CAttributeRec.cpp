#include "host/CAttributeRec.h"

CAttributeRec::CAttributeRec(const CString& name, std::unique_ptr<CTavType> value) : m_name(name) {
    // A small value moves inside the record, so that copies of it need no heap.
    Hold(value.get());
}

CAttributeRec::CAttributeRec(const CString& name, const CTavType& value) : m_name(name) {
    Hold(&value);
}

CAttributeRec::CAttributeRec(const CAttributeRec& other) : m_name(other.m_name) {
    Hold(other.m_value);
}

CAttributeRec& CAttributeRec::operator=(const CAttributeRec& other) {
    if (this != &other) {
        m_name = other.m_name;
        Release();
        Hold(other.m_value);
    }
    return *this;
}

CAttributeRec::~CAttributeRec() {
    Release();
}

void CAttributeRec::Hold(const CTavType* value) {
    if (!value)
        return;
    m_value = value->CloneInto(m_inline, INLINE_SIZE);
    if (!m_value) {
        m_heap = value->Clone();
        m_value = m_heap.get();
    }
}

void CAttributeRec::Release() {
    if (m_value && !m_heap)
        m_value->~CTavType();
    m_heap.reset();
    m_value = nullptr;
}
