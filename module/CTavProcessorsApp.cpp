#include "module/CTavProcessorsApp.h"

#include "host/AppResources.h"
#include "host/VersionControl.h"
#include "module/VersionResource.h"

namespace TavProc {

namespace {
// The path of the module's main source file, relative to the project, as the host's version
// control knows the module by it.
constexpr const char* MODULE_PATH = ".\\TavProcessors";
// The build's date and time, e.g. "Jan 30 2013 12:15:44".
constexpr const char* BUILD_DATE_TIME = __DATE__ " " __TIME__;
} // namespace

CTavProcessorsApp::CTavProcessorsApp() : CWinApp(nullptr) {}

bool CTavProcessorsApp::InitInstance() {
    TAVMAIN::LoadAPPResourceDLL(m_hInstance);
    if (!CheckDllVersion(VersionResource::PACKED, MODULE_PATH, BUILD_DATE_TIME))
        return false;
    return CWinApp::InitInstance();
}

} // namespace TavProc
