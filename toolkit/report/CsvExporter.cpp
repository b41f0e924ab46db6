#include "toolkit/report/CsvExporter.h"

#include "toolkit/common/PrintableText.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/common/UtmProjection.h"
#include "toolkit/survey/SeriesReader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace tavproc {

namespace {

// The rows are written into one buffer, the numbers by std::to_chars, which gives the bytes
// printf gives for the same format ("%.3f" is fixed with 3 digits, "%.10g" general with 10).
class RowText {
public:
    explicit RowText(std::ostream& out) : m_out(out) { m_text.reserve(FLUSH + 256); }
    ~RowText() { Flush(); }

    void Put(char c) { m_text.push_back(c); }
    void Put(const char* text, std::size_t size) { m_text.append(text, size); }
    // A number as printf's "%.{digits}f" (`fixed`) or "%.{digits}g"; nothing for NaN.
    void Number(double v, bool fixed, int digits) {
        if (std::isnan(v))
            return;
        char buffer[400];
        auto done =
            std::to_chars(buffer, buffer + sizeof buffer, v,
                          fixed ? std::chars_format::fixed : std::chars_format::general, digits);
        m_text.append(buffer, done.ptr);
    }
    void IsoTime(double t) {
        char buffer[TimeText::ISO_SIZE];
        m_text.append(buffer, TimeText::FormatIsoTo(buffer, t, 3));
    }
    // Ends a row; the buffer goes out once it is large.
    void EndRow() {
        m_text.push_back('\n');
        if (m_text.size() >= FLUSH)
            Flush();
    }
    void Flush() {
        m_out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
        m_text.clear();
    }

private:
    static constexpr std::size_t FLUSH = 1 << 20;
    std::ostream& m_out;
    std::string m_text;
};

// A header name: control characters escaped, quoted where it holds a delimiter or a quote.
std::string Quote(const std::string& raw) {
    const std::string name = PrintableText::Escape(raw);
    if (name.find_first_of(",\"") == std::string::npos)
        return name;
    std::string q = "\"";
    for (char c : name)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

} // namespace

bool CsvExporter::Write(const DAX::FileAccess& file, const std::string& path,
                        const ExportOptions& options, std::ostream& out, std::string& error) {
    std::vector<CDataId> ids;
    if (options.items.empty()) {
        ids = SurveyLayout::EditedItems(file);
    } else {
        for (const std::string& name : options.items) {
            CDataId id = SurveyLayout::FindItem(file, name, path, error);
            if (!id.IsValid())
                return false;
            ids.push_back(id);
        }
    }
    if (ids.empty()) {
        error = path + " holds no items to export";
        return false;
    }
    std::optional<UtmProjection> projection = SurveyLayout::Projection(file);
    std::vector<Series> series(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k)
        if (!SeriesReader::Read(file, ids[k], series[k], error))
            return false;

    out << "# tavproc export of " << PrintableText::Escape(path) << "\n";
    if (projection)
        out << "# " << projection->ToRecord() << "\n";
    out << "time";
    for (const Series& s : series) {
        if (s.position) {
            out << ",x,y";
            if (projection)
                out << ",lat,lon";
            out << "," << Quote(s.name + "_deleted");
        } else if (s.elements.size() == 1 && s.elements[0] == s.name) {
            out << "," << Quote(s.name) << "," << Quote(s.name + "_deleted");
        } else {
            // NAME_ELEMENT for each element in block order, so that the import gives the item
            // back with its elements.
            for (const std::string& element : s.elements)
                out << "," << Quote(s.name + "_" + element);
            out << "," << Quote(s.name + "_deleted");
        }
    }
    out << "\n";

    // Merge the items' time stamps: one row per distinct time.
    std::vector<std::size_t> next(series.size(), 0);
    {
        RowText row(out);
        for (;;) {
            double t = std::numeric_limits<double>::infinity();
            for (std::size_t k = 0; k < series.size(); ++k) {
                const Series& s = series[k];
                while (next[k] < s.Size() && options.skipDeleted && s.deleted[next[k]])
                    ++next[k];
                if (next[k] < s.Size())
                    t = std::min(t, s.times[next[k]]);
            }
            if (std::isinf(t))
                break;
            if (options.isoTime)
                row.IsoTime(t);
            else
                row.Number(t, true, 6);
            for (std::size_t k = 0; k < series.size(); ++k) {
                const Series& s = series[k];
                bool here = next[k] < s.Size() && s.times[next[k]] == t;
                std::size_t i = next[k];
                if (s.position) {
                    if (here) {
                        row.Put(',');
                        row.Number(s.X(i), true, 3);
                        row.Put(',');
                        row.Number(s.Y(i), true, 3);
                        if (projection) {
                            double lat = 0.0, lon = 0.0;
                            projection->Reverse(s.X(i), s.Y(i), lat, lon);
                            row.Put(',');
                            row.Number(lat, true, 9);
                            row.Put(',');
                            row.Number(lon, true, 9);
                        }
                        row.Put(s.deleted[i] ? ",1" : ",0", 2);
                    } else {
                        row.Put(",,,,,", projection ? 5 : 3);
                    }
                } else {
                    if (here) {
                        for (unsigned short e = 0; e < s.width; ++e) {
                            row.Put(',');
                            row.Number(s.At(i, e), false, 10);
                        }
                        row.Put(s.deleted[i] ? ",1" : ",0", 2);
                    } else {
                        for (unsigned short e = 0; e <= s.width; ++e)
                            row.Put(',');
                    }
                }
                if (here)
                    ++next[k];
            }
            row.EndRow();
        }
    }
    if (!out) {
        error = "cannot write the export";
        return false;
    }
    return true;
}

} // namespace tavproc
