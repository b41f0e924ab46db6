#include "toolkit/import/GdalSession.h"

#include <dlfcn.h>

#include <mutex>

namespace tavproc {
namespace gdal {

namespace {

struct Library {
    Api api;
    bool loaded = false;
    std::string error;
};

Library& TheLibrary() {
    static Library library;
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept loaded until the program ends: GDAL's drivers and caches live in it.
        void* handle = ::dlopen(TAVPROC_GDAL_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            library.error =
                std::string("cannot load GDAL (") + (why ? why : TAVPROC_GDAL_SONAME) + ")";
            return;
        }
#define TAVPROC_GDAL_RESOLVE(name)                                                                 \
    library.api.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                \
    if (!library.api.name) {                                                                       \
        library.error = "the GDAL loaded (" TAVPROC_GDAL_SONAME ") has no function " #name;        \
        return;                                                                                    \
    }
        TAVPROC_GDAL_FUNCTIONS(TAVPROC_GDAL_RESOLVE)
#undef TAVPROC_GDAL_RESOLVE
        library.api.GDALAllRegister();
        library.loaded = true;
    });
    return library;
}

} // namespace

const Api* Load(std::string& error) {
    Library& library = TheLibrary();
    if (!library.loaded) {
        error = library.error;
        return nullptr;
    }
    return &library.api;
}

const Api& Loaded() {
    return TheLibrary().api;
}

} // namespace gdal

GdalSession::GdalSession() {
    const gdal::Api* api = gdal::Load(m_error);
    if (!api)
        return;
    api->CPLPushErrorHandler(api->CPLQuietErrorHandler);
    api->CPLErrorReset();
    m_ready = true;
}

GdalSession::~GdalSession() {
    if (m_ready)
        gdal::CPLPopErrorHandler();
}

bool GdalSession::Ready(std::string& error) const {
    if (!m_ready)
        error = m_error;
    return m_ready;
}

std::string GdalSession::Last() {
    const char* message = gdal::CPLGetLastErrorMsg();
    return message && *message ? message : "GDAL gives no reason";
}

} // namespace tavproc
