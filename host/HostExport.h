#pragma once

// Symbols of the host layer library (TavHostR) that programs and the library may use.
#if defined(TAVHOST_BUILDING)
#define TAVHOST_API __attribute__((visibility("default")))
#else
#define TAVHOST_API
#endif
