#pragma once

#include "host/HostExport.h"

#include <vector>

class CWinApp;

// The start-up and shut-down of an extension module, which a module's start-up entry hands
// its application object to. Attaching runs the application's InitInstance once per module
// however often the module is attached (like a process attach); a module whose InitInstance
// succeeded joins the resource chain, and leaves it when its last attach is detached.
class TAVHOST_API ExtensionModule {
public:
    // Attaches the module opened as `handle` whose application object is `app`. The first
    // attach sets the application's instance handle and runs InitInstance; when that returns
    // false the handle is cleared again and the result is false. A later attach of an attached
    // module only counts it.
    static bool Attach(CWinApp& app, void* handle);
    // Gives back one attach of `app`; the last one runs ExitInstance, takes the module out of
    // the resource chain and clears the instance handle. Nothing for an app not attached.
    static void Detach(CWinApp& app);
    static bool IsInResourceChain(const void* handle);

private:
    struct Entry {
        CWinApp* app;
        void* handle;
        int attachCount;
    };
    static std::vector<Entry>& Chain();
};
