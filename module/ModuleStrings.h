#pragma once

#include "host/CString.h"

// Attribute names the library spells itself and keeps for the life of the module, made when the
// library is loaded.
namespace TavProc::ModuleStrings {

// "array_index": the array entry a value move step shifts, written by the value interpolation.
extern const CString ArrayIndexInterpolation;
// "array_index": the same name, written by the value smoothing.
extern const CString ArrayIndexSmoothing;

} // namespace TavProc::ModuleStrings
