#include "host/ItemSchema.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

ItemSchema ItemSchema::Position(bool withZ) {
    ItemSchema schema;
    unsigned short x = schema.AddElement("X");
    unsigned short y = schema.AddElement("Y");
    unsigned short z = withZ ? schema.AddElement("Z") : NO_ELEMENT;
    schema.SetPositionElements(x, y, z);
    return schema;
}

ItemSchema ItemSchema::Value(const CString& name) {
    ItemSchema schema;
    schema.SetValueElement(schema.AddElement(name));
    return schema;
}

unsigned short ItemSchema::AddElement(const CString& name, unsigned short arrayLength) {
    m_elements.push_back(Element{name, arrayLength});
    m_offsets.push_back(m_slotCount);
    m_slotCount += arrayLength == 0 ? 1 : arrayLength;
    return static_cast<unsigned short>(m_elements.size() - 1);
}

void ItemSchema::SetPositionElements(unsigned short x, unsigned short y, unsigned short z) {
    m_x = x;
    m_y = y;
    m_z = z;
}

unsigned short ItemSchema::FindElement(const CString& name) const {
    for (std::size_t i = 0; i < m_elements.size(); ++i)
        if (m_elements[i].name == name)
            return static_cast<unsigned short>(i);
    return NO_ELEMENT;
}

std::size_t ItemSchema::GetSlotWidth(unsigned short element) const {
    unsigned short length = m_elements[element].arrayLength;
    return length == 0 ? 1 : length;
}

bool operator==(const ItemSchema& a, const ItemSchema& b) {
    if (a.m_elements.size() != b.m_elements.size() || a.m_x != b.m_x || a.m_y != b.m_y ||
        a.m_z != b.m_z || a.m_value != b.m_value)
        return false;
    for (std::size_t i = 0; i < a.m_elements.size(); ++i)
        if (a.m_elements[i].name != b.m_elements[i].name ||
            a.m_elements[i].arrayLength != b.m_elements[i].arrayLength)
            return false;
    return true;
}

const ItemSchema* ItemSchema::Intern() const {
    // A file may hold many items of distinct schemas (a table of thousands of value columns, each
    // named after its column): the interned copies are found by a hash of what equality
    // compares. The deque keeps every interned copy at a fixed address.
    static std::mutex mutex;
    static std::deque<ItemSchema> interned;
    static std::unordered_multimap<std::size_t, const ItemSchema*> byHash;
    std::size_t hash = m_elements.size();
    auto mix = [&hash](std::size_t value) {
        hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    };
    for (const Element& e : m_elements) {
        mix(std::hash<std::string>()(e.name.str()));
        mix(e.arrayLength);
    }
    for (unsigned short index : {m_x, m_y, m_z, m_value})
        mix(index);
    std::lock_guard<std::mutex> lock(mutex);
    auto range = byHash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (*it->second == *this)
            return it->second;
    interned.push_back(*this);
    byHash.emplace(hash, &interned.back());
    return &interned.back();
}
