#include "host/CTavType.h"

CTavType::~CTavType() = default;
