#pragma once

#include "toolkit/import/ImportData.h"
#include "toolkit/import/LineReader.h"

#include <memory>
#include <optional>
#include <string>

namespace tavproc {

// How an input is read. Everything left unset is found from the data.
struct ImportOptions {
    std::string format;        // "nmea", "csv", "tide", "gpx"; empty: found from the content
    std::optional<int> zone;   // UTM zone; default: the zone of the first fix
    std::optional<bool> north; // hemisphere; default: that of the first fix
    // A projected CRS PROJ knows ("EPSG:25832", a PROJ string) instead of UTM; empty: UTM.
    std::string crs;
    // Date (days since 1970) for logs that carry none: NMEA logs without RMC, ZDA or logger
    // time stamps.
    std::optional<long long> date;
    // NMEA logs with logger time stamps: take every time from the logger instead of the
    // receiver.
    bool loggerClock = false;
    // Tide gauge records: "dmy" or "mdy" for dates written a/b/yyyy; empty: found from the data.
    std::string dateOrder;
};

// Base of the readers of input files. A reader turns the lines of one file into ImportData:
// the series it found, the lines it rejected (per reason, with the first line numbers) and
// what it skipped. Good records are kept whatever else the file holds.
class Importer {
public:
    explicit Importer(const ImportOptions& options) : m_options(options) {}
    virtual ~Importer();

    virtual const char* FormatName() const = 0;
    // Reads every line. False (with a reason) only when the input cannot be read as this format
    // at all; rejected lines are not failures.
    virtual bool Read(LineReader& reader, ImportData& data, std::string& error) = 0;

    // The reader of a format ("nmea", "csv", "tide", "gpx"); null for an unknown name.
    static std::unique_ptr<Importer> Make(const std::string& format, const ImportOptions& options);
    // The format the text looks like, from its first lines; empty when none fits.
    static std::string Detect(std::string_view text);

    // The whole road for one file: read it, find or take its format, import, and check that
    // something was kept. False with one line saying what and why. `path` may name a stream (a
    // FIFO, /dev/stdin) or be "-", the standard input; `waiting` hears when the input waits
    // for a writer (LineReader::Open).
    static bool ImportFile(const std::string& path, const ImportOptions& options, ImportData& data,
                           std::string& error, LineReader::Progress progress = nullptr,
                           const LineReader::Waiting& waiting = nullptr);
    // The same on text in memory; `source` names it in messages.
    static bool ImportText(std::string_view text, const std::string& source,
                           const ImportOptions& options, ImportData& data, std::string& error);

protected:
    // Fills X and Y of the position series from its recorded latitude and longitude (recorded
    // elements 0 and 1): to the CRS of the options, else in the UTM zone of the options or of
    // the first fix; sets data.projection. False, with a reason, for a CRS that cannot be used.
    bool ProjectPositions(ImportData& data, std::string& error) const;

    ImportOptions m_options;

private:
    static bool Run(LineReader& reader, const std::string& source, const ImportOptions& options,
                    ImportData& data, std::string& error);
};

} // namespace tavproc
