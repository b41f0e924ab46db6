#include "host/CAttributeRec.h"

#include <cstdint>

CAttributeRec::CAttributeRec(const CString& name, std::unique_ptr<CTavType> value) : m_name(name) {
    // A small value moves inside the record, so that copies of it need no heap; a large one is
    // taken as it is.
    if (!value)
        return;
    m_value = value->CloneInto(m_inline, INLINE_SIZE);
    if (!m_value)
        m_value = value.release();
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
    if (!m_value)
        m_value = value->Clone().release();
}

bool CAttributeRec::OnHeap() const {
    // A value made inside the record lies in its bytes (compared as addresses).
    const auto at = reinterpret_cast<std::uintptr_t>(m_value);
    const auto begin = reinterpret_cast<std::uintptr_t>(m_inline);
    return m_value && !(at >= begin && at < begin + INLINE_SIZE);
}

void CAttributeRec::Release() {
    if (OnHeap())
        delete m_value;
    else if (m_value)
        m_value->~CTavType();
    m_value = nullptr;
}
