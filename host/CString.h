#pragma once

#include "host/HostExport.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

// An 8-bit string with value semantics, the text type of file and attribute names. It never
// changes once made, so its text is held once and shared by every copy: the selections, change
// records and attribute maps that name a file or an attribute copy a pointer, not the text.
class TAVHOST_API CString {
public:
    CString() = default;
    CString(const char* text) {
        if (text && *text)
            m_rep = new Rep(text);
    }
    CString(std::string text) {
        if (!text.empty())
            m_rep = new Rep(std::move(text));
    }
    CString(const CString& other) : m_rep(other.m_rep) {
        if (m_rep)
            m_rep->refs.fetch_add(1, std::memory_order_relaxed);
    }
    CString(CString&& other) noexcept : m_rep(other.m_rep) { other.m_rep = nullptr; }
    CString& operator=(const CString& other) {
        CString copy(other);
        std::swap(m_rep, copy.m_rep);
        return *this;
    }
    CString& operator=(CString&& other) noexcept {
        std::swap(m_rep, other.m_rep);
        return *this;
    }
    ~CString() {
        if (m_rep && m_rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete m_rep;
    }

    operator const char*() const { return str().c_str(); }
    const std::string& str() const { return m_rep ? m_rep->text : Empty(); }
    int GetLength() const { return static_cast<int>(str().size()); }
    bool IsEmpty() const { return m_rep == nullptr; }

    friend bool operator==(const CString& a, const CString& b) {
        return a.m_rep == b.m_rep || a.str() == b.str();
    }
    friend bool operator==(const CString& a, const char* b) { return a.str() == (b ? b : ""); }
    friend bool operator==(const char* a, const CString& b) { return b == a; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    friend bool operator<(const CString& a, const CString& b) { return a.str() < b.str(); }

private:
    struct Rep {
        explicit Rep(std::string t) : text(std::move(t)) {}
        std::atomic<long> refs{1};
        const std::string text;
    };
    static const std::string& Empty() {
        static const std::string empty;
        return empty;
    }

    Rep* m_rep = nullptr; // null for the empty text
};

template <> struct std::hash<CString> {
    std::size_t operator()(const CString& s) const noexcept {
        return std::hash<std::string>()(s.str());
    }
};
