#include "host/AppResources.h"

namespace TAVMAIN {

namespace {
int g_requests = 0;
}

bool LoadAPPResourceDLL(void* module) {
    if (!module)
        return false;
    ++g_requests;
    return true;
}

int GetAPPResourceRequestCount() {
    return g_requests;
}

} // namespace TAVMAIN
