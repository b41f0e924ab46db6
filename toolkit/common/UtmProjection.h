#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavproc {

// Universal Transverse Mercator on WGS84 in one fixed zone and hemisphere: latitude and
// longitude in degrees to easting and northing in metres, and back. Points outside the zone
// are still projected with its central meridian, so that a track that crosses a zone border
// stays one continuous line.
class UtmProjection {
public:
    // The parameter block of a survey data file that holds the projection record.
    static constexpr int PARAMETER_BLOCK = 2;

    UtmProjection() = default;
    UtmProjection(int zone, bool north) : m_zone(zone), m_north(north) {}

    // The projection for a first fix: its standard zone and hemisphere unless given.
    static UtmProjection ForFix(double lat, double lon, std::optional<int> zone,
                                std::optional<bool> north);
    // "15", "15N", "32s": a zone 1..60 and an optional hemisphere letter.
    static bool ParseZone(std::string_view text, int& zone, std::optional<bool>& north);

    bool IsValid() const { return m_zone >= 1 && m_zone <= 60; }
    int Zone() const { return m_zone; }
    bool North() const { return m_north; }

    void Forward(double lat, double lon, double& x, double& y) const;
    void Reverse(double x, double y, double& lat, double& lon) const;

    // The record kept in the file: "projection=UTM zone=15 hemisphere=N datum=WGS84".
    std::string ToRecord() const;
    static bool FromRecord(const std::string& record, UtmProjection& projection);
    // "UTM zone 15N (WGS84)".
    std::string Describe() const;

private:
    double CentralMeridian() const { return 6.0 * m_zone - 183.0; }

    int m_zone = 0;
    bool m_north = true;
};

} // namespace tavproc
