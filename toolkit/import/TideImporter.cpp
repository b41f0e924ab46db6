#include "toolkit/import/TideImporter.h"

#include "toolkit/common/TimeText.h"

#include <cctype>
#include <cmath>
#include <sstream>
#include <vector>

namespace tavproc {

namespace {

void Words(std::string_view line, std::vector<std::string_view>& words) {
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
}

bool IsHeader(const std::vector<std::string_view>& w) {
    bool date = false, time = false;
    for (std::string_view word : w) {
        date = date || word == "Date" || word == "date" || word == "DATE";
        time = time || word == "Time" || word == "time" || word == "TIME";
    }
    return date && time;
}

// "a/b/yyyy": the two leading numbers and the year.
bool SlashDate(std::string_view word, int& a, int& b, int& year) {
    if (word.size() != 10 || word[2] != '/' || word[5] != '/')
        return false;
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u})
        if (word[i] < '0' || word[i] > '9')
            return false;
    a = (word[0] - '0') * 10 + (word[1] - '0');
    b = (word[3] - '0') * 10 + (word[4] - '0');
    year = std::stoi(std::string(word.substr(6)));
    return true;
}

// Column positions of a NOAA header.
struct Columns {
    int date = -1, time = -1, level = -1, sigma = -1, inferred = -1, limit = -1;
    std::size_t count = 0;
};

Columns FromHeader(const std::vector<std::string_view>& w) {
    Columns c;
    c.count = w.size();
    for (std::size_t i = 0; i < w.size(); ++i) {
        std::string n(w[i]);
        for (char& ch : n)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        int k = static_cast<int>(i);
        if (n == "date")
            c.date = k;
        else if (n == "time")
            c.time = k;
        else if (n == "wl" || n == "height" || n == "level" || n == "value" || n == "water_level")
            c.level = k;
        else if (n == "sigma")
            c.sigma = k;
        else if (n == "i" || n == "inferred")
            c.inferred = k;
        else if (n == "l" || n == "limit")
            c.limit = k;
    }
    return c;
}

} // namespace

bool TideImporter::LooksLikeRecord(std::string_view line) {
    std::vector<std::string_view> w;
    Words(line, w);
    if (w.size() < 2)
        return false;
    if (IsHeader(w))
        return true;
    int a = 0, b = 0, year = 0;
    double t = 0.0, v = 0.0;
    if (w.size() >= 4 && SlashDate(w[1], a, b, year) && TimeText::ParseTimeOfDay(w[2], t))
        return TimeText::ParseNumber(w[3], v);
    if (w.size() >= 3 && TimeText::ParseIso(std::string(w[0]) + " " + std::string(w[1]), t))
        return TimeText::ParseNumber(w[2], v);
    return w.size() == 2 && TimeText::ParseIso(w[0], t) && TimeText::ParseNumber(w[1], v);
}

bool TideImporter::Read(LineReader& reader, ImportData& data, std::string& error) {
    data.format = FormatName();
    std::vector<std::string_view> w;
    std::string_view line;

    // The day/month order of a/b/yyyy dates: given, or told by a field above 12.
    bool dayFirst = true;
    if (m_options.dateOrder == "mdy") {
        dayFirst = false;
    } else if (m_options.dateOrder != "dmy") {
        // A reader of its own over the same text: the progress runs with the reading pass only.
        LineReader scan(reader.Text());
        bool aBig = false, bBig = false;
        while (scan.Next(line)) {
            Words(line, w);
            int a = 0, b = 0, year = 0;
            if (w.size() >= 2 && SlashDate(w[1], a, b, year)) {
                aBig = aBig || a > 12;
                bBig = bBig || b > 12;
            }
        }
        if (aBig && bBig) {
            error = "the dates of " + data.source +
                    " have values above 12 in both the day and the month place";
            return false;
        }
        dayFirst = !bBig;
    }

    ImportSeries level;
    level.name = "water level";
    level.elements = {"level", "sigma", "inferred", "limit"};

    Columns columns;
    bool noaa = false;
    TimeSpan span;
    RecordOrder order;
    while (reader.Next(line)) {
        ++data.counts.lines;
        std::size_t number = reader.LineNumber();
        Words(line, w);
        if (w.empty())
            continue;
        if (w[0][0] == '#') {
            ++data.counts.comments;
            continue;
        }
        if (IsHeader(w)) {
            ++data.counts.comments;
            columns = FromHeader(w);
            noaa = columns.date >= 0 && columns.time >= 0 && columns.level >= 0;
            continue;
        }
        double t = 0.0;
        double value = 0.0;
        double sigma = std::nan("");
        double inferred = 0.0, limit = 0.0;
        bool ok = false;
        int a = 0, b = 0, year = 0;
        if (noaa || (w.size() >= 4 && SlashDate(w[1], a, b, year))) {
            Columns c = columns;
            if (!noaa) {
                // Without a header: station, date, time, level, then sigma and the two flags
                // where the record has them.
                c = Columns();
                c.date = 1;
                c.time = 2;
                c.level = 3;
                c.count = w.size();
                if (w.size() == 5 || w.size() == 7)
                    c.sigma = 4;
                if (w.size() >= 6) {
                    c.inferred = static_cast<int>(w.size()) - 2;
                    c.limit = static_cast<int>(w.size()) - 1;
                }
            }
            // A record without sigma has one word less than the header.
            bool noSigma = c.sigma >= 0 && w.size() + 1 == c.count;
            auto at = [&](int column) -> std::string_view {
                if (column < 0)
                    return {};
                if (noSigma && column > c.sigma)
                    --column;
                return static_cast<std::size_t>(column) < w.size() ? w[column] : std::string_view();
            };
            double tod = 0.0;
            ok = (w.size() == c.count || noSigma) && SlashDate(at(c.date), a, b, year) &&
                 TimeText::ParseTimeOfDay(at(c.time), tod) &&
                 TimeText::ParseNumber(at(c.level), value);
            int day = dayFirst ? a : b;
            int month = dayFirst ? b : a;
            ok = ok && TimeText::IsValidDate(year, month, day);
            if (ok) {
                t = static_cast<double>(TimeText::DaysFromCivil(year, month, day)) * 86400.0 + tod;
                if (c.sigma >= 0 && !noSigma)
                    ok = TimeText::ParseNumber(at(c.sigma), sigma);
                if (ok && c.inferred >= 0)
                    ok = TimeText::ParseNumber(at(c.inferred), inferred);
                if (ok && c.limit >= 0)
                    ok = TimeText::ParseNumber(at(c.limit), limit);
            }
        } else if (w.size() == 3) {
            ok = TimeText::ParseIso(std::string(w[0]) + " " + std::string(w[1]), t) &&
                 TimeText::ParseNumber(w[2], value);
        } else if (w.size() == 2) {
            ok = TimeText::ParseTime(w[0], t) && TimeText::ParseNumber(w[1], value);
        }
        if (!ok) {
            data.rejects.Add(RejectReason::Garbled, number);
            continue;
        }
        if (!span.Accept(t, number, data.rejects) || !order.Accept(t, number, data.rejects))
            continue;
        level.times.push_back(t);
        level.values.insert(level.values.end(), {value, sigma, inferred, limit});
        level.deleted.push_back(0);
    }
    if (level.Size() > 0)
        data.series.push_back(std::move(level));
    std::string hint = span.Hint();
    if (!hint.empty())
        data.notes.push_back(hint);
    return true;
}

} // namespace tavproc
