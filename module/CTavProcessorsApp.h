#pragma once

#include "host/CWinApp.h"

namespace TavProc {

// The library's application object. Its one instance is made when the library is loaded and
// does nothing then; the host's loader starts it through the module's start-up entry.
class CTavProcessorsApp : public CWinApp {
public:
    CTavProcessorsApp();

    // Loads the application's resources for this module, then asks the host's version control
    // whether this build may run with the host. False when the host refuses it, which makes
    // the load fail.
    bool InitInstance() override;
};

} // namespace TavProc
