#pragma once

#include <string>

namespace tavproc {

// The page of the editor in the browser, built into the program from the files of web/: the
// HTML with its style sheet and script put in place, so that it needs nothing from elsewhere.
class WebFiles {
public:
    static const std::string& Page();
};

} // namespace tavproc
