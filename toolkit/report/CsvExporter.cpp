#include "toolkit/report/CsvExporter.h"

#include "toolkit/common/PrintableText.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/common/MapProjection.h"
#include "toolkit/survey/SeriesReader.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace tavproc {

namespace {

std::string Number(double v, const char* format) {
    if (std::isnan(v))
        return "";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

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
    std::optional<MapProjection> projection = SurveyLayout::Projection(file);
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
    std::string row;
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
        row = options.isoTime ? TimeText::FormatIso(t, 3) : Number(t, "%.6f");
        for (std::size_t k = 0; k < series.size(); ++k) {
            const Series& s = series[k];
            bool here = next[k] < s.Size() && s.times[next[k]] == t;
            std::size_t i = next[k];
            if (s.position) {
                if (here) {
                    row += "," + Number(s.X(i), "%.3f") + "," + Number(s.Y(i), "%.3f");
                    if (projection) {
                        double lat = 0.0, lon = 0.0;
                        projection->Reverse(s.X(i), s.Y(i), lat, lon);
                        row += "," + Number(lat, "%.9f") + "," + Number(lon, "%.9f");
                    }
                    row += s.deleted[i] ? ",1" : ",0";
                } else {
                    row += projection ? ",,,,," : ",,,";
                }
            } else {
                if (here) {
                    for (unsigned short e = 0; e < s.width; ++e)
                        row += "," + Number(s.At(i, e), "%.10g");
                    row += s.deleted[i] ? ",1" : ",0";
                } else {
                    row += std::string(s.width + 1, ',');
                }
            }
            if (here)
                ++next[k];
        }
        out << row << "\n";
    }
    if (!out) {
        error = "cannot write the export";
        return false;
    }
    return true;
}

} // namespace tavproc
