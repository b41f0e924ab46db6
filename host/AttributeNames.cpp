#include "host/AttributeNames.h"

const char* const ATTR_SHIFTX = "Xshift";
const char* const ATTR_SHIFTY = "Yshift";
const char* const ATTR_SHIFTZ = "Zshift";
const char* const ATTR_NOPOINTS = "NoPoints";
const char* const ATTR_VALUESHIFT = "ValueShift";
const char* const ATTR_ELTINDEX = "EltIndex";
const char* const ATTR_SETDELETEFLAG = "SetDeleteFlag";
const char* const ATTR_ARRAYINDEX = "array_index";
