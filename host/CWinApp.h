#pragma once

#include "host/HostExport.h"

// The application object of a module: one global instance per module, made when the module is
// loaded. Its construction stores the name and does nothing else; the work of starting the
// module belongs in InitInstance, which the module start-up (ExtensionModule) calls once the
// module is attached.
class TAVHOST_API CWinApp {
public:
    // `appName` is kept as given (not copied); null when the module has no name of its own.
    explicit CWinApp(const char* appName = nullptr);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    // Starts the module; false refuses the load. The base has nothing to start: true.
    virtual bool InitInstance();
    // Runs when an attached module is detached; the result is the module's exit code.
    virtual int ExitInstance();

    const char* m_pszAppName;
    // The handle the loader opened the module with; null while the module is not attached.
    void* m_hInstance = nullptr;
};
