#pragma once

#include "toolkit/common/UtmProjection.h"

#include <memory>
#include <optional>
#include <string>

namespace tavproc {

// The map projection of a survey data file's positions: latitude and longitude on WGS84 (as GNSS
// receivers give them) to X and Y in metres, and back. Either UTM in one zone (the default,
// through GeographicLib) or any projected coordinate reference system PROJ knows, given as an
// EPSG code ("EPSG:25832"), a PROJ string or WKT (through PROJ's transformation from WGS84).
//
// A CRS on another datum than WGS84 needs a datum transformation. The one chosen is PROJ's best
// for the place of the data among those it can do with the grids installed; one that PROJ could
// only do as a "ballpark" shift (no known transformation, errors of up to hundreds of metres) is
// refused. The accuracy PROJ gives for the one chosen is kept and shown.
//
// Copies share the PROJ objects; the class is for use from one thread at a time.
class MapProjection {
public:
    // The parameter block of a survey data file that holds the projection record.
    static constexpr int PARAMETER_BLOCK = UtmProjection::PARAMETER_BLOCK;

    MapProjection() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): a UTM zone is a projection.
    MapProjection(const UtmProjection& utm) : m_utm(utm) {}

    // Checks a CRS definition without a place: that PROJ knows it and that it is a projected CRS
    // in metres. False with a one-line reason.
    static bool CheckCrs(const std::string& definition, std::string& error);
    // The projection to the CRS `definition` for data around latitude `lat` and longitude `lon`
    // (degrees); false with a one-line reason for a CRS PROJ does not know, one that is not
    // projected in metres, or one PROJ can reach from WGS84 only by a ballpark shift.
    static bool ForCrs(const std::string& definition, double lat, double lon,
                       MapProjection& projection, std::string& error);
    // The same for data given in the CRS's metres: the place is found from (x, y).
    static bool ForCrsMetres(const std::string& definition, double x, double y,
                             MapProjection& projection, std::string& error);

    bool IsUtm() const { return !m_crs; }
    bool IsValid() const { return m_crs ? true : m_utm.IsValid(); }
    // The UTM zone and hemisphere (zone 0 for a CRS).
    int Zone() const { return m_crs ? 0 : m_utm.Zone(); }
    bool North() const { return m_utm.North(); }
    // The definition given ("EPSG:25832"); empty for UTM.
    std::string Crs() const;
    // The accuracy of the transformation from WGS84 in metres: 0 where exact (UTM, a CRS on
    // WGS84), negative where PROJ does not know it.
    double Accuracy() const;

    // NaN for a point the projection cannot take.
    void Forward(double lat, double lon, double& x, double& y) const;
    void Reverse(double x, double y, double& lat, double& lon) const;

    // The record kept in the file. UTM: "projection=UTM zone=15 hemisphere=N datum=WGS84" (as
    // files have always had it). A CRS: "projection=CRS crs=\"EPSG:25832\" name=\"...\"
    // accuracy=1 operation=\"+proj=pipeline ...\"": the definition, its name, the accuracy and
    // the transformation as a PROJ pipeline, so that the file is read back with exactly the
    // transformation it was made with.
    std::string ToRecord() const;
    // False for a text that is no projection record, or whose CRS PROJ cannot make (`error`
    // then says why, where given).
    static bool FromRecord(const std::string& record, MapProjection& projection,
                           std::string* error = nullptr);
    // "UTM zone 15N (WGS84)"; "ETRS89 / UTM zone 32N (EPSG:25832), from WGS84 to 1 m".
    std::string Describe() const;

    struct Proj; // the PROJ objects of a CRS

private:
    UtmProjection m_utm;
    std::shared_ptr<const Proj> m_crs;
};

} // namespace tavproc
