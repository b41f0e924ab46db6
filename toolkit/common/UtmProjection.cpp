#include "toolkit/common/UtmProjection.h"

#include <GeographicLib/TransverseMercator.hpp>
#include <GeographicLib/UTMUPS.hpp>

#include <cmath>
#include <sstream>

namespace tavproc {

namespace {
constexpr double FALSE_EASTING = 500000.0;
constexpr double FALSE_NORTHING_SOUTH = 10000000.0;
} // namespace

UtmProjection UtmProjection::ForFix(double lat, double lon, std::optional<int> zone,
                                    std::optional<bool> north) {
    int z = 0;
    if (zone) {
        z = *zone;
    } else {
        z = GeographicLib::UTMUPS::StandardZone(lat, lon);
        // Polar fixes have no UTM zone of their own; take the zone of their longitude.
        if (z < 1)
            z = static_cast<int>(std::floor((lon + 180.0) / 6.0)) % 60 + 1;
    }
    return UtmProjection(z, north ? *north : lat >= 0.0);
}

bool UtmProjection::ParseZone(std::string_view text, int& zone, std::optional<bool>& north) {
    std::size_t pos = 0;
    int value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos < 2)
        value = value * 10 + (text[pos++] - '0');
    if (pos == 0 || value < 1 || value > 60)
        return false;
    std::optional<bool> hemisphere;
    if (pos < text.size()) {
        char c = text[pos++];
        if (c == 'N' || c == 'n')
            hemisphere = true;
        else if (c == 'S' || c == 's')
            hemisphere = false;
        else
            return false;
    }
    if (pos != text.size())
        return false;
    zone = value;
    north = hemisphere;
    return true;
}

void UtmProjection::Forward(double lat, double lon, double& x, double& y) const {
    double tx = 0.0, ty = 0.0;
    GeographicLib::TransverseMercator::UTM().Forward(CentralMeridian(), lat, lon, tx, ty);
    x = tx + FALSE_EASTING;
    y = ty + (m_north ? 0.0 : FALSE_NORTHING_SOUTH);
}

void UtmProjection::Reverse(double x, double y, double& lat, double& lon) const {
    double tx = x - FALSE_EASTING;
    double ty = y - (m_north ? 0.0 : FALSE_NORTHING_SOUTH);
    GeographicLib::TransverseMercator::UTM().Reverse(CentralMeridian(), tx, ty, lat, lon);
}

std::string UtmProjection::ToRecord() const {
    return "projection=UTM zone=" + std::to_string(m_zone) +
           " hemisphere=" + (m_north ? "N" : "S") + " datum=WGS84";
}

bool UtmProjection::FromRecord(const std::string& record, UtmProjection& projection) {
    std::istringstream in(record);
    std::string word;
    bool utm = false;
    int zone = 0;
    std::optional<bool> north;
    while (in >> word) {
        if (word == "projection=UTM")
            utm = true;
        else if (word.rfind("zone=", 0) == 0) {
            std::optional<bool> ignored;
            if (!ParseZone(word.substr(5), zone, ignored))
                return false;
        } else if (word == "hemisphere=N")
            north = true;
        else if (word == "hemisphere=S")
            north = false;
    }
    if (!utm || zone == 0 || !north)
        return false;
    projection = UtmProjection(zone, *north);
    return true;
}

std::string UtmProjection::Describe() const {
    return "UTM zone " + std::to_string(m_zone) + (m_north ? "N" : "S") + " (WGS84)";
}

} // namespace tavproc
