#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tavproc {

// One line of an NMEA 0183 log taken apart: an optional logger time stamp before the sentence
// ("10/05/2010,12:23:48.531,$GPGLL,..." or an ISO time), the address (talker and type), the
// fields, and the checksum when the sentence carries one. Views point into the line given to
// Parse, which must outlive them.
class NmeaSentence {
public:
    enum class Scan {
        Sentence,    // a sentence whose checksum, where present, matches
        Empty,       // nothing on the line
        Comment,     // a line starting with '#'
        Binary,      // binary content and no sentence
        Text,        // printable text that holds no sentence
        BadChecksum, // a sentence whose checksum does not match
        Garbled      // a damaged sentence: bad checksum field, control bytes inside
    };

    // Takes apart the first sentence of the line (and the logger time stamp before it).
    Scan Parse(std::string_view line);
    // True when the line given to Parse holds another sentence after the one read last, as a
    // line does where a logger dropped a line end ("$GPGGA,...*hh$GPRMC,...*hh").
    bool HasFollowing() const { return m_following != std::string_view::npos; }
    // Takes apart that next sentence; it keeps the line's logger time stamp. Empty when there is
    // none.
    Scan ParseFollowing();

    bool HasLoggerTime() const { return m_hasLoggerTime; }
    // The logger time stamp, seconds since 1970 (month/day/year order for "a/b/yyyy").
    double LoggerTime() const { return m_loggerTime; }
    bool IsEncapsulated() const { return m_start == '!'; } // AIS and other '!' sentences
    bool IsProprietary() const { return m_address.size() > 0 && m_address[0] == 'P'; }
    // Two letters ("GP", "GN", ...); empty for proprietary sentences.
    std::string_view Talker() const;
    // The sentence type ("GGA"); for proprietary sentences the whole address.
    std::string_view Type() const;
    bool HasChecksum() const { return m_hasChecksum; }

    std::size_t FieldCount() const { return m_fields.size(); }
    // Field `index` after the address; empty past the last.
    std::string_view Field(std::size_t index) const {
        return index < m_fields.size() ? m_fields[index] : std::string_view();
    }

    // "ddmm.mmmm" with "N"/"S", "dddmm.mmmm" with "E"/"W", to signed degrees. False for
    // anything malformed, minutes of 60 or more, or a value out of range.
    static bool ParseLatitude(std::string_view value, std::string_view hemisphere, double& deg);
    static bool ParseLongitude(std::string_view value, std::string_view hemisphere, double& deg);
    // "hhmmss" or "hhmmss.sss" to seconds of the day.
    static bool ParseTimeOfDay(std::string_view value, double& seconds);
    // A decimal number written as NMEA writes them: digits, an optional sign and one point.
    static bool ParseDecimal(std::string_view value, double& number);

private:
    bool ParseLoggerPrefix(std::string_view prefix);
    // The sentence of m_line that starts at `start` ('$' or '!').
    Scan ParseSentence(std::size_t start);

    std::string_view m_line;
    std::size_t m_following = std::string_view::npos; // start of the next sentence in m_line

    char m_start = '$';
    std::string_view m_address;
    std::vector<std::string_view> m_fields;
    bool m_hasChecksum = false;
    bool m_hasLoggerTime = false;
    double m_loggerTime = 0.0;
};

} // namespace tavproc
