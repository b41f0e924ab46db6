#pragma once

#include "host/HostExport.h"

#include <cstddef>
#include <functional>

// Names one data item of a survey data file: its kind and a number unique within the kind.
// A default CDataId names no item.
class TAVHOST_API CDataId {
public:
    enum class Kind : unsigned char { None = 0, Device = 1, Computation = 2, DataSource = 3 };

    CDataId() = default;
    CDataId(Kind kind, int number) : m_kind(kind), m_number(number) {}

    static CDataId Device(int number) { return CDataId(Kind::Device, number); }
    static CDataId Computation(int number) { return CDataId(Kind::Computation, number); }
    static CDataId DataSource(int number) { return CDataId(Kind::DataSource, number); }

    Kind GetKind() const { return m_kind; }
    int GetNumber() const { return m_number; }
    bool IsValid() const { return m_kind != Kind::None; }
    bool IsDevice() const { return m_kind == Kind::Device; }
    bool IsComputation() const { return m_kind == Kind::Computation; }
    bool IsDataSource() const { return m_kind == Kind::DataSource; }

    friend bool operator==(const CDataId& a, const CDataId& b) {
        return a.m_kind == b.m_kind && a.m_number == b.m_number;
    }
    friend bool operator!=(const CDataId& a, const CDataId& b) { return !(a == b); }
    friend bool operator<(const CDataId& a, const CDataId& b) {
        return a.m_kind != b.m_kind ? a.m_kind < b.m_kind : a.m_number < b.m_number;
    }

private:
    Kind m_kind = Kind::None;
    int m_number = 0;
};

template <> struct std::hash<CDataId> {
    std::size_t operator()(const CDataId& id) const noexcept {
        return std::hash<long long>()((static_cast<long long>(id.GetKind()) << 32) ^
                                      static_cast<unsigned int>(id.GetNumber()));
    }
};
