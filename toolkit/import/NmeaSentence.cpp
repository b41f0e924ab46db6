#include "toolkit/import/NmeaSentence.h"

#include "toolkit/common/TimeText.h"
#include "toolkit/import/DecimalText.h"

#include <charconv>
#include <cmath>

namespace tavproc {

namespace {

bool IsPrintable(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7F;
}

bool IsAddressChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Where a sentence starts at or after `from`: '$' or '!' followed by an address of at least three
// letters or digits and a comma. npos when the line holds none.
std::size_t FindSentenceStart(std::string_view line, std::size_t from = 0) {
    for (std::size_t p = from; p < line.size(); ++p) {
        if (line[p] != '$' && line[p] != '!')
            continue;
        std::size_t q = p + 1;
        while (q < line.size() && IsAddressChar(line[q]))
            ++q;
        if (q - p - 1 >= 3 && q < line.size() && (line[q] == ',' || line[q] == '*'))
            return p;
    }
    return std::string_view::npos;
}

bool ParseAngle(std::string_view value, std::size_t degreeDigits, double limit, double& deg) {
    std::size_t dot = value.find('.');
    std::size_t whole = dot == std::string_view::npos ? value.size() : dot;
    if (whole != degreeDigits + 2)
        return false;
    double number = 0.0;
    if (!NmeaSentence::ParseDecimal(value, number) || number < 0.0)
        return false;
    double degrees = std::floor(number / 100.0);
    double minutes = number - degrees * 100.0;
    if (minutes >= 60.0)
        return false;
    deg = degrees + minutes / 60.0;
    return deg <= limit;
}

} // namespace

NmeaSentence::Scan NmeaSentence::Parse(std::string_view line) {
    m_fields.clear();
    m_address = {};
    m_hasChecksum = false;
    m_hasLoggerTime = false;
    m_line = line;
    m_following = std::string_view::npos;
    if (line.empty())
        return Scan::Empty;
    // A comment may hold any text, UTF-8 too, but no control characters: a '#' that starts
    // binary content is not a comment, and a sentence may follow it on the same line.
    if (line[0] == '#') {
        bool control = false;
        for (char c : line)
            control = control || (static_cast<unsigned char>(c) < 0x20 && c != '\t');
        if (!control)
            return Scan::Comment;
    }

    std::size_t start = FindSentenceStart(line);
    if (start == std::string_view::npos) {
        bool printable = true;
        for (char c : line)
            printable = printable && (IsPrintable(c) || c == '\t');
        if (!printable)
            return Scan::Binary;
        return line.find('$') != std::string_view::npos ? Scan::Garbled : Scan::Text;
    }
    if (start > 0)
        ParseLoggerPrefix(line.substr(0, start));
    return ParseSentence(start);
}

NmeaSentence::Scan NmeaSentence::ParseFollowing() {
    m_fields.clear();
    m_address = {};
    m_hasChecksum = false;
    if (m_following == std::string_view::npos)
        return Scan::Empty;
    return ParseSentence(m_following);
}

NmeaSentence::Scan NmeaSentence::ParseSentence(std::size_t start) {
    std::string_view line = m_line;
    m_start = line[start];
    // '$' and '!' only ever start a sentence: another sentence start ends this one, whether a
    // checksum came before it or the sentence was cut short.
    m_following = FindSentenceStart(line, start + 1);
    std::string_view rest =
        line.substr(start + 1, m_following == std::string_view::npos ? std::string_view::npos
                                                                     : m_following - start - 1);
    std::size_t star = rest.find('*');
    std::string_view body = rest.substr(0, star);
    // One pass over the body gives its checksum, whether it is all printable, and its fields
    // (the parts after each comma), which are kept only for a sentence that holds together.
    unsigned char sum = 0;
    bool printable = true;
    std::size_t comma = std::string_view::npos; // the first one, after the address
    std::size_t field = 0;                      // where the field being read starts
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        sum ^= static_cast<unsigned char>(c);
        if (!IsPrintable(c))
            printable = false;
        if (c == ',') {
            if (comma == std::string_view::npos)
                comma = i;
            else
                m_fields.push_back(body.substr(field, i - field));
            field = i + 1;
        }
    }
    if (comma != std::string_view::npos)
        m_fields.push_back(body.substr(field));
    Scan scan = Scan::Sentence;
    if (star != std::string_view::npos) {
        // A checksum is two hex digits; whatever follows them up to the next sentence (binary, a
        // logger's suffix) is not part of the sentence.
        int high = star + 2 < rest.size() ? HexValue(rest[star + 1]) : -1;
        int low = star + 2 < rest.size() ? HexValue(rest[star + 2]) : -1;
        if (high < 0 || low < 0) {
            scan = Scan::Garbled;
        } else {
            m_hasChecksum = true;
            if (sum != static_cast<unsigned char>(high * 16 + low))
                scan = Scan::BadChecksum;
        }
    }
    if (scan == Scan::Sentence && !printable)
        scan = Scan::Garbled;
    if (scan != Scan::Sentence) {
        m_fields.clear();
        return scan;
    }
    m_address = body.substr(0, comma);
    return Scan::Sentence;
}

bool NmeaSentence::ParseLoggerPrefix(std::string_view prefix) {
    while (!prefix.empty() && (prefix.back() == ',' || prefix.back() == ' ' ||
                               prefix.back() == '\t' || prefix.back() == ';'))
        prefix.remove_suffix(1);
    // "MM/DD/YYYY,hh:mm:ss.sss"
    std::size_t comma = prefix.find_first_of(", ");
    if (comma != std::string_view::npos && comma == 10 && prefix[2] == '/' && prefix[5] == '/') {
        std::string_view date = prefix.substr(0, 10);
        int month = 0, day = 0, year = 0;
        for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u})
            if (date[i] < '0' || date[i] > '9')
                return false;
        month = (date[0] - '0') * 10 + (date[1] - '0');
        day = (date[3] - '0') * 10 + (date[4] - '0');
        year =
            (date[6] - '0') * 1000 + (date[7] - '0') * 100 + (date[8] - '0') * 10 + (date[9] - '0');
        double tod = 0.0;
        if (!TimeText::IsValidDate(year, month, day) ||
            !TimeText::ParseTimeOfDay(prefix.substr(11), tod))
            return false;
        m_loggerTime =
            static_cast<double>(TimeText::DaysFromCivil(year, month, day)) * 86400.0 + tod;
        m_hasLoggerTime = true;
        return true;
    }
    double t = 0.0;
    if (TimeText::ParseIso(prefix, t)) {
        m_loggerTime = t;
        m_hasLoggerTime = true;
        return true;
    }
    return false;
}

std::string_view NmeaSentence::Talker() const {
    if (IsProprietary() || m_address.size() < 2)
        return {};
    return m_address.substr(0, 2);
}

std::string_view NmeaSentence::Type() const {
    if (IsProprietary() || m_address.size() < 5)
        return m_address;
    return m_address.substr(2);
}

bool NmeaSentence::ParseLatitude(std::string_view value, std::string_view hemisphere, double& deg) {
    double v = 0.0;
    if (hemisphere.size() != 1 || (hemisphere[0] != 'N' && hemisphere[0] != 'S') ||
        !ParseAngle(value, 2, 90.0, v))
        return false;
    deg = hemisphere[0] == 'S' ? -v : v;
    return true;
}

bool NmeaSentence::ParseLongitude(std::string_view value, std::string_view hemisphere,
                                  double& deg) {
    double v = 0.0;
    if (hemisphere.size() != 1 || (hemisphere[0] != 'E' && hemisphere[0] != 'W') ||
        !ParseAngle(value, 3, 180.0, v))
        return false;
    deg = hemisphere[0] == 'W' ? -v : v;
    return true;
}

bool NmeaSentence::ParseTimeOfDay(std::string_view value, double& seconds) {
    if (value.size() < 6)
        return false;
    for (std::size_t i = 0; i < 6; ++i)
        if (value[i] < '0' || value[i] > '9')
            return false;
    int h = (value[0] - '0') * 10 + (value[1] - '0');
    int m = (value[2] - '0') * 10 + (value[3] - '0');
    int s = (value[4] - '0') * 10 + (value[5] - '0');
    double fraction = 0.0;
    if (value.size() > 6) {
        if (value[6] != '.' || value.size() == 7)
            return false;
        double scale = 0.1;
        for (std::size_t i = 7; i < value.size(); ++i) {
            if (value[i] < '0' || value[i] > '9')
                return false;
            fraction += (value[i] - '0') * scale;
            scale /= 10.0;
        }
    }
    if (h > 23 || m > 59 || s > 60)
        return false;
    seconds = h * 3600.0 + m * 60.0 + s + fraction;
    return true;
}

bool NmeaSentence::ParseDecimal(std::string_view value, double& number) {
    // Only digits, one point and a leading sign: from_chars alone would also take exponents.
    std::size_t i = value.empty() ? 0 : (value[0] == '-' || value[0] == '+' ? 1 : 0);
    bool digits = false;
    bool point = false;
    for (std::size_t k = i; k < value.size(); ++k) {
        char c = value[k];
        if (c == '.' && !point)
            point = true;
        else if (c >= '0' && c <= '9')
            digits = true;
        else
            return false;
    }
    if (!digits)
        return false;
    double v = 0.0;
    auto result = DecimalText::Read(value.data() + i, value.data() + value.size(), v);
    if (result.ec != std::errc())
        return false;
    number = value[0] == '-' ? -v : v;
    return true;
}

} // namespace tavproc
