#include "tavproc/CsvImporter.h"

#include "tavproc/TimeText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace tavproc {

namespace {

constexpr std::size_t NONE = static_cast<std::size_t>(-1);

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

bool IsTimeName(const std::string& n) {
    return IsOneOf(n, {"time", "t", "timestamp", "datetime", "date_time", "date time", "utc",
                       "time_utc", "epoch", "seconds"});
}

std::string Trim(std::string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1])))
        --b;
    return std::string(text.substr(a, b - a));
}

// What each column of the header means.
struct Layout {
    std::size_t time = NONE, date = NONE; // a time column, or a date column with `time`
    std::size_t x = NONE, y = NONE, lat = NONE, lon = NONE;
    std::size_t positionDeleted = NONE;
    struct Value {
        std::size_t column;
        std::string name;
        std::size_t deleted = NONE;
    };
    std::vector<Value> values;
    std::vector<std::string> names;
};

Layout MakeLayout(const std::vector<std::string>& header) {
    Layout l;
    for (const std::string& h : header)
        l.names.push_back(CsvImporter::NormaliseName(h));
    const auto& n = l.names;
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (l.time == NONE && IsTimeName(n[i]))
            l.time = i;
        else if (l.date == NONE && n[i] == "date")
            l.date = i;
    }
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (i == l.time || i == l.date)
            continue;
        if (l.x == NONE && IsOneOf(n[i], {"x", "easting", "east", "e"}))
            l.x = i;
        else if (l.y == NONE && IsOneOf(n[i], {"y", "northing", "north", "n"}))
            l.y = i;
        else if (l.lat == NONE && IsOneOf(n[i], {"lat", "latitude"}))
            l.lat = i;
        else if (l.lon == NONE && IsOneOf(n[i], {"lon", "long", "longitude", "lng"}))
            l.lon = i;
    }
    bool xy = l.x != NONE && l.y != NONE;
    bool latlon = l.lat != NONE && l.lon != NONE;
    if (!xy)
        l.x = l.y = NONE;
    if (!latlon)
        l.lat = l.lon = NONE;
    for (std::size_t i = 0; i < n.size(); ++i) {
        bool used = i == l.time || i == l.date || i == l.x || i == l.y || i == l.lat || i == l.lon;
        if (used)
            continue;
        const std::string& name = n[i];
        bool deletedColumn = name == "deleted" ||
                             (name.size() > 8 && name.compare(name.size() - 8, 8, "_deleted") == 0);
        if (deletedColumn)
            continue;
        // Latitude or longitude given alone, or x without y, are read as values.
        l.values.push_back({i, name.empty() ? "column " + std::to_string(i + 1) : name});
    }
    for (std::size_t i = 0; i < n.size(); ++i) {
        const std::string& name = n[i];
        if (name == "deleted" || name == "position_deleted") {
            if (xy || latlon)
                l.positionDeleted = i;
            else if (l.values.size() == 1 && name == "deleted")
                l.values[0].deleted = i;
        } else if (name.size() > 8 && name.compare(name.size() - 8, 8, "_deleted") == 0) {
            std::string base = name.substr(0, name.size() - 8);
            bool matched = false;
            for (Layout::Value& v : l.values)
                if (v.name == base) {
                    v.deleted = i;
                    matched = true;
                }
            // The marks of a position item of another name ("track_deleted").
            if (!matched && (xy || latlon) && l.positionDeleted == NONE)
                l.positionDeleted = i;
        }
    }
    return l;
}

bool ParseFlag(const std::string& field, bool& flag) {
    if (field.empty() || field == "0" || field == "false" || field == "no") {
        flag = false;
        return true;
    }
    if (field == "1" || field == "true" || field == "yes" || field == "deleted") {
        flag = true;
        return true;
    }
    return false;
}

} // namespace

std::string CsvImporter::NormaliseName(std::string_view name) {
    std::string text = Trim(name);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    std::size_t cut = text.find_first_of(":([");
    if (cut != std::string::npos && cut > 0)
        text = text.substr(0, cut);
    text = Trim(text);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

char CsvImporter::FindDelimiter(std::string_view header) {
    std::size_t commas = std::count(header.begin(), header.end(), ',');
    std::size_t semicolons = std::count(header.begin(), header.end(), ';');
    std::size_t tabs = std::count(header.begin(), header.end(), '\t');
    if (tabs > commas && tabs >= semicolons)
        return '\t';
    if (semicolons > commas)
        return ';';
    return ',';
}

void CsvImporter::Split(std::string_view line, char delimiter, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == delimiter) {
            fields.push_back(Trim(field));
            field.clear();
            if (fields.size() == MAX_COLUMNS)
                break;
        } else {
            field += c;
        }
    }
    fields.push_back(Trim(field));
}

bool CsvImporter::LooksLikeHeader(std::string_view line) {
    char delimiter = FindDelimiter(line);
    if (line.find(delimiter) == std::string_view::npos)
        return false;
    std::vector<std::string> fields;
    Split(line, delimiter, fields);
    Layout l = MakeLayout(fields);
    return l.time != NONE;
}

bool CsvImporter::Read(LineReader& reader, ImportData& data, std::string& error) {
    data.format = FormatName();
    std::string_view line;
    std::vector<std::string> fields;
    Layout layout;
    char delimiter = ',';
    bool haveHeader = false;
    std::optional<UtmProjection> recorded;

    ImportSeries position;
    position.name = "position";
    position.position = true;
    position.elements = {"X", "Y"};
    std::vector<ImportSeries> values;

    RecordOrder order;
    bool firstLatLon = false;
    double firstLat = 0.0, firstLon = 0.0;
    while (reader.Next(line)) {
        ++data.counts.lines;
        std::size_t number = reader.LineNumber();
        if (Trim(line).empty())
            continue;
        if (line[0] == '#') {
            ++data.counts.comments;
            UtmProjection p;
            std::size_t at = line.find("projection=");
            if (at != std::string_view::npos &&
                UtmProjection::FromRecord(std::string(line.substr(at)), p))
                recorded = p;
            continue;
        }
        if (!haveHeader) {
            delimiter = FindDelimiter(line);
            Split(line, delimiter, fields);
            if (fields.size() > MAX_COLUMNS) {
                error = "the header of " + data.source + " (line " + std::to_string(number) +
                        ") has more than " + std::to_string(MAX_COLUMNS) +
                        " columns, more than a table may have";
                return false;
            }
            layout = MakeLayout(fields);
            if (layout.time == NONE) {
                error = "no time column in the header of " + data.source + " (line " +
                        std::to_string(number) + ")";
                return false;
            }
            if (layout.date != NONE && layout.names[layout.time] != "time")
                layout.date = NONE;
            ++data.counts.comments;
            haveHeader = true;
            if (layout.x != NONE)
                position.rawElements = {"x", "y"};
            else if (layout.lat != NONE)
                position.rawElements = {"latitude", "longitude"};
            for (const Layout::Value& v : layout.values) {
                ImportSeries s;
                s.name = v.name;
                s.elements = {v.name};
                values.push_back(std::move(s));
            }
            continue;
        }

        Split(line, delimiter, fields);
        if (fields.size() != layout.names.size()) {
            data.rejects.Add(RejectReason::Garbled, number);
            continue;
        }
        // Time.
        double t = 0.0;
        bool timeOk = false;
        if (layout.date != NONE) {
            double tod = 0.0;
            timeOk = TimeText::ParseIso(fields[layout.date], t) &&
                     TimeText::ParseTimeOfDay(fields[layout.time], tod);
            t += tod;
        } else {
            timeOk = TimeText::ParseTime(fields[layout.time], t);
        }
        if (!timeOk) {
            data.rejects.Add(RejectReason::Garbled, number);
            continue;
        }
        // Every field is checked before anything of the row is kept.
        bool garbled = false;
        auto number_of = [&](std::size_t column, bool& has, double& v) {
            has = false;
            if (column == NONE || fields[column].empty())
                return;
            if (TimeText::ParseNumber(fields[column], v))
                has = true;
            else
                garbled = true;
        };
        bool hx = false, hy = false, hlat = false, hlon = false;
        double x = 0, y = 0, lat = 0, lon = 0;
        number_of(layout.x, hx, x);
        number_of(layout.y, hy, y);
        number_of(layout.lat, hlat, lat);
        number_of(layout.lon, hlon, lon);
        if ((hlat && std::fabs(lat) > 90.0) || (hlon && std::fabs(lon) > 180.0))
            garbled = true;
        bool positionDeleted = false;
        if (layout.positionDeleted != NONE &&
            !ParseFlag(fields[layout.positionDeleted], positionDeleted))
            garbled = true;
        std::vector<double> v(values.size(), 0.0);
        std::vector<char> has(values.size(), 0);
        std::vector<char> del(values.size(), 0);
        for (std::size_t i = 0; i < values.size(); ++i) {
            bool h = false;
            number_of(layout.values[i].column, h, v[i]);
            has[i] = h;
            bool d = false;
            if (layout.values[i].deleted != NONE && !ParseFlag(fields[layout.values[i].deleted], d))
                garbled = true;
            del[i] = d;
        }
        if (garbled) {
            data.rejects.Add(RejectReason::Garbled, number);
            continue;
        }
        if (!order.Accept(t, number, data.rejects))
            continue;

        bool positionColumns = layout.x != NONE || layout.lat != NONE;
        if (positionColumns) {
            bool hasXY = layout.x != NONE ? (hx && hy) : (hlat && hlon);
            bool partial = layout.x != NONE ? (hx != hy) : (hlat != hlon);
            if (partial) {
                data.rejects.Add(RejectReason::Garbled, number);
            } else if (!hasXY) {
                data.rejects.Add(RejectReason::NoFix, number);
            } else {
                position.times.push_back(t);
                position.deleted.push_back(positionDeleted ? 1 : 0);
                if (layout.x != NONE) {
                    position.values.insert(position.values.end(), {x, y});
                    position.raw.insert(position.raw.end(), {x, y});
                    if (hlat && hlon && !firstLatLon) {
                        firstLatLon = true;
                        firstLat = lat;
                        firstLon = lon;
                    }
                } else {
                    position.raw.insert(position.raw.end(), {lat, lon});
                }
            }
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!has[i])
                continue;
            values[i].times.push_back(t);
            values[i].values.push_back(v[i]);
            values[i].deleted.push_back(del[i] ? 1 : 0);
        }
    }
    if (!haveHeader) {
        error = "no header line in " + data.source;
        return false;
    }
    if (position.Size() > 0)
        data.series.push_back(std::move(position));
    for (ImportSeries& s : values)
        if (s.Size() > 0)
            data.series.push_back(std::move(s));
    if (layout.x != NONE) {
        // Metres as given; the projection, where known, lets the export give latitude and
        // longitude back.
        if (recorded)
            data.projection = recorded;
        else if (m_options.zone)
            data.projection = UtmProjection(*m_options.zone, m_options.north.value_or(true));
        else if (firstLatLon)
            data.projection = UtmProjection::ForFix(firstLat, firstLon, std::nullopt, std::nullopt);
    } else if (layout.lat != NONE) {
        ProjectPositions(data);
    }
    return true;
}

} // namespace tavproc
