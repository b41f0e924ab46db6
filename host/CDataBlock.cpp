#include "host/CDataBlock.h"

#include <algorithm>

CDataBlock::CDataBlock(const CDataId& item, const ItemSchema& schema, double time)
    : m_time(time), m_item(item), m_schema(schema.Intern()), m_values(schema.GetSlotCount(), 0.0) {}

bool CDataBlock::Slot(unsigned short element, unsigned short entry, std::size_t& slot) const {
    if (!m_schema || element >= m_schema->GetElementCount())
        return false;
    if (entry >= m_schema->GetSlotWidth(element))
        return false;
    slot = m_schema->GetSlotOffset(element) + entry;
    return slot < m_values.size();
}

bool CDataBlock::GetDataAsDouble(unsigned short element, double& value, unsigned short& status,
                                 unsigned short, bool) const {
    return GetDataAsDouble(element, 0, value, status, 1, false);
}

bool CDataBlock::GetDataAsDouble(unsigned short element, unsigned short entry, double& value,
                                 unsigned short& status, unsigned short, bool) const {
    status = m_status;
    std::size_t slot = 0;
    if (!Slot(element, entry, slot))
        return false;
    value = m_values[slot];
    return true;
}

bool CDataBlock::SetDataAsDouble(unsigned short element, double value) {
    return SetDataAsDouble(element, 0, value);
}

bool CDataBlock::SetDataAsDouble(unsigned short element, unsigned short entry, double value) {
    std::size_t slot = 0;
    if (!Slot(element, entry, slot))
        return false;
    m_values[slot] = value;
    return true;
}

void CDataBlock::Assign(const ItemSchema* schema, const double* values) {
    m_schema = schema;
    std::size_t count = schema ? schema->GetSlotCount() : 0;
    // The block's room is used again: a read into the same block, as a walk along an item
    // makes, copies its values and takes no memory.
    m_values.resize(count);
    std::copy(values, values + count, m_values.begin());
}
