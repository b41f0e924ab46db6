#pragma once

#include "host/HostExport.h"

// Names of the attributes that edits carry. The position shifts are also spelt "Xshift" and
// "Yshift" by the library itself; they are the same texts.
extern TAVHOST_API const char* const ATTR_SHIFTX;     // "Xshift": shift of the X element
extern TAVHOST_API const char* const ATTR_SHIFTY;     // "Yshift": shift of the Y element
extern TAVHOST_API const char* const ATTR_SHIFTZ;     // "Zshift": shift of Z, or a fill's time step
extern TAVHOST_API const char* const ATTR_NOPOINTS;   // number of blocks a fill creates
extern TAVHOST_API const char* const ATTR_VALUESHIFT; // shift of one value
extern TAVHOST_API const char* const ATTR_ELTINDEX;   // element the value shift applies to
extern TAVHOST_API const char* const ATTR_SETDELETEFLAG; // "SetDeleteFlag": 1 deletes, 0 undeletes
extern TAVHOST_API const char* const ATTR_ARRAYINDEX;    // "array_index": entry of an array element
