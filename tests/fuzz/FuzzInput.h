#pragma once

// Helpers shared by the fuzz targets: a reader that turns the fuzzer's bytes into choices, a
// check that stops the run with a message (the fuzzer then keeps the input as a crash), the item
// layouts the targets build, and a scratch folder for the files they write.

#include "host/ItemSchema.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace tavfuzz {

// Reads the input front to back; once it is used up every read gives 0 (false, the first
// choice), so that every input is a complete, finite program.
//
// Two reads in one expression (function arguments, the operands of | or *) are unsequenced and
// compilers order them differently, so that one input would mean different programs under g++
// (the replay) and clang (the fuzzer): read into named variables, one statement each.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_pos >= m_size; }
    std::size_t Remaining() const { return m_size - m_pos; }

    std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    bool Bool() { return (Byte() & 1) != 0; }
    // A number in [0, n), n > 0.
    unsigned Below(unsigned n) { return n <= 256 ? Byte() % n : Word() % n; }
    std::uint16_t Word() {
        unsigned low = Byte();
        unsigned high = Byte();
        return static_cast<std::uint16_t>(low | (high << 8));
    }
    std::uint32_t Long() {
        std::uint32_t low = Word();
        std::uint32_t high = Word();
        return low | (high << 16);
    }

    // Eight raw bytes as a double: every bit pattern, NaNs and infinities included.
    double RawDouble() {
        std::uint64_t low = Long();
        std::uint64_t high = Long();
        std::uint64_t bits = low | (high << 32);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // Mostly small, exactly representable numbers (so that times collide and values stay
    // readable), sometimes the edges of the double range.
    double Number() {
        switch (Below(16)) {
        case 0:
            return RawDouble();
        case 1:
            return std::numeric_limits<double>::quiet_NaN();
        case 2:
            return Bool() ? std::numeric_limits<double>::infinity()
                          : -std::numeric_limits<double>::infinity();
        case 3:
            return Bool() ? std::numeric_limits<double>::max() : -0.0;
        case 4:
            return std::numeric_limits<double>::denorm_min();
        case 5:
            return static_cast<double>(static_cast<std::int32_t>(Long())) / 16.0;
        default:
            return static_cast<double>(static_cast<std::int8_t>(Byte())) / 2.0;
        }
    }

    // A short string of printable bytes.
    std::string Text(std::size_t maxLength) {
        std::string s;
        for (std::size_t n = Below(static_cast<unsigned>(maxLength) + 1); n > 0 && !Empty(); --n)
            s.push_back(static_cast<char>(' ' + Byte() % 95));
        return s;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// One of the item layouts the targets use: a position (X, Y), a position with Z, one value, and
// an array element (the value element) beside a single value.
inline ItemSchema SchemaNumber(unsigned k) {
    switch (k % 4) {
    case 0:
        return ItemSchema::Position();
    case 1:
        return ItemSchema::Position(true);
    case 2:
        return ItemSchema::Value("depth");
    default: {
        ItemSchema s;
        s.AddElement("beams", 3);
        s.AddElement("quality");
        s.SetValueElement(0);
        return s;
    }
    }
}

// A folder of this process for the files a target writes, removed when the process ends.
inline const std::filesystem::path& ScratchFolder() {
    struct Folder {
        std::filesystem::path path;
        Folder()
            : path(std::filesystem::temp_directory_path() /
                   ("tavfuzz-" + std::to_string(getpid()))) {
            std::filesystem::create_directories(path);
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

// True when a and b are the same double, NaNs of any pattern counting as equal.
inline bool SameDouble(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace tavfuzz
