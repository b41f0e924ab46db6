#include "toolkit/import/CsvImporter.h"

#include "toolkit/common/FixQuality.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"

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

// The item a column of marks named by word belongs to: word gives "", "NAME_word" gives NAME.
// False for any other column.
bool ItemOfMarks(const std::string& name, const std::string& word, std::string& item) {
    if (name == word) {
        item.clear();
        return true;
    }
    const std::string suffix = "_" + word;
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        item = name.substr(0, name.size() - suffix.size());
        return true;
    }
    return false;
}

// The item a marks column belongs to: "deleted" gives "", "NAME_deleted" gives NAME. False for
// a column that holds no marks.
bool MarksOf(const std::string& name, std::string& item) {
    return ItemOfMarks(name, "deleted", item);
}

// The item a fill marks column belongs to: "filled" gives "", "NAME_filled" gives NAME.
bool FilledOf(const std::string& name, std::string& item) {
    return ItemOfMarks(name, "filled", item);
}

// What each column of the header means.
struct Layout {
    std::size_t time = NONE, date = NONE; // a time column, or a date column with `time`
    std::size_t x = NONE, y = NONE, lat = NONE, lon = NONE;
    std::size_t positionDeleted = NONE;
    // The receiver's quality of the position, per FixQuality field its column (with a
    // position only).
    std::size_t quality[FixQuality::Count] = {};
    std::size_t positionFilled = NONE;
    // A value item: one column per element.
    struct Value {
        std::string name;
        std::vector<std::size_t> columns;
        std::vector<std::string> elements;
        std::size_t deleted = NONE;
        std::size_t filled = NONE; // the marks of blocks a gap fill added
    };
    std::vector<Value> values;
    std::vector<std::string> names;
};

// The columns of an item of several elements, as the export writes them: NAME or NAME_ELEMENT
// each, side by side, closed by NAME_deleted. Scans back from the marks column at `marks` over
// the columns not yet taken; an empty item when none belongs to it.
Layout::Value GroupBefore(const std::vector<std::string>& n, std::size_t marks,
                          const std::string& item, const std::vector<char>& taken) {
    Layout::Value v;
    v.name = item;
    v.deleted = marks;
    std::string base;
    const std::string prefix = item + "_";
    for (std::size_t c = marks; c-- > 0;) {
        if (taken[c] || MarksOf(n[c], base))
            break;
        std::string element;
        if (n[c] == item)
            element = item;
        else if (n[c].size() > prefix.size() && n[c].compare(0, prefix.size(), prefix) == 0)
            element = n[c].substr(prefix.size());
        else
            break;
        if (std::find(v.elements.begin(), v.elements.end(), element) != v.elements.end())
            break;
        v.columns.insert(v.columns.begin(), c);
        v.elements.insert(v.elements.begin(), element);
    }
    return v;
}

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
    std::vector<char> taken(n.size(), 0);
    if (l.time != NONE)
        taken[l.time] = 1;
    if (l.date != NONE)
        taken[l.date] = 1;
    // Fill marks columns (as the export writes them after an item's marks) are set apart until
    // their item is known; one that belongs to no item is read as values after all.
    std::vector<std::size_t> fills;
    std::string filledItem;
    for (std::size_t i = 0; i < n.size(); ++i)
        if (!taken[i] && FilledOf(n[i], filledItem)) {
            fills.push_back(i);
            taken[i] = 1;
        }
    // Items with their marks column right after their own columns come first: a column of
    // theirs keeps its item even where its name would say position or time ("position" and
    // its "position_deleted" beside the track's own marks).
    std::string item;
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (!MarksOf(n[i], item) || item.empty())
            continue;
        Layout::Value v = GroupBefore(n, i, item, taken);
        if (v.columns.empty())
            continue;
        for (std::size_t c : v.columns)
            taken[c] = 1;
        taken[i] = 1;
        l.values.push_back(std::move(v));
    }
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (taken[i])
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
    for (std::size_t i : {l.x, l.y, l.lat, l.lon})
        if (i != NONE)
            taken[i] = 1;
    for (std::size_t& q : l.quality)
        q = NONE;
    for (std::size_t i = 0; i < n.size() && (xy || latlon); ++i) {
        int f = FixQuality::Find(n[i]);
        if (!taken[i] && f >= 0 && l.quality[f] == NONE) {
            l.quality[f] = i;
            taken[i] = 1;
        }
    }
    for (std::size_t i : fills) {
        FilledOf(n[i], filledItem);
        bool matched = false;
        for (Layout::Value& v : l.values)
            if (!filledItem.empty() && v.name == filledItem && v.filled == NONE) {
                v.filled = i;
                matched = true;
                break;
            }
        if (!matched && (xy || latlon) && l.positionFilled == NONE) {
            l.positionFilled = i;
            matched = true;
        }
        if (!matched)
            taken[i] = 0;
    }
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (taken[i] || MarksOf(n[i], item))
            continue;
        // Latitude or longitude given alone, or x without y, are read as values.
        const std::string name = n[i].empty() ? "column " + std::to_string(i + 1) : n[i];
        Layout::Value v;
        v.name = name;
        v.columns = {i};
        v.elements = {name};
        l.values.push_back(std::move(v));
    }
    // In the order of the header.
    std::stable_sort(l.values.begin(), l.values.end(),
                     [](const Layout::Value& a, const Layout::Value& b) {
                         return a.columns.front() < b.columns.front();
                     });
    // The marks columns that stand apart from their item.
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (taken[i] || !MarksOf(n[i], item))
            continue;
        if ((item.empty() || item == "position") && (xy || latlon)) {
            l.positionDeleted = i;
            continue;
        }
        if (item.empty()) {
            if (l.values.size() == 1 && l.values[0].deleted == NONE)
                l.values[0].deleted = i;
            continue;
        }
        bool matched = false;
        for (Layout::Value& v : l.values)
            if (v.name == item && v.deleted == NONE) {
                v.deleted = i;
                matched = true;
            }
        // The marks of a position item of another name ("track_deleted").
        if (!matched && (xy || latlon) && l.positionDeleted == NONE)
            l.positionDeleted = i;
    }
    return l;
}

bool ParseFlag(std::string_view field, bool& flag) {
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

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view TrimView(std::string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && IsSpace(text[a]))
        ++a;
    while (b > a && IsSpace(text[b - 1]))
        --b;
    return text.substr(a, b - a);
}

// The fields of a row as CsvImporter::Split gives them, as views: into the line where it holds
// no quote, else into `quoted`, which then holds the fields.
void SplitCells(std::string_view line, char delimiter, std::vector<std::string_view>& cells,
                std::vector<std::string>& quoted) {
    cells.clear();
    if (line.find('"') != std::string_view::npos) {
        CsvImporter::Split(line, delimiter, quoted);
        cells.assign(quoted.begin(), quoted.end());
        return;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t end = line.find(delimiter, start);
        if (end == std::string_view::npos) {
            cells.push_back(TrimView(line.substr(start)));
            return;
        }
        cells.push_back(TrimView(line.substr(start, end - start)));
        start = end + 1;
        if (cells.size() == CsvImporter::MAX_COLUMNS) {
            cells.push_back(std::string_view());
            return;
        }
    }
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
    std::vector<std::string> header;
    std::vector<std::string_view> fields;
    std::vector<std::string> quotedFields;
    Layout layout;
    char delimiter = ',';
    bool haveHeader = false;
    std::optional<MapProjection> recorded;

    ImportSeries position;
    position.name = "position";
    position.position = true;
    position.elements = {"X", "Y"};
    std::vector<ImportSeries> values;

    TimeSpan span;
    RecordOrder order;
    std::vector<double> rowValues; // the cells of every value item of a row, item after item
    std::vector<char> has, del, fil;
    bool firstLatLon = false;
    double firstLat = 0.0, firstLon = 0.0;
    while (reader.Next(line)) {
        ++data.counts.lines;
        std::size_t number = reader.LineNumber();
        if (TrimView(line).empty())
            continue;
        if (line[0] == '#') {
            ++data.counts.comments;
            MapProjection p;
            std::size_t at = line.find("projection=");
            if (at != std::string_view::npos &&
                MapProjection::FromRecord(std::string(line.substr(at)), p))
                recorded = p;
            continue;
        }
        if (!haveHeader) {
            delimiter = FindDelimiter(line);
            Split(line, delimiter, header);
            if (header.size() > MAX_COLUMNS) {
                error = "the header of " + data.source + " (line " + std::to_string(number) +
                        ") has more than " + std::to_string(MAX_COLUMNS) +
                        " columns, more than a table may have";
                return false;
            }
            layout = MakeLayout(header);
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
            for (int f = 0; f < FixQuality::Count; ++f)
                if (layout.quality[f] != NONE)
                    position.rawElements.push_back(FixQuality::Name(f));
            for (const Layout::Value& v : layout.values) {
                ImportSeries s;
                s.name = v.name;
                s.elements = v.elements;
                // A table says nothing of units: a course or heading column is taken to hold
                // degrees, as logs and navigation tables write them.
                s.angle = SurveyLayout::IsAngleName(v.name);
                values.push_back(std::move(s));
            }
            continue;
        }

        SplitCells(line, delimiter, fields, quotedFields);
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
        double quality[FixQuality::Count];
        for (int f = 0; f < FixQuality::Count; ++f) {
            bool h = false;
            number_of(layout.quality[f], h, quality[f]);
            if (!h)
                quality[f] = std::numeric_limits<double>::quiet_NaN();
        }
        bool positionDeleted = false;
        if (layout.positionDeleted != NONE &&
            !ParseFlag(fields[layout.positionDeleted], positionDeleted))
            garbled = true;
        bool positionFilled = false;
        if (layout.positionFilled != NONE &&
            !ParseFlag(fields[layout.positionFilled], positionFilled))
            garbled = true;
        // A value item has a block where any of its cells holds a number; an empty cell of an
        // item of several elements is a missing value (NaN), as the export writes one.
        rowValues.clear();
        has.assign(values.size(), 0);
        del.assign(values.size(), 0);
        fil.assign(values.size(), 0);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const Layout::Value& item = layout.values[i];
            for (std::size_t column : item.columns) {
                bool h = false;
                double value = std::numeric_limits<double>::quiet_NaN();
                number_of(column, h, value);
                has[i] = has[i] || h;
                rowValues.push_back(h ? value : std::numeric_limits<double>::quiet_NaN());
            }
            bool d = false;
            if (item.deleted != NONE && !ParseFlag(fields[item.deleted], d))
                garbled = true;
            del[i] = d;
            bool f = false;
            if (item.filled != NONE && !ParseFlag(fields[item.filled], f))
                garbled = true;
            fil[i] = f;
        }
        if (garbled) {
            data.rejects.Add(RejectReason::Garbled, number);
            continue;
        }
        if (!span.Accept(t, number, data.rejects) || !order.Accept(t, number, data.rejects))
            continue;

        bool positionColumns = layout.x != NONE || layout.lat != NONE;
        // A row without any cell of the position, its marks cell included, holds no block of
        // it: the export writes such rows where only other items have a block.
        if (positionColumns && layout.positionDeleted != NONE &&
            fields[layout.positionDeleted].empty() && !hx && !hy && !hlat && !hlon)
            positionColumns = false;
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
                position.filled.push_back(positionFilled ? 1 : 0);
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
                for (int f = 0; f < FixQuality::Count; ++f)
                    if (layout.quality[f] != NONE)
                        position.raw.push_back(quality[f]);
            }
        }
        const double* cell = rowValues.data();
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::size_t width = layout.values[i].columns.size();
            if (has[i]) {
                values[i].times.push_back(t);
                values[i].values.insert(values[i].values.end(), cell, cell + width);
                values[i].deleted.push_back(del[i] ? 1 : 0);
                values[i].filled.push_back(fil[i] ? 1 : 0);
            }
            cell += width;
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
        const ImportSeries* track = data.Find("position");
        if (recorded) {
            data.projection = recorded;
        } else if (!m_options.crs.empty()) {
            MapProjection crs;
            const bool placed = track && track->position && track->Size() > 0;
            if (!MapProjection::ForCrsMetres(m_options.crs, placed ? track->values[0] : 0.0,
                                             placed ? track->values[1] : 0.0, crs, error))
                return false;
            data.projection = crs;
        } else if (m_options.zone)
            data.projection = UtmProjection(*m_options.zone, m_options.north.value_or(true));
        else if (firstLatLon)
            data.projection = UtmProjection::ForFix(firstLat, firstLon, std::nullopt, std::nullopt);
    } else if (layout.lat != NONE) {
        if (!ProjectPositions(data, error))
            return false;
    }
    std::string hint = span.Hint();
    if (!hint.empty())
        data.notes.push_back(hint);
    return true;
}

} // namespace tavproc
