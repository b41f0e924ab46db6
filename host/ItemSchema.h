#pragma once

#include "host/CString.h"
#include "host/HostExport.h"

#include <cstddef>
#include <vector>

// The element layout of one data item: the named elements of its blocks, each one value or a
// fixed-length array of doubles, and which elements hold the position X, Y, optional Z and the
// default value. Blocks store their element values in one flat row of "slots".
class TAVHOST_API ItemSchema {
public:
    static constexpr unsigned short NO_ELEMENT = 0xFFFF;

    struct Element {
        CString name;
        unsigned short arrayLength = 0; // 0: one value; n: an array of n doubles
    };

    ItemSchema() = default;

    // A position item with elements "X", "Y" (and "Z").
    static ItemSchema Position(bool withZ = false);
    // A value item with one element of the given name, which is its value element.
    static ItemSchema Value(const CString& name);

    // Appends an element and returns its index.
    unsigned short AddElement(const CString& name, unsigned short arrayLength = 0);
    void SetPositionElements(unsigned short x, unsigned short y, unsigned short z = NO_ELEMENT);
    void SetValueElement(unsigned short element) { m_value = element; }

    unsigned short GetElementCount() const {
        return static_cast<unsigned short>(m_elements.size());
    }
    const Element& GetElement(unsigned short index) const { return m_elements[index]; }
    const std::vector<Element>& GetElements() const { return m_elements; }
    // Index of the element with this name, or NO_ELEMENT.
    unsigned short FindElement(const CString& name) const;

    unsigned short GetX() const { return m_x; }
    unsigned short GetY() const { return m_y; }
    unsigned short GetZ() const { return m_z; }
    unsigned short GetValueElement() const { return m_value; }
    bool HasPosition() const { return m_x != NO_ELEMENT && m_y != NO_ELEMENT; }

    // Flat layout: slots per block, and where an element's values start.
    std::size_t GetSlotCount() const { return m_slotCount; }
    std::size_t GetSlotOffset(unsigned short element) const { return m_offsets[element]; }
    // Number of slots an element occupies (1 for a single value).
    std::size_t GetSlotWidth(unsigned short element) const;

    // A stable pointer to a shared copy of this schema, valid for the life of the process;
    // blocks carry it to read their own values.
    const ItemSchema* Intern() const;

    friend bool operator==(const ItemSchema& a, const ItemSchema& b);
    friend bool operator!=(const ItemSchema& a, const ItemSchema& b) { return !(a == b); }

private:
    std::vector<Element> m_elements;
    std::vector<std::size_t> m_offsets;
    std::size_t m_slotCount = 0;
    unsigned short m_x = NO_ELEMENT;
    unsigned short m_y = NO_ELEMENT;
    unsigned short m_z = NO_ELEMENT;
    unsigned short m_value = NO_ELEMENT;
};
