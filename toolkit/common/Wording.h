#pragma once

#include <cstddef>
#include <string>

namespace tavproc {

// Counts in words, for every message that gives one: "1 block", "2 blocks", "0 blocks".
struct Wording {
    static std::string Count(std::size_t n, const std::string& one, const std::string& many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    }
};

} // namespace tavproc
