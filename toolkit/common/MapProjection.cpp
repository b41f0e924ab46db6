#include "toolkit/common/MapProjection.h"

#include <proj.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <utility>

namespace tavproc {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A PROJ context of our own: no network (a transformation never fetches grids behind the user's
// back) and no log lines on standard error (the errors are reported as one line by the caller).
PJ_CONTEXT* NewContext() {
    PJ_CONTEXT* ctx = proj_context_create();
    proj_context_set_enable_network(ctx, 0);
    proj_log_level(ctx, PJ_LOG_NONE);
    return ctx;
}

// Owns one PJ.
struct Pj {
    PJ* p = nullptr;
    Pj() = default;
    explicit Pj(PJ* object) : p(object) {}
    Pj(const Pj&) = delete;
    Pj& operator=(const Pj&) = delete;
    Pj(Pj&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    Pj& operator=(Pj&& other) noexcept {
        std::swap(p, other.p);
        return *this;
    }
    ~Pj() { proj_destroy(p); }
    explicit operator bool() const { return p != nullptr; }
};

std::string LastError(PJ_CONTEXT* ctx) {
    int code = proj_context_errno(ctx);
    const char* text = code ? proj_context_errno_string(ctx, code) : nullptr;
    return text ? text : "unknown to PROJ";
}

// "EPSG:25832" for an object with an identifier, else empty.
std::string IdOf(const PJ* object) {
    const char* auth = proj_get_id_auth_name(object, 0);
    const char* code = proj_get_id_code(object, 0);
    return auth && code ? std::string(auth) + ":" + code : std::string();
}

// Quotes a record value: double quotes around it, backslash before a quote or a backslash, line
// ends written as \n, so that a record stays one line.
std::string QuoteValue(const std::string& value) {
    std::string q = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            q += '\\', q += c;
        else if (c == '\n')
            q += "\\n";
        else if (c == '\r')
            q += "\\r";
        else
            q += c;
    }
    return q + "\"";
}

// The words key=value of a record, values quoted or plain. False for an unclosed quote.
bool ParseRecord(const std::string& record, std::map<std::string, std::string>& fields) {
    std::size_t i = 0;
    while (i < record.size()) {
        while (i < record.size() && record[i] == ' ')
            ++i;
        std::size_t equals = record.find('=', i);
        if (i >= record.size() || equals == std::string::npos)
            break;
        std::string key = record.substr(i, equals - i);
        i = equals + 1;
        std::string value;
        if (i < record.size() && record[i] == '"') {
            ++i;
            bool closed = false;
            while (i < record.size()) {
                char c = record[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < record.size()) {
                    char e = record[i++];
                    value += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
                } else {
                    value += c;
                }
            }
            if (!closed)
                return false;
        } else {
            std::size_t end = record.find(' ', i);
            if (end == std::string::npos)
                end = record.size();
            value = record.substr(i, end - i);
            i = end;
        }
        fields[key] = value;
    }
    return true;
}

std::string FormatNumber(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return buffer;
}

} // namespace

struct MapProjection::Proj {
    PJ_CONTEXT* ctx = nullptr;
    Pj operation; // WGS84 longitude, latitude (degrees) to easting, northing (metres)
    std::string definition, name, id, pipeline;
    double accuracy = -1.0;
    double lat = NaN, lon = NaN; // the place the transformation was chosen for

    Proj() : ctx(NewContext()) {}
    Proj(const Proj&) = delete;
    Proj& operator=(const Proj&) = delete;
    ~Proj() {
        operation = Pj();
        proj_context_destroy(ctx);
    }
};

namespace {

// The CRS of a definition and its horizontal projected part (itself, the horizontal part of a
// compound CRS, the base of a bound CRS). False with a reason.
bool MakeCrs(PJ_CONTEXT* ctx, const std::string& definition, Pj& crs, Pj& projected,
             std::string& error) {
    const std::string what = "--crs '" + definition + "'";
    if (definition.empty()) {
        error = "--crs needs a CRS (an EPSG code such as EPSG:25832, or a PROJ string)";
        return false;
    }
    // A PROJ string names a CRS with +type=crs; without it PROJ reads a bare conversion.
    std::string text = definition;
    if (!text.empty() && text[0] == '+' && text.find("+type=crs") == std::string::npos)
        text += " +type=crs";
    crs = Pj(proj_create(ctx, text.c_str()));
    if (!crs) {
        error = what + " is not a coordinate reference system PROJ knows (" + LastError(ctx) + ")";
        return false;
    }
    Pj horizontal;
    PJ* at = crs.p;
    if (proj_get_type(at) == PJ_TYPE_COMPOUND_CRS) {
        horizontal = Pj(proj_crs_get_sub_crs(ctx, at, 0));
        at = horizontal.p;
    }
    if (at && proj_get_type(at) == PJ_TYPE_BOUND_CRS) {
        Pj base(proj_get_source_crs(ctx, at));
        horizontal = std::move(base);
        at = horizontal.p;
    }
    if (!at || !proj_is_crs(at)) {
        error = what + " is not a coordinate reference system (PROJ reads it as another kind of "
                       "object)";
        return false;
    }
    if (proj_get_type(at) != PJ_TYPE_PROJECTED_CRS) {
        error = what + " (" + proj_get_name(at) +
                ") is not a projected CRS: positions are edited in metres, so --crs needs a "
                "projected one (such as EPSG:25832 or EPSG:3857)";
        return false;
    }
    Pj cs(proj_crs_get_coordinate_system(ctx, at));
    int axes = cs ? proj_cs_get_axis_count(ctx, cs.p) : 0;
    for (int a = 0; a < axes && a < 2; ++a) {
        double factor = 0.0;
        const char* unit = nullptr;
        if (!proj_cs_get_axis_info(ctx, cs.p, a, nullptr, nullptr, nullptr, &factor, &unit, nullptr,
                                   nullptr) ||
            factor != 1.0) {
            error = what + " (" + proj_get_name(at) + ") has axes in " +
                    (unit ? unit : "another unit") +
                    ": positions are edited in metres, so --crs needs a CRS in metres";
            return false;
        }
    }
    projected = Pj(proj_clone(ctx, at));
    return true;
}

// The transformation from WGS84 longitude and latitude to the easting and northing of `crs`,
// chosen for (lat, lon) where given. False with a reason.
bool ChooseOperation(MapProjection::Proj& p, const Pj& crs, std::string& error) {
    PJ_CONTEXT* ctx = p.ctx;
    Pj wgs84(proj_create(ctx, "EPSG:4326"));
    PJ_OPERATION_FACTORY_CONTEXT* factory = proj_create_operation_factory_context(ctx, nullptr);
    if (!wgs84 || !factory) {
        if (factory)
            proj_operation_factory_context_destroy(factory);
        error = "PROJ cannot make WGS84 (EPSG:4326): is its database (proj.db) installed? (" +
                LastError(ctx) + ")";
        return false;
    }
    proj_operation_factory_context_set_grid_availability_use(
        ctx, factory, PROJ_GRID_AVAILABILITY_DISCARD_OPERATION_IF_MISSING_GRID);
    proj_operation_factory_context_set_spatial_criterion(
        ctx, factory, PROJ_SPATIAL_CRITERION_PARTIAL_INTERSECTION);
    if (std::isfinite(p.lat) && std::isfinite(p.lon))
        proj_operation_factory_context_set_area_of_interest(ctx, factory, p.lon, p.lat, p.lon,
                                                            p.lat);
    PJ_OBJ_LIST* list = proj_create_operations(ctx, wgs84.p, crs.p, factory);
    proj_operation_factory_context_destroy(factory);
    const int count = list ? proj_list_get_count(list) : 0;
    Pj best(count > 0 ? proj_list_get(ctx, list, 0) : nullptr);
    if (list)
        proj_list_destroy(list);
    const std::string what = "--crs '" + p.definition + "' (" + p.name + ")";
    if (!best) {
        error = what + ": PROJ has no transformation from WGS84 to it (" + LastError(ctx) + ")";
        return false;
    }
    if (proj_coordoperation_has_ballpark_transformation(ctx, best.p)) {
        error = what +
                ": PROJ knows no transformation from WGS84 to its datum here without grids that "
                "are not installed, only a ballpark shift (errors of up to hundreds of metres); "
                "install its grid into PROJ's data folder or give another CRS";
        return false;
    }
    p.accuracy = proj_coordoperation_get_accuracy(ctx, best.p);
    // A conversion alone (a CRS on WGS84 itself) changes no datum: it is exact, though PROJ gives
    // conversions no accuracy.
    if (p.accuracy < 0.0 && proj_get_type(best.p) == PJ_TYPE_CONVERSION)
        p.accuracy = 0.0;
    p.operation = Pj(proj_normalize_for_visualization(ctx, best.p));
    if (!p.operation) {
        error = what + ": PROJ cannot use the transformation to it (" + LastError(ctx) + ")";
        return false;
    }
    const char* pipeline = proj_as_proj_string(ctx, p.operation.p, PJ_PROJ_5, nullptr);
    p.pipeline = pipeline ? pipeline : "";
    return true;
}

bool Build(const std::string& definition, double lat, double lon, bool metres, double x, double y,
           std::shared_ptr<MapProjection::Proj>& out, std::string& error) {
    auto p = std::make_shared<MapProjection::Proj>();
    Pj crs, projected;
    if (!MakeCrs(p->ctx, definition, crs, projected, error))
        return false;
    p->definition = definition;
    p->name = proj_get_name(projected.p) ? proj_get_name(projected.p) : "unnamed";
    p->id = IdOf(crs.p);
    if (metres) {
        // The place from the CRS's own inverse (on its own datum: near enough to choose by).
        Pj geodetic(proj_crs_get_geodetic_crs(p->ctx, projected.p));
        Pj inverse(geodetic ? proj_create_crs_to_crs_from_pj(p->ctx, projected.p, geodetic.p,
                                                             nullptr, nullptr)
                            : nullptr);
        Pj normal(inverse ? proj_normalize_for_visualization(p->ctx, inverse.p) : nullptr);
        if (normal) {
            PJ_COORD c = proj_trans(normal.p, PJ_FWD, proj_coord(x, y, 0.0, HUGE_VAL));
            if (c.xy.x != HUGE_VAL && std::isfinite(c.xy.x) && std::isfinite(c.xy.y)) {
                lon = c.xy.x;
                lat = c.xy.y;
            }
        }
    }
    p->lat = lat;
    p->lon = lon;
    if (!ChooseOperation(*p, crs, error))
        return false;
    out = p;
    return true;
}

} // namespace

bool MapProjection::CheckCrs(const std::string& definition, std::string& error) {
    PJ_CONTEXT* ctx = NewContext();
    Pj crs, projected;
    bool ok = MakeCrs(ctx, definition, crs, projected, error);
    crs = Pj();
    projected = Pj();
    proj_context_destroy(ctx);
    return ok;
}

bool MapProjection::ForCrs(const std::string& definition, double lat, double lon,
                           MapProjection& projection, std::string& error) {
    std::shared_ptr<Proj> p;
    if (!Build(definition, lat, lon, false, 0.0, 0.0, p, error))
        return false;
    projection = MapProjection();
    projection.m_crs = p;
    return true;
}

bool MapProjection::ForCrsMetres(const std::string& definition, double x, double y,
                                 MapProjection& projection, std::string& error) {
    std::shared_ptr<Proj> p;
    if (!Build(definition, NaN, NaN, true, x, y, p, error))
        return false;
    projection = MapProjection();
    projection.m_crs = p;
    return true;
}

std::string MapProjection::Crs() const {
    return m_crs ? m_crs->definition : std::string();
}

double MapProjection::Accuracy() const {
    return m_crs ? m_crs->accuracy : 0.0;
}

void MapProjection::Forward(double lat, double lon, double& x, double& y) const {
    if (!m_crs) {
        m_utm.Forward(lat, lon, x, y);
        return;
    }
    PJ_COORD c = proj_trans(m_crs->operation.p, PJ_FWD, proj_coord(lon, lat, 0.0, HUGE_VAL));
    bool ok = c.xy.x != HUGE_VAL && std::isfinite(c.xy.x) && std::isfinite(c.xy.y);
    x = ok ? c.xy.x : NaN;
    y = ok ? c.xy.y : NaN;
}

void MapProjection::Reverse(double x, double y, double& lat, double& lon) const {
    if (!m_crs) {
        m_utm.Reverse(x, y, lat, lon);
        return;
    }
    PJ_COORD c = proj_trans(m_crs->operation.p, PJ_INV, proj_coord(x, y, 0.0, HUGE_VAL));
    bool ok = c.lp.lam != HUGE_VAL && std::isfinite(c.xy.x) && std::isfinite(c.xy.y);
    lon = ok ? c.xy.x : NaN;
    lat = ok ? c.xy.y : NaN;
}

std::string MapProjection::ToRecord() const {
    if (!m_crs)
        return m_utm.ToRecord();
    const Proj& p = *m_crs;
    std::string record = "projection=CRS crs=" + QuoteValue(p.definition) +
                         " name=" + QuoteValue(p.name) +
                         " accuracy=" + (p.accuracy < 0 ? "unknown" : FormatNumber(p.accuracy));
    if (std::isfinite(p.lat) && std::isfinite(p.lon))
        record += " lat=" + FormatNumber(p.lat) + " lon=" + FormatNumber(p.lon);
    if (!p.pipeline.empty())
        record += " operation=" + QuoteValue(p.pipeline);
    return record;
}

bool MapProjection::FromRecord(const std::string& record, MapProjection& projection,
                               std::string* error) {
    UtmProjection utm;
    if (UtmProjection::FromRecord(record, utm)) {
        projection = MapProjection(utm);
        return true;
    }
    std::map<std::string, std::string> fields;
    if (!ParseRecord(record, fields) || fields["projection"] != "CRS" || fields["crs"].empty())
        return false;
    std::string why;
    auto number = [&fields](const char* key) {
        auto at = fields.find(key);
        if (at == fields.end())
            return NaN;
        char* end = nullptr;
        double v = std::strtod(at->second.c_str(), &end);
        return end && *end == '\0' ? v : NaN;
    };
    const std::string& operation = fields["operation"];
    if (operation.empty()) {
        // No transformation kept: choose it again for the place kept.
        if (!ForCrs(fields["crs"], number("lat"), number("lon"), projection, why)) {
            if (error)
                *error = why;
            return false;
        }
        return true;
    }
    auto p = std::make_shared<Proj>();
    p->definition = fields["crs"];
    p->name = fields.count("name") ? fields["name"] : fields["crs"];
    p->pipeline = operation;
    p->accuracy = fields["accuracy"] == "unknown" ? -1.0 : number("accuracy");
    if (std::isnan(p->accuracy))
        p->accuracy = -1.0;
    p->lat = number("lat");
    p->lon = number("lon");
    p->operation = Pj(proj_create(p->ctx, operation.c_str()));
    if (!p->operation) {
        if (error)
            *error = "PROJ cannot make the transformation the file records for " + p->definition +
                     " (" + LastError(p->ctx) + ")";
        return false;
    }
    Pj crs(proj_create(p->ctx, p->definition.c_str()));
    if (crs)
        p->id = IdOf(crs.p);
    projection = MapProjection();
    projection.m_crs = p;
    return true;
}

std::string MapProjection::Describe() const {
    if (!m_crs)
        return m_utm.Describe();
    const Proj& p = *m_crs;
    std::string text = p.name;
    if (!p.id.empty())
        text += " (" + p.id + ")";
    else if (p.name != p.definition)
        text += " (" + p.definition + ")";
    if (p.accuracy == 0.0)
        text += ", exact from WGS84";
    else if (p.accuracy > 0.0)
        text += ", from WGS84 to " + FormatNumber(p.accuracy) + " m";
    else
        text += ", from WGS84 to an accuracy PROJ does not know";
    return text;
}

} // namespace tavproc
