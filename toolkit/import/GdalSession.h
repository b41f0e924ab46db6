#pragma once

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <string>
#include <utility>

// The functions of GDAL/OGR the tool calls. GDAL and the hundred libraries it links take longer
// to load than most of the tool's commands take to run, so the tool does not link it: it loads
// the library when a command first needs it (the GPX import, the GIS exports) and calls these
// through gdal::NAME, which has the signature of GDAL's own NAME.
#define TAVPROC_GDAL_FUNCTIONS(X)                                                                  \
    X(CPLErrorReset)                                                                               \
    X(CPLGetLastErrorMsg)                                                                          \
    X(CPLGetLastErrorType)                                                                         \
    X(CPLPopErrorHandler)                                                                          \
    X(CPLPushErrorHandler)                                                                         \
    X(CPLQuietErrorHandler)                                                                        \
    X(CPLSetThreadLocalConfigOption)                                                               \
    X(CSLDestroy)                                                                                  \
    X(CSLSetNameValue)                                                                             \
    X(GDALAllRegister)                                                                             \
    X(GDALClose)                                                                                   \
    X(GDALCreate)                                                                                  \
    X(GDALDatasetCommitTransaction)                                                                \
    X(GDALDatasetCreateLayer)                                                                      \
    X(GDALDatasetGetLayerByName)                                                                   \
    X(GDALDatasetStartTransaction)                                                                 \
    X(GDALDatasetTestCapability)                                                                   \
    X(GDALGetDriverByName)                                                                         \
    X(GDALOpenEx)                                                                                  \
    X(OGR_FD_GetFieldIndex)                                                                        \
    X(OGR_F_Create)                                                                                \
    X(OGR_F_Destroy)                                                                               \
    X(OGR_F_GetFieldAsDateTimeEx)                                                                  \
    X(OGR_F_GetFieldAsDouble)                                                                      \
    X(OGR_F_GetFieldAsInteger)                                                                     \
    X(OGR_F_GetGeometryRef)                                                                        \
    X(OGR_F_IsFieldSetAndNotNull)                                                                  \
    X(OGR_F_SetFieldDateTimeEx)                                                                    \
    X(OGR_F_SetFieldDouble)                                                                        \
    X(OGR_F_SetFieldInteger)                                                                       \
    X(OGR_F_SetFieldNull)                                                                          \
    X(OGR_F_SetGeometryDirectly)                                                                   \
    X(OGR_Fld_Create)                                                                              \
    X(OGR_Fld_Destroy)                                                                             \
    X(OGR_G_CreateGeometry)                                                                        \
    X(OGR_G_GetX)                                                                                  \
    X(OGR_G_GetY)                                                                                  \
    X(OGR_G_IsEmpty)                                                                               \
    X(OGR_G_SetPoint_2D)                                                                           \
    X(OGR_L_CreateFeature)                                                                         \
    X(OGR_L_CreateField)                                                                           \
    X(OGR_L_GetFeatureCount)                                                                       \
    X(OGR_L_GetLayerDefn)                                                                          \
    X(OGR_L_GetNextFeature)                                                                        \
    X(OGR_L_ResetReading)                                                                          \
    X(OSRImportFromEPSG)                                                                           \
    X(OSRNewSpatialReference)                                                                      \
    X(OSRRelease)                                                                                  \
    X(OSRSetAxisMappingStrategy)                                                                   \
    X(VSIFCloseL)                                                                                  \
    X(VSIFileFromMemBuffer)                                                                        \
    X(VSIFree)                                                                                     \
    X(VSIGetMemFileBuffer)                                                                         \
    X(VSIUnlink)

namespace tavproc {
namespace gdal {

// The loaded library's functions.
struct Api {
#define TAVPROC_GDAL_MEMBER(name) decltype(&::name) name = nullptr;
    TAVPROC_GDAL_FUNCTIONS(TAVPROC_GDAL_MEMBER)
#undef TAVPROC_GDAL_MEMBER
};

// Loads the library on the first call; null, with `error` set, when it cannot be loaded or lacks
// a function.
const Api* Load(std::string& error);
// The functions, once Load has succeeded.
const Api& Loaded();

#define TAVPROC_GDAL_CALL(name)                                                                    \
    template <typename... Args> decltype(auto) name(Args&&... args) {                              \
        return Loaded().name(std::forward<Args>(args)...);                                         \
    }
TAVPROC_GDAL_FUNCTIONS(TAVPROC_GDAL_CALL)
#undef TAVPROC_GDAL_CALL

} // namespace gdal

// The time the tool works with GDAL/OGR (the GPX import, the GIS exports): the library is
// loaded and its drivers registered once, and GDAL's messages are gathered instead of printed,
// so that a failure is reported as one line with Last(). Check Ready() before any call.
class GdalSession {
public:
    GdalSession();
    GdalSession(const GdalSession&) = delete;
    GdalSession& operator=(const GdalSession&) = delete;
    ~GdalSession();
    // Whether GDAL is loaded; `error` tells why not.
    bool Ready(std::string& error) const;
    // GDAL's last message.
    static std::string Last();

private:
    bool m_ready = false;
    std::string m_error;
};

} // namespace tavproc
