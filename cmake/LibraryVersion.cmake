# The library's version in its file name and SONAME: libTavProcessorsR.so.4.0.0.10, SONAME
# libTavProcessorsR.so.4. module/VersionResource.h holds the same version for the host's
# version check; the module tests compare the two.
set_target_properties(TavProcessorsR PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
