#include "host/CAttributeRec.h"

CAttributeRec::CAttributeRec(const CString& name, std::unique_ptr<CTavType> value)
    : m_name(name), m_value(std::move(value)) {}

CAttributeRec::CAttributeRec(const CAttributeRec& other)
    : m_name(other.m_name), m_value(other.m_value ? other.m_value->Clone() : nullptr) {}

CAttributeRec& CAttributeRec::operator=(const CAttributeRec& other) {
    if (this != &other) {
        m_name = other.m_name;
        m_value = other.m_value ? other.m_value->Clone() : nullptr;
    }
    return *this;
}

CAttributeRec::~CAttributeRec() = default;
