#pragma once

#include <cpl_error.h>
#include <gdal.h>

#include <mutex>
#include <string>

namespace tavproc {

// The time the tool works with GDAL/OGR (the GPX import, the GIS exports): the drivers are
// registered once, and GDAL's messages are gathered instead of printed, so that a failure is
// reported as one line with Last().
class GdalSession {
public:
    GdalSession() {
        static std::once_flag once;
        std::call_once(once, [] { GDALAllRegister(); });
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    GdalSession(const GdalSession&) = delete;
    GdalSession& operator=(const GdalSession&) = delete;
    ~GdalSession() { CPLPopErrorHandler(); }

    // GDAL's last message.
    static std::string Last() {
        const char* message = CPLGetLastErrorMsg();
        return message && *message ? message : "GDAL gives no reason";
    }
};

} // namespace tavproc
