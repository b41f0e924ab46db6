#pragma once

#include <cstddef>

namespace tavproc {

// Numbers written as text with the bytes printf gives for "%.{digits}f" and "%.10g" (and
// std::to_chars with chars_format::fixed or general and that precision): the text of the binary
// value, correctly rounded. The values a survey holds (times, metres, degrees, depths) are
// rounded here by an exact integer step; the few that it cannot decide (a value within a hair
// of halfway between two results, or one too large for it) go to std::to_chars.
class NumberFormat {
public:
    // Room enough for any number either function writes.
    static constexpr std::size_t MAX_SIZE = 400;

    // "%.{digits}f" of v, for digits from 0 to 17; writes at `out` and gives the end. NaN and
    // infinities as std::to_chars writes them.
    static char* Fixed(char* out, double v, int digits);
    // "%.10g" of v.
    static char* General10(char* out, double v);
};

} // namespace tavproc
