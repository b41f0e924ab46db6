#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace tavproc {

// Counts in words, for every message that gives one: "1 block", "2 blocks", "0 blocks".
struct Wording {
    static std::string Count(std::size_t n, const std::string& one, const std::string& many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    }
    // A number as short as printf's %g writes it (six significant digits): 6, 2.5, 1e+06.
    static std::string Short(double v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", v);
        return buffer;
    }
};

} // namespace tavproc
