#pragma once

#include "host/CAttributeRec.h"
#include "host/CString.h"
#include "host/CTavType.h"

#include <cstdint>
#include <vector>

// The parameters of an edit: named values in the order they were appended. Copies are deep.
class TAVHOST_API CAttributeMap : public CAttributeRec {
public:
    CAttributeMap();
    CAttributeMap(const CAttributeMap& other);
    // Takes the records of `other`, which is left empty.
    CAttributeMap(CAttributeMap&& other);
    CAttributeMap& operator=(const CAttributeMap& other);
    ~CAttributeMap() override;

    // Appends a copy of `value` under `name` and returns the new record. A name may appear more
    // than once; lookups find the first.
    CAttributeRec* AppendNew(const CString& name, const CTavType& value);

    // False when the name is absent; otherwise the value converted to the requested type.
    // `index` receives the position of the record in the map.
    bool GetAttribValue(const CString& name, double& value, unsigned int& index) const;
    bool GetAttribValue(const CString& name, int& value, unsigned int& index) const;
    // Convenience form without the index.
    bool GetAttribValue(const CString& name, double& value) const;
    // The same for a name given as text (the ATTR_ names), found without making a CString.
    bool GetAttribValue(const char* name, double& value, unsigned int& index) const;
    bool GetAttribValue(const char* name, int& value, unsigned int& index) const;
    bool GetAttribValue(const char* name, double& value) const;

    // Replaces the value of the first record of `name`; false when the name is absent. The record
    // keeps its kind where that holds the value exactly, else it becomes a double.
    bool SetAttribValue(const CString& name, double value, bool append, unsigned int index);
    bool SetAttribValue(const char* name, double value, bool append, unsigned int index);

    // Whether `other` holds the same records in the same order, each with the same name and a
    // value of the same kind that holds the very same value (CTavType::SameValue), and so does
    // the map's own record. False wherever a value's kind cannot tell.
    bool SameAs(const CAttributeMap& other) const;

    bool Contains(const CString& name) const { return Find(name.str().c_str()) != nullptr; }
    bool Contains(const char* name) const { return Find(name) != nullptr; }
    std::size_t GetCount() const { return m_records.size(); }
    const CAttributeRec& GetRecord(std::size_t index) const { return m_records[index]; }
    // A position that holds no record.
    static constexpr std::size_t NO_RECORD = static_cast<std::size_t>(-1);

    // A number that changes whenever any map is made, assigned or destroyed, or has a record
    // added or replaced (AppendNew, SetAttribValue). So while it is unchanged, the map at an
    // address is the same map with the same records, and the position of a name found in it
    // holds; its values may still change in place (through a record's value), and are read
    // afresh. It costs a map no room.
    static std::uint64_t GetLayoutEpoch();

private:
    const CAttributeRec* Find(const char* name, unsigned int* index = nullptr) const;
    static void NewLayout();

    std::vector<CAttributeRec> m_records;
};
