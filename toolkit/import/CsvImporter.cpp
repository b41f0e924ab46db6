#include "toolkit/import/CsvImporter.h"

#include "toolkit/common/FixQuality.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/import/DecimalText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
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

// What a row's cell is read as, per column of the header.
enum class CellKind : unsigned char { Ignored, Time, TimeOfDay, Date, Number, Flag };

// The cells of one row as read, per column: numbers (with whether the cell held one), marks
// and the parts of the time. Every column's entry is written by each row that has as many
// cells as the header, so nothing needs clearing between rows.
struct RowCells {
    std::vector<CellKind> kinds;
    std::vector<double> numbers;
    std::vector<char> has;   // the number cell held a number (it was not empty)
    std::vector<char> flags; // the marks cell read 1
    std::vector<char> empty; // the marks cell was empty
    std::size_t count = 0;   // cells in the row
    double time = 0.0, timeOfDay = 0.0, date = 0.0;
    bool timeOk = false, timeOfDayOk = false, dateOk = false;
    bool garbled = false; // a cell holds what its column cannot

    void Start() {
        count = 0;
        timeOk = timeOfDayOk = dateOk = false;
        garbled = false;
    }
    // Reads one cell (trimmed) of column `column`.
    void Read(std::size_t column, std::string_view cell) {
        switch (kinds[column]) {
        case CellKind::Ignored:
            break;
        case CellKind::Time:
            timeOk = TimeText::ParseTime(cell, time);
            break;
        case CellKind::TimeOfDay:
            timeOfDayOk = TimeText::ParseTimeOfDay(cell, timeOfDay);
            break;
        case CellKind::Date:
            dateOk = TimeText::ParseIso(cell, date);
            break;
        case CellKind::Number:
            has[column] = 0;
            if (cell.empty())
                break;
            if (TimeText::ParseNumber(cell, numbers[column]))
                has[column] = 1;
            else
                garbled = true;
            break;
        case CellKind::Flag: {
            bool flag = false;
            empty[column] = cell.empty();
            if (!ParseFlag(cell, flag))
                garbled = true;
            flags[column] = flag;
            break;
        }
        }
    }
};

// Reads the cells of a row that holds no quote in one pass, without splitting it first. The row
// runs from `p` up to its first LF or to `end`, whichever comes first: a line of a LineReader,
// or the rest of a text of LF (or CRLF) lines read straight through. Number and time cells are
// read by std::from_chars where they stand and checked to be followed by nothing but spaces up
// to the delimiter; any other cell (and a number cell that is not a plain number) is found,
// trimmed and read as RowCells::Read reads a cell of a split line. Gives where the row ends
// (its LF, or `end`); null, with nothing to be taken from `row`, for a row that holds a quote
// (it has to be split by the quotes) or more cells than the header (which the split counts).
const char* ReadPlainRow(const char* p, const char* const end, char delimiter, RowCells& row) {
    row.Start();
    const std::size_t columns = row.kinds.size();
    auto space = [delimiter](char c) { return c != delimiter && c != '\n' && IsSpace(c); };
    auto after = [delimiter](char c) { return c == delimiter || c == '\n'; };
    for (;;) {
        // At the start of a cell.
        if (row.count == columns)
            return nullptr;
        const std::size_t column = row.count++;
        const CellKind kind = row.kinds[column];
        bool done = false;
        if (kind == CellKind::Number || kind == CellKind::Time) {
            const char* q = p;
            while (q < end && space(*q))
                ++q;
            if (kind == CellKind::Number && (q == end || after(*q))) {
                row.has[column] = 0;
                p = q;
                done = true;
            } else {
                const char* first = q < end && *q == '+' ? q + 1 : q;
                double v = 0.0;
                auto result = DecimalText::Read(first, end, v);
                const char* stop = result.ptr;
                while (stop < end && space(*stop))
                    ++stop;
                if (result.ec == std::errc() && (stop == end || after(*stop)) && std::isfinite(v)) {
                    if (kind == CellKind::Number) {
                        row.numbers[column] = v;
                        row.has[column] = 1;
                    } else {
                        row.time = v;
                        row.timeOk = true;
                    }
                    p = stop;
                    done = true;
                }
            }
        }
        if (!done) {
            const char* stop = p;
            while (stop < end && !after(*stop)) {
                if (*stop == '"')
                    return nullptr;
                ++stop;
            }
            row.Read(column, TrimView(std::string_view(p, static_cast<std::size_t>(stop - p))));
            p = stop;
        }
        // At the delimiter after the cell, or at the end of the row.
        if (p == end || *p == '\n')
            return p;
        ++p;
    }
}

// Appends the time and marks of a block to a series.
void AddBlock(ImportSeries& s, double time, bool deleted, bool filled) {
    s.times.push_back(time);
    s.deleted.push_back(deleted ? 1 : 0);
    s.filled.push_back(filled ? 1 : 0);
}

void AddPair(std::vector<double>& to, double a, double b) {
    to.push_back(a);
    to.push_back(b);
}

// The kind of every column of a layout.
std::vector<CellKind> KindsOf(const Layout& layout) {
    std::vector<CellKind> kinds(layout.names.size(), CellKind::Ignored);
    auto set = [&kinds](std::size_t column, CellKind kind) {
        if (column != NONE)
            kinds[column] = kind;
    };
    if (layout.date != NONE) {
        set(layout.date, CellKind::Date);
        set(layout.time, CellKind::TimeOfDay);
    } else {
        set(layout.time, CellKind::Time);
    }
    for (std::size_t column : {layout.x, layout.y, layout.lat, layout.lon})
        set(column, CellKind::Number);
    for (std::size_t column : layout.quality)
        set(column, CellKind::Number);
    set(layout.positionDeleted, CellKind::Flag);
    set(layout.positionFilled, CellKind::Flag);
    for (const Layout::Value& v : layout.values) {
        for (std::size_t column : v.columns)
            set(column, CellKind::Number);
        set(v.deleted, CellKind::Flag);
        set(v.filled, CellKind::Flag);
    }
    return kinds;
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
    std::vector<double> rowValues;   // the cells of every value item of a row, item after item
    std::vector<char> has, del, fil; // per value item
    RowCells cells;
    bool reserved = false;
    bool qualityColumns = false; // the layout has a column of the receiver's quality
    bool firstLatLon = false;
    double firstLat = 0.0, firstLon = 0.0;
    for (;;) {
        // Once the columns have room, a row of a text of LF lines is read straight from the
        // text; every other line (blank, a comment, the header, one that holds a quote or cells
        // too many, a last line without a line end) comes from the reader and is read as a line.
        bool read = false;
        if (reserved && reader.LfLines()) {
            const std::string_view rest = reader.Rest();
            if (!rest.empty() && !IsSpace(rest[0]) && rest[0] != '#') {
                const char* end = rest.data() + rest.size();
                const char* stop = ReadPlainRow(rest.data(), end, delimiter, cells);
                if (stop && stop != end) {
                    reader.Skip(static_cast<std::size_t>(stop - rest.data()) + 1);
                    read = true;
                }
            }
        }
        if (!read && !reader.Next(line))
            break;
        ++data.counts.lines;
        std::size_t number = reader.LineNumber();
        if (!read) {
            if (line.empty() || (IsSpace(line[0]) && TrimView(line).empty()))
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
                for (std::size_t column : layout.quality)
                    qualityColumns = qualityColumns || column != NONE;
                const std::size_t columns = layout.names.size();
                cells.kinds = KindsOf(layout);
                cells.numbers.assign(columns, 0.0);
                cells.has.assign(columns, 0);
                cells.flags.assign(columns, 0);
                cells.empty.assign(columns, 0);
                std::size_t valueColumns = 0;
                for (const Layout::Value& v : layout.values)
                    valueColumns += v.columns.size();
                rowValues.assign(valueColumns, 0.0);
                has.assign(values.size(), 0);
                del.assign(values.size(), 0);
                fil.assign(values.size(), 0);
                continue;
            }
            if (!reserved) {
                // Room for as many rows as lines of this one's length fill the rest of the text,
                // so that the columns do not grow by copying; room never used is never touched.
                // At most four times the text's size in all, whatever lines follow this one.
                reserved = true;
                const bool positionColumns = layout.x != NONE || layout.lat != NONE;
                std::size_t perRow =
                    positionColumns ? 10 + 8 * (2 + position.rawElements.size()) : 0;
                for (const Layout::Value& v : layout.values)
                    perRow += 10 + 8 * v.columns.size();
                const std::size_t rest = reader.Text().size() - reader.Offset();
                const std::size_t rows =
                    std::min(rest / (line.size() + 1),
                             4 * reader.Text().size() / std::max<std::size_t>(perRow, 1)) +
                    2;
                if (positionColumns) {
                    position.times.reserve(rows);
                    position.deleted.reserve(rows);
                    position.filled.reserve(rows);
                    position.values.reserve(layout.x != NONE ? 2 * rows : 0);
                    position.raw.reserve(rows * position.rawElements.size());
                }
                for (std::size_t i = 0; i < values.size(); ++i) {
                    values[i].times.reserve(rows);
                    values[i].deleted.reserve(rows);
                    values[i].filled.reserve(rows);
                    values[i].values.reserve(rows * layout.values[i].columns.size());
                }
            }
        }
        if (!read && !ReadPlainRow(line.data(), line.data() + line.size(), delimiter, cells)) {
            // Quotes protect delimiters: split the line by them first.
            SplitCells(line, delimiter, fields, quotedFields);
            cells.Start();
            cells.count = fields.size();
            if (fields.size() == cells.kinds.size())
                for (std::size_t c = 0; c < fields.size(); ++c)
                    cells.Read(c, fields[c]);
        }
        if (cells.count != layout.names.size()) {
            data.rejects.Add(RejectReason::Garbled, number);
            continue;
        }
        // Time.
        double t = 0.0;
        bool timeOk = false;
        if (layout.date != NONE) {
            timeOk = cells.dateOk && cells.timeOfDayOk;
            t = cells.date + cells.timeOfDay;
        } else {
            timeOk = cells.timeOk;
            t = cells.time;
        }
        if (!timeOk) {
            data.rejects.Add(RejectReason::Garbled, number);
            continue;
        }
        // Every field is checked before anything of the row is kept.
        bool garbled = cells.garbled;
        auto number_of = [&cells](std::size_t column, bool& has, double& v) {
            has = column != NONE && cells.has[column];
            if (has)
                v = cells.numbers[column];
        };
        auto flag_of = [&cells](std::size_t column) {
            return column != NONE && cells.flags[column];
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
        if (qualityColumns)
            for (int f = 0; f < FixQuality::Count; ++f) {
                bool h = false;
                number_of(layout.quality[f], h, quality[f]);
                if (!h)
                    quality[f] = std::numeric_limits<double>::quiet_NaN();
            }
        const bool positionDeleted = flag_of(layout.positionDeleted);
        const bool positionFilled = flag_of(layout.positionFilled);
        // A value item has a block where any of its cells holds a number; an empty cell of an
        // item of several elements is a missing value (NaN), as the export writes one.
        double* rowValue = rowValues.data();
        for (std::size_t i = 0; i < values.size(); ++i) {
            const Layout::Value& item = layout.values[i];
            has[i] = 0;
            for (std::size_t column : item.columns) {
                bool h = false;
                double value = std::numeric_limits<double>::quiet_NaN();
                number_of(column, h, value);
                has[i] = has[i] || h;
                *rowValue++ = h ? value : std::numeric_limits<double>::quiet_NaN();
            }
            del[i] = flag_of(item.deleted);
            fil[i] = flag_of(item.filled);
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
            cells.empty[layout.positionDeleted] && !hx && !hy && !hlat && !hlon)
            positionColumns = false;
        if (positionColumns) {
            bool hasXY = layout.x != NONE ? (hx && hy) : (hlat && hlon);
            bool partial = layout.x != NONE ? (hx != hy) : (hlat != hlon);
            if (partial) {
                data.rejects.Add(RejectReason::Garbled, number);
            } else if (!hasXY) {
                data.rejects.Add(RejectReason::NoFix, number);
            } else {
                AddBlock(position, t, positionDeleted, positionFilled);
                if (layout.x != NONE) {
                    AddPair(position.values, x, y);
                    AddPair(position.raw, x, y);
                    if (hlat && hlon && !firstLatLon) {
                        firstLatLon = true;
                        firstLat = lat;
                        firstLon = lon;
                    }
                } else {
                    AddPair(position.raw, lat, lon);
                }
                if (qualityColumns)
                    for (int f = 0; f < FixQuality::Count; ++f)
                        if (layout.quality[f] != NONE)
                            position.raw.push_back(quality[f]);
            }
        }
        const double* cell = rowValues.data();
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::size_t width = layout.values[i].columns.size();
            if (has[i]) {
                AddBlock(values[i], t, del[i], fil[i]);
                if (width == 1)
                    values[i].values.push_back(*cell);
                else
                    values[i].values.insert(values[i].values.end(), cell, cell + width);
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
