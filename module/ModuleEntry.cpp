/*
 * Passes the C entries through to one application object, constructed while the library loads and
 * so ready before attach; version queries never touch it.
 */
#include "module/ModuleEntry.h"

#include "host/ExtensionModule.h"
#include "module/CTavProcessorsApp.h"
#include "module/VersionResource.h"

#include <cstring>

namespace {
// The library's one application object.
TavProc::CTavProcessorsApp theApp;
} // namespace

extern "C" {

bool TavProcessorsModuleAttach(void* handle) {
    return ExtensionModule::Attach(theApp, handle);
}

void TavProcessorsModuleDetach() {
    ExtensionModule::Detach(theApp);
}

unsigned int TavProcessorsModuleVersion() {
    return TavProc::VersionResource::PACKED;
}

const char* TavProcessorsModuleVersionText(const char* name) {
    namespace vr = TavProc::VersionResource;
    // The texts are string literals, so a returned pointer stays valid until the library is
    // unloaded.
    static constexpr struct {
        const char* name;
        const char* text;
    } texts[] = {
        {"FileVersion", vr::FILE_VERSION},           {"ProductVersion", vr::PRODUCT_VERSION},
        {"FileDescription", vr::FILE_DESCRIPTION},   {"InternalName", vr::INTERNAL_NAME},
        {"OriginalFilename", vr::ORIGINAL_FILENAME}, {"ProductName", vr::PRODUCT_NAME},
    };
    // strcmp must not receive null, so this test comes before the loop.
    if (!name)
        return nullptr;
    for (const auto& entry : texts) {
        // Matching is exact and case-sensitive: "fileversion" yields null.
        if (std::strcmp(entry.name, name) == 0)
            return entry.text;
    }
    return nullptr;
}
}
