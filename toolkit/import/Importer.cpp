#include "toolkit/import/Importer.h"

#include "toolkit/import/CsvImporter.h"
#include "toolkit/import/GpxImporter.h"
#include "toolkit/import/NmeaImporter.h"
#include "toolkit/import/NmeaSentence.h"
#include "toolkit/import/TideImporter.h"

namespace tavproc {

Importer::~Importer() = default;

std::unique_ptr<Importer> Importer::Make(const std::string& format, const ImportOptions& options) {
    if (format == "nmea")
        return std::make_unique<NmeaImporter>(options);
    if (format == "csv")
        return std::make_unique<CsvImporter>(options);
    if (format == "tide")
        return std::make_unique<TideImporter>(options);
    if (format == "gpx")
        return std::make_unique<GpxImporter>(options);
    return nullptr;
}

std::string Importer::Detect(std::string_view text) {
    if (GpxImporter::LooksLikeGpx(text))
        return "gpx";
    LineReader reader(text.substr(0, 1 << 16));
    std::string_view line;
    NmeaSentence sentence;
    std::size_t looked = 0;
    bool firstContent = true;
    while (reader.Next(line) && looked < 200) {
        NmeaSentence::Scan scan = sentence.Parse(line);
        if (scan == NmeaSentence::Scan::Empty || scan == NmeaSentence::Scan::Comment)
            continue;
        ++looked;
        if (scan == NmeaSentence::Scan::Sentence || scan == NmeaSentence::Scan::BadChecksum)
            return "nmea";
        if (firstContent) {
            // The first line of content tells a header apart from records.
            firstContent = false;
            if (CsvImporter::LooksLikeHeader(line))
                return "csv";
            if (TideImporter::LooksLikeRecord(line))
                return "tide";
        }
    }
    return "";
}

bool Importer::ImportFile(const std::string& path, const ImportOptions& options, ImportData& data,
                          std::string& error, LineReader::Progress progress,
                          const LineReader::Waiting& waiting) {
    LineReader reader;
    if (!reader.Open(path, error, waiting))
        return false;
    reader.SetProgress(std::move(progress));
    return Run(reader, path == "-" ? "standard input" : path, options, data, error);
}

bool Importer::ImportText(std::string_view text, const std::string& source,
                          const ImportOptions& options, ImportData& data, std::string& error) {
    LineReader reader(text);
    return Run(reader, source, options, data, error);
}

bool Importer::Run(LineReader& reader, const std::string& source, const ImportOptions& options,
                   ImportData& data, std::string& error) {
    if (reader.Text().empty()) {
        error = "nothing to import: '" + source + "' is empty";
        return false;
    }
    std::string format = options.format.empty() ? Detect(reader.Text()) : options.format;
    std::unique_ptr<Importer> importer = Make(format, options);
    if (!importer) {
        error = format.empty() ? "cannot tell the format of '" + source +
                                     "': it is neither NMEA 0183, CSV with a header naming a time "
                                     "column, tide gauge records nor GPX (give --format)"
                               : "unknown input format '" + format + "' (nmea, csv, tide or gpx)";
        return false;
    }
    data = ImportData();
    data.source = source;
    if (!importer->Read(reader, data, error))
        return false;
    if (data.Records() == 0) {
        error = "nothing usable in '" + source + "' as " + importer->FormatName() + ": " +
                std::to_string(data.counts.lines) + " lines, " +
                std::to_string(data.rejects.Total()) + " rejected";
        std::string reasons;
        for (int r = 0; r < static_cast<int>(RejectReason::Count); ++r) {
            std::size_t n = data.rejects.Count(static_cast<RejectReason>(r));
            if (n)
                reasons += std::string(reasons.empty() ? "" : ", ") +
                           RejectReport::Name(static_cast<RejectReason>(r)) + ": " +
                           std::to_string(n);
        }
        if (!reasons.empty())
            error += " (" + reasons + ")";
        for (const std::string& note : data.notes)
            error += "; " + note;
        return false;
    }
    return true;
}

bool Importer::ProjectPositions(ImportData& data, std::string& error) const {
    for (ImportSeries& s : data.series) {
        if (!s.position || s.Size() == 0 || s.rawElements.size() < 2)
            continue;
        std::size_t width = s.rawElements.size();
        MapProjection projection =
            UtmProjection::ForFix(s.raw[0], s.raw[1], m_options.zone, m_options.north);
        if (!m_options.crs.empty() &&
            !MapProjection::ForCrs(m_options.crs, s.raw[0], s.raw[1], projection, error))
            return false;
        s.values.resize(s.Size() * 2);
        for (std::size_t i = 0; i < s.Size(); ++i)
            projection.Forward(s.raw[i * width], s.raw[i * width + 1], s.values[2 * i],
                               s.values[2 * i + 1]);
        data.projection = projection;
    }
    return true;
}

} // namespace tavproc
