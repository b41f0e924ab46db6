#include "toolkit/common/FixQuality.h"

namespace tavproc {

namespace {

const char* const NAMES[FixQuality::Count] = {
    "quality",  "satellites", "hdop", "diff_age",  "pdop",      "vdop",
    "fix_mode", "mode",       "rms",  "sigma_lat", "sigma_lon", "sigma_alt",
};

} // namespace

const char* FixQuality::Name(int field) {
    return field >= 0 && field < Count ? NAMES[field] : "";
}

int FixQuality::Find(std::string_view name) {
    for (int f = 0; f < Count; ++f)
        if (name == NAMES[f])
            return f;
    return -1;
}

int FixQuality::ModeCode(char letter) {
    static const char order[] = "NADPRFEMS";
    for (int i = 0; order[i]; ++i)
        if (order[i] == letter)
            return i;
    return -1;
}

} // namespace tavproc
