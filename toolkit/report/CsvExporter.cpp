#include "toolkit/report/CsvExporter.h"

#include "toolkit/common/FixQuality.h"
#include "toolkit/common/MapProjection.h"
#include "toolkit/common/PrintableText.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/report/NumberFormat.h"
#include "toolkit/report/TrackMeasures.h"
#include "toolkit/survey/SeriesReader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace tavproc {

namespace {

// The rows are written into one buffer, the numbers by NumberFormat, which gives the bytes
// printf gives for the same format ("%.3f" is fixed with 3 digits, "%.10g" general with 10).
class RowText {
public:
    explicit RowText(std::ostream& out)
        : m_out(out), m_buffer(new char[SIZE]), m_at(m_buffer.get()) {}
    ~RowText() { Flush(); }

    void Put(char c) {
        Room(1);
        *m_at++ = c;
    }
    void Put(const char* text, std::size_t size) {
        if (size > SIZE / 2) {
            Flush();
            m_out.write(text, static_cast<std::streamsize>(size));
            return;
        }
        Room(size);
        std::memcpy(m_at, text, size);
        m_at += size;
    }
    // A number as printf's "%.{digits}f" (`fixed`) or "%.{digits}g"; nothing for NaN.
    void Number(double v, bool fixed, int digits) {
        if (std::isnan(v))
            return;
        Room(NumberFormat::MAX_SIZE);
        if (fixed)
            m_at = NumberFormat::Fixed(m_at, v, digits);
        else if (digits == 10)
            m_at = NumberFormat::General10(m_at, v);
        else
            m_at = std::to_chars(m_at, m_at + NumberFormat::MAX_SIZE, v, std::chars_format::general,
                                 digits)
                       .ptr;
    }
    void IsoTime(double t) {
        Room(TimeText::ISO_SIZE);
        m_at = TimeText::FormatIsoTo(m_at, t, 3);
    }
    void EndRow() { Put('\n'); }
    void Flush() {
        m_out.write(m_buffer.get(), static_cast<std::streamsize>(m_at - m_buffer.get()));
        m_at = m_buffer.get();
    }

private:
    static constexpr std::size_t SIZE = 1 << 20;
    // Makes room for `size` more bytes: the buffer goes out once it is nearly full.
    void Room(std::size_t size) {
        if (static_cast<std::size_t>(m_buffer.get() + SIZE - m_at) < size)
            Flush();
    }

    std::ostream& m_out;
    std::unique_ptr<char[]> m_buffer;
    char* m_at;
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

// The receiver's quality recorded with a position: per block of the edited item the values of
// the quality elements of its recorded item at the same time (NaN where that has no block, as
// for a block a fill added).
struct QualityColumns {
    std::vector<int> fields;        // FixQuality fields present, in FixQuality order
    std::vector<unsigned short> at; // their element indices in the recorded item
    Series recorded;
    std::size_t next = 0;

    bool Open(const DAX::FileAccess& file, const Series& edited, std::string& error) {
        CDataId device;
        if (!edited.position || !file.GetLinkedDevice(edited.id, device) || !file.HasItem(device))
            return true;
        // The quality elements, from the recorded item's schema: its values are read only
        // where it has any, and otherwise only checked to be readable.
        const ItemSchema* schema = file.GetItemSchema(device);
        for (int f = 0; f < FixQuality::Count; ++f)
            for (std::size_t e = 0; schema && e < schema->GetElementCount(); ++e)
                if (schema->GetElements()[e].name.str() == FixQuality::Name(f)) {
                    fields.push_back(f);
                    at.push_back(static_cast<unsigned short>(e));
                }
        if (fields.empty())
            return SeriesReader::Check(file, device, error);
        return SeriesReader::Read(file, device, recorded, error);
    }
    // The cells at time t; times come in increasing order.
    void Cells(double t, RowText& row) {
        while (next < recorded.Size() && recorded.times[next] < t)
            ++next;
        bool here = next < recorded.Size() && recorded.times[next] == t;
        for (unsigned short e : at) {
            row.Put(',');
            if (here)
                row.Number(recorded.At(next, e), false, 10);
        }
    }
};

} // namespace

bool CsvExporter::Write(const DAX::FileAccess& file, const std::string& path,
                        const ExportOptions& options, std::ostream& out, std::string& error) {
    std::vector<Series> series;
    if (options.items.empty()) {
        for (const CDataId& id : SurveyLayout::EditedItems(file)) {
            series.emplace_back();
            if (!SeriesReader::Read(file, id, series.back(), error))
                return false;
        }
    } else {
        for (const std::string& name : options.items) {
            std::string missing;
            CDataId id = SurveyLayout::FindItem(file, name, path, missing);
            int measure = TrackMeasures::Find(name);
            series.emplace_back();
            if (id.IsValid()) {
                if (!SeriesReader::Read(file, id, series.back(), error))
                    return false;
            } else if (measure >= 0) {
                // A measure of the track, computed from its kept blocks as they are now.
                if (!TrackMeasures::Read(file, measure, false, series.back(), error))
                    return false;
            } else {
                error = missing;
                return false;
            }
        }
    }
    if (series.empty()) {
        error = path + " holds no items to export";
        return false;
    }
    std::optional<MapProjection> projection = SurveyLayout::Projection(file);
    std::vector<QualityColumns> quality(series.size());
    for (std::size_t k = 0; k < series.size(); ++k)
        if (!quality[k].Open(file, series[k], error))
            return false;

    out << "# tavproc export of " << PrintableText::Escape(path) << "\n";
    if (projection)
        out << "# " << projection->ToRecord() << "\n";
    // An item that holds blocks a gap fill added has a column NAME_filled after its marks.
    std::vector<char> filled(series.size(), 0);
    for (std::size_t k = 0; k < series.size(); ++k)
        filled[k] = series[k].FilledCount() > 0;
    out << "time";
    for (std::size_t k = 0; k < series.size(); ++k) {
        const Series& s = series[k];
        if (s.position) {
            out << ",x,y";
            if (projection)
                out << ",lat,lon";
            for (int f : quality[k].fields)
                out << "," << FixQuality::Name(f);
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
        if (filled[k])
            out << "," << Quote(s.name + "_filled");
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
                        quality[k].Cells(t, row);
                        row.Put(s.deleted[i] ? ",1" : ",0", 2);
                        if (filled[k])
                            row.Put(s.filled[i] ? ",1" : ",0", 2);
                    } else {
                        row.Put(",,,,,", projection ? 5 : 3);
                        for (std::size_t f = 0; f < quality[k].fields.size(); ++f)
                            row.Put(',');
                        if (filled[k])
                            row.Put(',');
                    }
                } else {
                    if (here) {
                        for (unsigned short e = 0; e < s.width; ++e) {
                            row.Put(',');
                            row.Number(s.At(i, e), false, 10);
                        }
                        row.Put(s.deleted[i] ? ",1" : ",0", 2);
                        if (filled[k])
                            row.Put(s.filled[i] ? ",1" : ",0", 2);
                    } else {
                        for (unsigned short e = 0; e < s.width + 1 + (filled[k] ? 1 : 0); ++e)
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
