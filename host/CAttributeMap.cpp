#include "host/CAttributeMap.h"

#include "host/CTavDouble.h"

#include <cmath>

CAttributeMap::~CAttributeMap() = default;

CAttributeRec* CAttributeMap::AppendNew(const CString& name, const CTavType& value) {
    m_records.emplace_back(name, value.Clone());
    return &m_records.back();
}

const CAttributeRec* CAttributeMap::Find(const CString& name, unsigned int* index) const {
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i].GetName() == name) {
            if (index)
                *index = static_cast<unsigned int>(i);
            return &m_records[i];
        }
    }
    return nullptr;
}

bool CAttributeMap::GetAttribValue(const CString& name, double& value, unsigned int& index) const {
    const CAttributeRec* record = Find(name, &index);
    if (!record || !record->GetValue())
        return false;
    value = record->GetValue()->AsDouble();
    return true;
}

bool CAttributeMap::GetAttribValue(const CString& name, int& value, unsigned int& index) const {
    const CAttributeRec* record = Find(name, &index);
    if (!record || !record->GetValue())
        return false;
    value = record->GetValue()->AsInt();
    return true;
}

bool CAttributeMap::GetAttribValue(const CString& name, double& value) const {
    unsigned int index = 0;
    return GetAttribValue(name, value, index);
}

bool CAttributeMap::SetAttribValue(const CString& name, double value, bool, unsigned int) {
    for (CAttributeRec& record : m_records) {
        if (record.GetName() == name) {
            if (record.GetValue()) {
                record.GetValue()->SetFromDouble(value);
                // A kind that cannot hold the value (an int given a fraction, NaN or the negated
                // smallest int, as an undo of a move by that much writes) would change it: the
                // record then holds it as a double.
                double held = record.GetValue()->AsDouble();
                if (!(held == value || (std::isnan(held) && std::isnan(value))))
                    record = CAttributeRec(name, CTavDouble(value).Clone());
            } else
                record = CAttributeRec(name, CTavDouble(value).Clone());
            return true;
        }
    }
    return false;
}
