#pragma once

#include "toolkit/common/MapProjection.h"
#include "toolkit/import/RejectReport.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tavproc {

// One quantity read by an import, before it becomes items of a survey data file: the recorded
// values (the device item) and the values that edits work on (the computation item), per time.
struct ImportSeries {
    std::string name;
    // True for the position: elements are X and Y in metres; for a track read as latitude and
    // longitude they are filled from the recorded values by the projection.
    bool position = false;
    // True for values that are angles in degrees (a course, a heading): they are edited and
    // drawn round the circle. Written into the survey file's item properties record.
    bool angle = false;
    std::vector<std::string> elements;
    // Elements of the recorded item; empty when they are the same as `elements`.
    std::vector<std::string> rawElements;
    std::vector<double> times;
    std::vector<double> values;         // elements.size() per time
    std::vector<double> raw;            // rawElements.size() per time (when rawElements is set)
    std::vector<unsigned char> deleted; // 1 where the block is to be marked deleted
    std::vector<unsigned char> filled;  // 1 where a gap fill added the block (both items)

    std::size_t Size() const { return times.size(); }
    std::size_t Width() const { return elements.size(); }
};

// What an import skipped without calling it an error.
struct ImportCounts {
    std::size_t lines = 0;    // lines read
    std::size_t comments = 0; // comment and header lines
    std::size_t binary = 0;   // lines of binary content
    std::size_t other = 0;    // sentences or lines of kinds the import does not read
    std::size_t untimed = 0;  // records that could not be given a time
};

// Checks that the records of a table come in time order: a record whose time is not after
// the last accepted one is rejected as running backwards.
class RecordOrder {
public:
    // True when `time` follows the last accepted time (and accepts it); otherwise adds a
    // TimeBackwards reject for `line` to `rejects`.
    bool Accept(double time, std::size_t line, RejectReport& rejects) {
        if (m_have && time <= m_last) {
            rejects.Add(RejectReason::TimeBackwards, line);
            return false;
        }
        m_have = true;
        m_last = time;
        return true;
    }

private:
    bool m_have = false;
    double m_last = 0.0;
};

// The span of time stamps an import accepts: the years 1900 to 2200. A time outside it is a
// fault of the file (milliseconds read as seconds, a garbled number) rather than a record, and
// it could not be written as a date; such records are rejected with their line.
class TimeSpan {
public:
    static constexpr int FIRST_YEAR = 1900;
    static constexpr int LAST_YEAR = 2200;

    // The span in seconds since 1970: FIRST_YEAR-01-01T00:00:00Z and (LAST_YEAR + 1)-01-01.
    static constexpr double FIRST_SECOND = -2208988800.0;
    static constexpr double END_SECOND = 7289654400.0;

    // True for a time (seconds since 1970) from FIRST_YEAR-01-01 up to the end of LAST_YEAR.
    static bool Contains(double time) { return time >= FIRST_SECOND && time < END_SECOND; }

    // True when `time` lies in the span; otherwise adds a TimeOutOfRange reject for `line` to
    // `rejects` and keeps what the time looks like for Hint.
    bool Accept(double time, std::size_t line, RejectReport& rejects) {
        return Contains(time) || Reject(time, line, rejects);
    }
    // A note for the user when every rejected time would, in a smaller unit, be a time from 1980
    // to the end of the span: "times look like milliseconds since 1970; divide them by 1000".
    // Empty otherwise.
    std::string Hint() const;

private:
    // Adds the reject of a time outside the span; false.
    bool Reject(double time, std::size_t line, RejectReport& rejects);

    std::size_t m_rejected = 0;
    // Per unit (milliseconds, microseconds, nanoseconds) the rejected times that fit it.
    std::size_t m_fits[3] = {0, 0, 0};
};

// The logger time stamps an import moved onto the receiver's clock: how many sentences took
// their time that way, and the offsets (receiver minus logger) they were moved by.
struct LoggerOffsets {
    std::size_t applied = 0;
    double first = 0.0, least = 0.0, most = 0.0;

    void Add(double offset) {
        if (applied == 0)
            first = least = most = offset;
        least = offset < least ? offset : least;
        most = offset > most ? offset : most;
        ++applied;
    }
};

// The result of reading one input file.
struct ImportData {
    std::string format; // "NMEA 0183", "CSV", "tide gauge records"
    std::string source; // the file read
    std::vector<ImportSeries> series;
    RejectReport rejects;
    ImportCounts counts;
    // Set when positions were read as latitude and longitude.
    std::optional<MapProjection> projection;
    // Things the user should know, such as the date rule used for a log without dates.
    std::vector<std::string> notes;
    LoggerOffsets loggerOffsets;
    bool loggerClock = false; // every time was taken from the logger (--logger-clock)

    const ImportSeries* Find(const std::string& name) const;
    // Blocks of the position series (0 without one).
    std::size_t Fixes() const;
    std::size_t Records() const;
    // The report printed after an import: counts of what was kept, rejected and skipped.
    std::string Summary() const;
};

} // namespace tavproc
