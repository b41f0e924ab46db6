#pragma once

#include "host/HostExport.h"

#include <functional>

// The application's wait cursor, shown while a long edit runs. A host that has a cursor installs
// its begin and end handlers once; without them beginning and ending do nothing.
//
// A WaitCursor object begins the cursor when it is made and ends it when it goes, so the cursor
// also ends when the work between throws. The end handler is the one installed at the begin.
class TAVHOST_API WaitCursor {
public:
    using Handler = std::function<void()>;

    WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    ~WaitCursor();

    // Installs the handlers; empty handlers remove them.
    static void SetHandlers(Handler begin, Handler end);

private:
    Handler m_end;
};
