#include "host/CExTime.h"

#include <chrono>

CExTime CExTime::GetCurTime() const {
    using namespace std::chrono;
    return CExTime(duration<double>(system_clock::now().time_since_epoch()).count());
}
