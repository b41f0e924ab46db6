/*
 * Defines two separate constant strings that hold the same text.
 */
#include "module/ModuleStrings.h"

namespace TavProc::ModuleStrings {

const CString ArrayIndexInterpolation("array_index");
const CString ArrayIndexSmoothing("array_index");

} // namespace TavProc::ModuleStrings
