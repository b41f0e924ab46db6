/*
 * Keeps an ordered list of named, typed values beside the map's own name and value, which come
 * from its base record. Reads by name end in one linear search, and the found value is converted
 * to the number type asked for. Writes go to the first record of the name, which may change to a
 * double to hold the number exactly. Construction, copying, assignment, appending, setting and
 * destruction all step one process-wide counter, so a changed count warns that record pointers or
 * positions taken earlier may no longer hold.
 */
#include "host/CAttributeMap.h"

#include "host/CTavDouble.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

namespace {
// Shared by all maps, so a change in one also outdates what was remembered about the others.
// Relaxed order keeps each step atomic but does not make record changes visible to other threads.
std::atomic<std::uint64_t> g_layoutEpoch{1};
} // namespace

void CAttributeMap::NewLayout() {
    g_layoutEpoch.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t CAttributeMap::GetLayoutEpoch() {
    return g_layoutEpoch.load(std::memory_order_relaxed);
}

CAttributeMap::CAttributeMap() {
    NewLayout();
}

CAttributeMap::CAttributeMap(const CAttributeMap& other)
    : CAttributeRec(other), m_records(other.m_records) {
    NewLayout();
}

// Only the records are moved: `other` is a named object here, so the base is copied from it.
CAttributeMap::CAttributeMap(CAttributeMap&& other)
    : CAttributeRec(other), m_records(std::move(other.m_records)) {
    other.m_records.clear();
    NewLayout();
}

CAttributeMap& CAttributeMap::operator=(const CAttributeMap& other) {
    CAttributeRec::operator=(other);
    m_records = other.m_records;
    NewLayout();
    return *this;
}

CAttributeMap::~CAttributeMap() {
    NewLayout();
}

// Names are not checked for duplicates; a second record of the same name is stored, but searches
// by name stop at the first.
CAttributeRec* CAttributeMap::AppendNew(const CString& name, const CTavType& value) {
    m_records.emplace_back(name, value);
    NewLayout();
    return &m_records.back();
}

namespace {
// Whether a record's name is `name`; the first letters, which tell the usual names apart, are
// compared before the whole texts.
bool SameName(const CString& recordName, const char* name) {
    // A null name counts as the empty one, so it matches a record with an empty name.
    if (!name)
        name = "";
    const std::string& text = recordName.str();
    return (text.empty() ? *name == '\0' : text[0] == *name) &&
           std::strcmp(text.c_str(), name) == 0;
}
} // namespace

namespace {
bool SameRecord(const CAttributeRec& a, const CAttributeRec& b) {
    if (!(a.GetName() == b.GetName()))
        return false;
    // Two records without a value are equal; one with and one without differ.
    if (!a.GetValue() || !b.GetValue())
        return !a.GetValue() && !b.GetValue();
    return a.GetValue()->SameValue(*b.GetValue());
}
} // namespace

// Order counts: the same records in another sequence compare as different.
bool CAttributeMap::SameAs(const CAttributeMap& other) const {
    if (m_records.size() != other.m_records.size() || !SameRecord(*this, other))
        return false;
    for (std::size_t i = 0; i < m_records.size(); ++i)
        if (!SameRecord(m_records[i], other.m_records[i]))
            return false;
    return true;
}

// On a miss `index` is left as the caller set it.
const CAttributeRec* CAttributeMap::Find(const char* name, unsigned int* index) const {
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (SameName(m_records[i].GetName(), name)) {
            if (index)
                *index = static_cast<unsigned int>(i);
            return &m_records[i];
        }
    }
    return nullptr;
}

bool CAttributeMap::GetAttribValue(const CString& name, double& value, unsigned int& index) const {
    return GetAttribValue(name.str().c_str(), value, index);
}

bool CAttributeMap::GetAttribValue(const CString& name, int& value, unsigned int& index) const {
    return GetAttribValue(name.str().c_str(), value, index);
}

bool CAttributeMap::GetAttribValue(const CString& name, double& value) const {
    unsigned int index = 0;
    return GetAttribValue(name.str().c_str(), value, index);
}

// When the record exists without a value, `index` is already set although the result is false;
// `value` stays untouched.
bool CAttributeMap::GetAttribValue(const char* name, double& value, unsigned int& index) const {
    const CAttributeRec* record = Find(name, &index);
    if (!record || !record->GetValue())
        return false;
    value = record->GetValue()->AsDouble();
    return true;
}

bool CAttributeMap::GetAttribValue(const char* name, int& value, unsigned int& index) const {
    const CAttributeRec* record = Find(name, &index);
    if (!record || !record->GetValue())
        return false;
    value = record->GetValue()->AsInt();
    return true;
}

bool CAttributeMap::GetAttribValue(const char* name, double& value) const {
    unsigned int index = 0;
    return GetAttribValue(name, value, index);
}

bool CAttributeMap::SetAttribValue(const CString& name, double value, bool append,
                                   unsigned int index) {
    return SetAttribValue(name.str().c_str(), value, append, index);
}

bool CAttributeMap::SetAttribValue(const char* name, double value, bool, unsigned int) {
    // A record may be replaced below (another kind): a new layout.
    NewLayout();
    for (CAttributeRec& record : m_records) {
        if (SameName(record.GetName(), name)) {
            if (record.GetValue()) {
                record.GetValue()->SetFromDouble(value);
                // A kind that cannot hold the value (an int given a fraction, NaN or the negated
                // smallest int, as an undo of a move by that much writes) would change it: the
                // record then holds it as a double.
                double held = record.GetValue()->AsDouble();
                // NaN never equals itself, so without the second test a record that holds NaN
                // correctly would be replaced. An int record given 2.5 reads back a whole number,
                // fails both tests and becomes a double of 2.5.
                if (!(held == value || (std::isnan(held) && std::isnan(value))))
                    record = CAttributeRec(CString(name), CTavDouble(value));
            } else
                record = CAttributeRec(CString(name), CTavDouble(value));
            return true;
        }
    }
    return false;
}
