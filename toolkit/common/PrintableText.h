#pragma once

#include <string>
#include <string_view>

namespace tavproc {

// Text from a file (item and element names, a CSV header, a path) made safe to print on a
// terminal or into a one-line message: control characters are written as escapes, so that a name
// cannot move the cursor, change colours or break a message into lines.
class PrintableText {
public:
    // `text` with every control character escaped: \n, \r and \t as such, other bytes below 0x20
    // and DEL as \xNN, the UTF-8 C1 controls and the bidirectional overrides as \uNNNN, and
    // bytes that are not UTF-8 as \xNN. Other text, backslashes included, is kept as it is.
    static std::string Escape(std::string_view text);
};

} // namespace tavproc
