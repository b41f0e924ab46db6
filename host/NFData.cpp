#include "host/NFData.h"

NFData::~NFData() = default;
