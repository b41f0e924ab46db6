#pragma once

#include "host/CDataId.h"
#include "host/HostExport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// A list of item ids in the order added, as a change record names them. A record names one
// item mostly: one id is held in place, so that the many records of a large edit take no memory
// of their own; more ids go to the heap. Read as a vector is read (size, indexing, iteration),
// and compares with a std::vector<CDataId> of the same ids as equal.
class TAVHOST_API CDataIdList {
public:
    using value_type = CDataId;
    using size_type = std::size_t;
    using reference = CDataId&;
    using const_reference = const CDataId&;
    using iterator = CDataId*;
    using const_iterator = const CDataId*;

    CDataIdList() = default;
    CDataIdList(std::initializer_list<CDataId> ids) { Append(ids.begin(), ids.end()); }
    CDataIdList(const std::vector<CDataId>& ids) { Append(ids.data(), ids.data() + ids.size()); }
    CDataIdList(const CDataIdList& other) { Append(other.begin(), other.end()); }
    CDataIdList(CDataIdList&& other) noexcept
        : m_size(other.m_size), m_capacity(other.m_capacity), m_store(other.m_store) {
        other.m_size = 0;
        other.m_capacity = 1;
    }
    CDataIdList& operator=(const CDataIdList& other) {
        if (this != &other) {
            m_size = 0;
            Append(other.begin(), other.end());
        }
        return *this;
    }
    CDataIdList& operator=(CDataIdList&& other) noexcept {
        if (this != &other) {
            Free();
            m_size = other.m_size;
            m_capacity = other.m_capacity;
            m_store = other.m_store;
            other.m_size = 0;
            other.m_capacity = 1;
        }
        return *this;
    }
    CDataIdList& operator=(std::initializer_list<CDataId> ids) {
        m_size = 0;
        Append(ids.begin(), ids.end());
        return *this;
    }
    ~CDataIdList() { Free(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    CDataId* data() { return m_capacity == 1 ? &m_store.one : m_store.heap; }
    const CDataId* data() const { return m_capacity == 1 ? &m_store.one : m_store.heap; }
    CDataId* begin() { return data(); }
    CDataId* end() { return data() + m_size; }
    const CDataId* begin() const { return data(); }
    const CDataId* end() const { return data() + m_size; }
    CDataId& operator[](std::size_t i) { return data()[i]; }
    const CDataId& operator[](std::size_t i) const { return data()[i]; }
    const CDataId& front() const { return data()[0]; }
    const CDataId& back() const { return data()[m_size - 1]; }

    void clear() { m_size = 0; }
    void push_back(const CDataId& id) {
        const CDataId copy = id; // `id` may be one of this list's, moved by a growth
        Append(&copy, &copy + 1);
    }
    // Adds the ids from `first` to `last`, which must not lie in this list.
    void Append(const CDataId* first, const CDataId* last) {
        const std::size_t count = static_cast<std::size_t>(last - first);
        if (m_size + count > m_capacity)
            Grow(m_size + count);
        std::copy(first, last, data() + m_size);
        m_size += static_cast<std::uint32_t>(count);
    }
    std::vector<CDataId> ToVector() const { return std::vector<CDataId>(begin(), end()); }

    friend bool operator==(const CDataIdList& a, const CDataIdList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator!=(const CDataIdList& a, const CDataIdList& b) { return !(a == b); }
    friend bool operator==(const CDataIdList& a, const std::vector<CDataId>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const std::vector<CDataId>& a, const CDataIdList& b) { return b == a; }
    friend bool operator!=(const CDataIdList& a, const std::vector<CDataId>& b) {
        return !(a == b);
    }
    friend bool operator!=(const std::vector<CDataId>& a, const CDataIdList& b) {
        return !(b == a);
    }

private:
    // Makes room for `count` ids at least, keeping those held.
    void Grow(std::size_t count) {
        std::size_t capacity = std::max<std::size_t>(count, 2 * std::size_t(m_capacity));
        CDataId* heap = new CDataId[capacity];
        std::copy(begin(), end(), heap);
        Free();
        m_store.heap = heap;
        m_capacity = static_cast<std::uint32_t>(capacity);
    }
    void Free() {
        if (m_capacity > 1)
            delete[] m_store.heap;
        m_capacity = 1;
    }

    // The one id held in place while the capacity is 1, else the heap's ids.
    union Store {
        Store() : one() {}
        CDataId one;
        CDataId* heap;
    };
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 1;
    Store m_store;
};
