#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace DAX {

inline bool IsLittleEndian() {
    const std::uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Block values travel as little-endian doubles whatever the machine: copies `count` doubles,
// turning their bytes round on a big-endian machine (either way, to the file or from it).
inline void CopyDoubles(const void* from, double* to, std::size_t count) {
    std::memcpy(to, from, count * sizeof(double));
    if (IsLittleEndian())
        return;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char* b = reinterpret_cast<unsigned char*>(to + i);
        for (std::size_t j = 0; j < sizeof(double) / 2; ++j)
            std::swap(b[j], b[sizeof(double) - 1 - j]);
    }
}

} // namespace DAX
