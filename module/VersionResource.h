#pragma once

// The library's version resource: its version and the texts a host reads from the loaded
// module. The shared library's file name carries the same version (libTavProcessorsR.so.4.0.0.10,
// SONAME libTavProcessorsR.so.4).

namespace TavProc::VersionResource {

constexpr unsigned int MAJOR = 4;
constexpr unsigned int MINOR = 0;
constexpr unsigned int PATCH = 0;
constexpr unsigned int BUILD = 10;
// One byte per part from the top, the form the host's version check takes.
constexpr unsigned int PACKED = (MAJOR << 24) | (MINOR << 16) | (PATCH << 8) | BUILD;
static_assert(PACKED == 0x0400000A);

constexpr const char* FILE_VERSION = "4,0,0,10";
constexpr const char* PRODUCT_VERSION = "4,0,0,10";
constexpr const char* FILE_DESCRIPTION = "TavProcessors DLL";
constexpr const char* INTERNAL_NAME = "TavProcessors";
constexpr const char* ORIGINAL_FILENAME = "TavProcessors.DLL";
constexpr const char* PRODUCT_NAME = "TavProcessors Dynamic Link Library";

} // namespace TavProc::VersionResource
