#include "toolkit/import/NmeaImporter.h"

#include "toolkit/common/FixQuality.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/import/NmeaSentence.h"

#include <cmath>
#include <limits>

namespace tavproc {

namespace {

constexpr double DAY = 86400.0;
constexpr double KNOT = 1852.0 / 3600.0; // metres per second
constexpr double SAME_TIME = 1e-4;       // two times of day this close are one epoch
// Sentences timed by the logger join the epoch before them when they come this soon after it.
constexpr double LOGGER_JOIN = 0.5;

enum Kind : unsigned {
    GGA = 1u << 0,
    RMC = 1u << 1,
    GLL = 1u << 2,
    VTG = 1u << 3,
    ZDA = 1u << 4,
    DPT = 1u << 5,
    GNS = 1u << 6,
    GSA = 1u << 7,
    GST = 1u << 8,
};

constexpr double NONE = std::numeric_limits<double>::quiet_NaN();

bool IsGnssTalker(std::string_view talker) {
    static const char* const talkers[] = {"GP", "GN", "GL", "GA", "GB", "BD", "GQ", "QZ", "GI"};
    for (const char* t : talkers)
        if (talker == t)
            return true;
    return false;
}

unsigned KindOf(const NmeaSentence& s) {
    if (s.IsEncapsulated() || s.IsProprietary())
        return 0;
    std::string_view type = s.Type();
    if (type == "DPT")
        return DPT; // depth comes from a sounder, whatever its talker
    if (!IsGnssTalker(s.Talker()))
        return 0;
    if (type == "GGA")
        return GGA;
    if (type == "RMC")
        return RMC;
    if (type == "GLL")
        return GLL;
    if (type == "VTG")
        return VTG;
    if (type == "ZDA")
        return ZDA;
    if (type == "GNS")
        return GNS;
    if (type == "GSA")
        return GSA;
    if (type == "GST")
        return GST;
    return 0;
}

// Wraps a clock difference into (-half a day, half a day].
double WrapDay(double d) {
    d = std::fmod(d, DAY);
    if (d > DAY / 2)
        d -= DAY;
    if (d <= -DAY / 2)
        d += DAY;
    return d;
}

// A field that may be empty: `has` tells whether it held a number; false for one that holds
// something else.
bool OptionalDecimal(std::string_view field, bool& has, double& value) {
    has = false;
    if (field.empty())
        return true;
    if (!NmeaSentence::ParseDecimal(field, value))
        return false;
    has = true;
    return true;
}

// The receiver's quality fields and the motion values that a sentence, or the sentences of one
// epoch, give.
struct Measures {
    // Each quality field (NaN where none is given), and per field its rank: where sentences of
    // one epoch disagree, the lowest rank wins (GGA's HDOP before GNS's before GSA's).
    double q[FixQuality::Count];
    int rank[FixQuality::Count];
    bool hasSpeed = false, hasCourse = false, hasAltitude = false, hasDepth = false;
    double speed = 0.0, course = 0.0, altitude = 0.0, depth = 0.0;

    Measures() {
        for (int f = 0; f < FixQuality::Count; ++f) {
            q[f] = NONE;
            rank[f] = 0;
        }
    }
};

// What one sentence says, once its fields are read.
struct Content : Measures {
    unsigned kind = 0;
    bool hasTod = false;
    double tod = 0.0;
    bool hasDate = false;
    long long date = 0;
    bool positionSentence = false; // GGA, RMC, GLL, GNS
    bool fix = false;
    double lat = 0.0, lon = 0.0;
    int quality = 0;
};

// A quality field from a decimal field of the sentence; an empty field gives none.
bool QualityField(std::string_view field, Content& c, int f, int rank) {
    bool has = false;
    double v = 0.0;
    if (!OptionalDecimal(field, has, v))
        return false;
    if (has) {
        c.q[f] = v;
        c.rank[f] = rank;
    }
    return true;
}

// The mode indicator of RMC or GNS (GNS gives one letter per constellation): the first letter
// that is not N, else N. False for a letter the standard does not know.
bool ModeField(std::string_view field, Content& c, int rank) {
    if (field.empty())
        return true;
    int code = 0;
    for (char letter : field) {
        int m = FixQuality::ModeCode(letter);
        if (m < 0)
            return false;
        if (code == 0)
            code = m;
    }
    c.q[FixQuality::Mode] = code;
    c.rank[FixQuality::Mode] = rank;
    return true;
}

bool ReadTod(std::string_view field, Content& c) {
    if (field.empty())
        return true;
    if (!NmeaSentence::ParseTimeOfDay(field, c.tod))
        return false;
    c.hasTod = true;
    return true;
}

bool ReadPosition(const NmeaSentence& s, std::size_t first, Content& c) {
    return NmeaSentence::ParseLatitude(s.Field(first), s.Field(first + 1), c.lat) &&
           NmeaSentence::ParseLongitude(s.Field(first + 2), s.Field(first + 3), c.lon);
}

bool PositionEmpty(const NmeaSentence& s, std::size_t first) {
    for (std::size_t i = first; i < first + 4; ++i)
        if (!s.Field(i).empty())
            return false;
    return true;
}

// A fix from a sentence that gives no fix quality of its own: an ordinary one (quality 1), that
// yields to the quality a GGA of the same epoch gives.
void PlainFix(Content& c) {
    c.fix = true;
    c.quality = 1;
    c.q[FixQuality::Quality] = 1;
    c.rank[FixQuality::Quality] = 1;
}

// Reads the fields of a sentence of a known kind. False for a garbled sentence.
bool ReadContent(const NmeaSentence& s, unsigned kind, Content& c) {
    c.kind = kind;
    switch (kind) {
    case GGA: {
        c.positionSentence = true;
        if (!ReadTod(s.Field(0), c))
            return false;
        std::string_view q = s.Field(5);
        if (q.size() != 1 || q[0] < '0' || q[0] > '9')
            return q.empty() && PositionEmpty(s, 1); // an empty sentence says: no fix
        c.quality = q[0] - '0';
        // 0 invalid, 6 estimated (dead reckoning), 7 manual, 8 simulation: not measured fixes.
        if (c.quality < 1 || c.quality > 5)
            return true;
        if (!ReadPosition(s, 1, c))
            return false;
        c.fix = true;
        c.q[FixQuality::Quality] = c.quality;
        if (!QualityField(s.Field(6), c, FixQuality::Satellites, 0) ||
            !QualityField(s.Field(7), c, FixQuality::Hdop, 0) ||
            !QualityField(s.Field(12), c, FixQuality::DiffAge, 0))
            return false;
        if (s.Field(9) == "M" || s.Field(9).empty())
            return OptionalDecimal(s.Field(8), c.hasAltitude, c.altitude);
        return true;
    }
    case RMC: {
        c.positionSentence = true;
        if (!ReadTod(s.Field(0), c))
            return false;
        std::string_view date = s.Field(8);
        if (!date.empty()) {
            if (date.size() != 6)
                return false;
            for (char ch : date)
                if (ch < '0' || ch > '9')
                    return false;
            int day = (date[0] - '0') * 10 + (date[1] - '0');
            int month = (date[2] - '0') * 10 + (date[3] - '0');
            int yy = (date[4] - '0') * 10 + (date[5] - '0');
            int year = yy < 80 ? 2000 + yy : 1900 + yy;
            if (!TimeText::IsValidDate(year, month, day))
                return false;
            c.hasDate = true;
            c.date = TimeText::DaysFromCivil(year, month, day);
        }
        std::string_view status = s.Field(1);
        std::string_view mode = s.Field(11);
        if (status == "V" || mode == "N")
            return true;
        if (status != "A" && status != "D")
            return false;
        if (!ReadPosition(s, 2, c))
            return false;
        PlainFix(c);
        if (!ModeField(mode, c, 0))
            return false;
        double knots = 0.0;
        if (!OptionalDecimal(s.Field(6), c.hasSpeed, knots) ||
            !OptionalDecimal(s.Field(7), c.hasCourse, c.course))
            return false;
        c.speed = knots * KNOT;
        return true;
    }
    case GLL: {
        c.positionSentence = true;
        bool modern = s.FieldCount() >= 6;
        if (modern) {
            if (!ReadTod(s.Field(4), c))
                return false;
            std::string_view status = s.Field(5);
            if (status == "V" || s.Field(6) == "N")
                return true;
            if (status != "A")
                return false;
        } else if (PositionEmpty(s, 0)) {
            return true; // an old-style GLL without a position: no fix
        }
        if (!ReadPosition(s, 0, c))
            return false;
        PlainFix(c);
        return true;
    }
    case GNS: {
        c.positionSentence = true;
        if (!ReadTod(s.Field(0), c))
            return false;
        std::string_view mode = s.Field(5);
        bool valid = false;
        for (char letter : mode)
            valid = valid || (letter != 'N' && letter != 'E' && letter != 'M' && letter != 'S');
        if (!valid)
            return !mode.empty() || PositionEmpty(s, 1);
        if (!ReadPosition(s, 1, c))
            return false;
        PlainFix(c);
        if (!ModeField(mode, c, 1) || !QualityField(s.Field(6), c, FixQuality::Satellites, 1) ||
            !QualityField(s.Field(7), c, FixQuality::Hdop, 1) ||
            !QualityField(s.Field(10), c, FixQuality::DiffAge, 1))
            return false;
        return OptionalDecimal(s.Field(8), c.hasAltitude, c.altitude);
    }
    case GSA: {
        // Selection mode, fix mode, twelve satellites, PDOP, HDOP, VDOP (and, from NMEA 4.1,
        // the system); the DOPs are the receiver's for the whole solution.
        if (s.FieldCount() < 17)
            return true; // a shortened form: nothing to keep from it
        return QualityField(s.Field(1), c, FixQuality::FixMode, 0) &&
               QualityField(s.Field(14), c, FixQuality::Pdop, 0) &&
               QualityField(s.Field(15), c, FixQuality::Hdop, 2) &&
               QualityField(s.Field(16), c, FixQuality::Vdop, 0);
    }
    case GST: {
        if (!ReadTod(s.Field(0), c))
            return false;
        return QualityField(s.Field(1), c, FixQuality::Rms, 0) &&
               QualityField(s.Field(5), c, FixQuality::SigmaLat, 0) &&
               QualityField(s.Field(6), c, FixQuality::SigmaLon, 0) &&
               QualityField(s.Field(7), c, FixQuality::SigmaAlt, 0);
    }
    case VTG: {
        double knots = 0.0;
        if (s.Field(1) == "T") {
            if (s.Field(8) == "N")
                return true;
            bool hasKnots = false, hasKmh = false;
            double kmh = 0.0;
            if (!OptionalDecimal(s.Field(0), c.hasCourse, c.course) ||
                !OptionalDecimal(s.Field(4), hasKnots, knots) ||
                !OptionalDecimal(s.Field(6), hasKmh, kmh))
                return false;
            c.hasSpeed = hasKnots || hasKmh;
            c.speed = hasKnots ? knots * KNOT : kmh / 3.6;
            return true;
        }
        // The oldest form: course true, course magnetic, knots, km/h, without unit fields.
        if (!OptionalDecimal(s.Field(0), c.hasCourse, c.course) ||
            !OptionalDecimal(s.Field(2), c.hasSpeed, knots))
            return false;
        c.speed = knots * KNOT;
        return true;
    }
    case ZDA: {
        if (s.Field(0).empty())
            return true;
        if (!ReadTod(s.Field(0), c))
            return false;
        double day = 0, month = 0, year = 0;
        if (!NmeaSentence::ParseDecimal(s.Field(1), day) ||
            !NmeaSentence::ParseDecimal(s.Field(2), month) ||
            !NmeaSentence::ParseDecimal(s.Field(3), year))
            return false;
        // Range first: a garbled field can hold a number no int can, and converting that is
        // undefined.
        if (!(day >= 1 && day <= 31 && month >= 1 && month <= 12 && year >= 1 && year <= 9999))
            return false;
        const int d = static_cast<int>(day), m = static_cast<int>(month),
                  y = static_cast<int>(year);
        if (!TimeText::IsValidDate(y, m, d))
            return false;
        c.hasDate = true;
        c.date = TimeText::DaysFromCivil(y, m, d);
        return true;
    }
    case DPT:
        return OptionalDecimal(s.Field(0), c.hasDepth, c.depth);
    }
    return false;
}

// The sentences of one epoch merged.
struct Epoch : Measures {
    bool open = false;
    bool timed = false;
    bool loggerTimed = false; // its time came from the logger
    double time = 0.0;
    unsigned kinds = 0;
    std::size_t noFixLine = 0; // line of its first no-fix position sentence
    bool fix = false;
    double lat = 0.0, lon = 0.0;
    int quality = 0;

    void Take(const Content& c, std::size_t line) {
        kinds |= c.kind;
        for (int f = 0; f < FixQuality::Count; ++f)
            if (!std::isnan(c.q[f]) && (std::isnan(q[f]) || c.rank[f] < rank[f])) {
                q[f] = c.q[f];
                rank[f] = c.rank[f];
            }
        if (c.positionSentence) {
            if (c.fix && !fix) {
                fix = true;
                lat = c.lat;
                lon = c.lon;
                quality = c.quality;
            } else if (!c.fix && noFixLine == 0) {
                noFixLine = line;
            }
        }
        KeepFirst(c.hasSpeed, c.speed, hasSpeed, speed);
        KeepFirst(c.hasCourse, c.course, hasCourse, course);
        KeepFirst(c.hasAltitude, c.altitude, hasAltitude, altitude);
        KeepFirst(c.hasDepth, c.depth, hasDepth, depth);
    }

    // The first sentence of the epoch that gives a value sets it.
    static void KeepFirst(bool given, double value, bool& has, double& kept) {
        if (given && !has) {
            has = true;
            kept = value;
        }
    }
};

ImportSeries MakeValueSeries(const char* name) {
    ImportSeries s;
    s.name = name;
    s.elements = {name};
    return s;
}

// Course over ground, in degrees from true north.
ImportSeries MakeAngleSeries(const char* name) {
    ImportSeries s = MakeValueSeries(name);
    s.angle = true;
    return s;
}

// The whole reading of one log.
class NmeaReader {
public:
    NmeaReader(const ImportOptions& options, ImportData& data) : m_options(options), m_data(data) {
        m_position.name = "position";
        m_position.position = true;
        m_position.elements = {"X", "Y"};
        m_position.rawElements = {"latitude", "longitude"};
        for (int f = 0; f < FixQuality::Count; ++f)
            m_position.rawElements.push_back(FixQuality::Name(f));
    }

    void Run(LineReader& reader) {
        // The first pass reads a reader of its own over the same text, so that the progress
        // runs once, with the pass that reads every line.
        LineReader scan(reader.Text());
        PreScan(scan);
        std::string_view line;
        while (reader.Next(line)) {
            ++m_data.counts.lines;
            Line(line, reader.LineNumber());
        }
        Close();
        for (ImportSeries* s : {&m_position, &m_speed, &m_course, &m_altitude, &m_depth})
            if (s->Size() > 0)
                m_data.series.push_back(std::move(*s));
        std::string hint = m_span.Hint();
        if (!hint.empty())
            m_data.notes.push_back(hint);
        if (!m_anchorFound && !m_loggerSeen)
            m_data.notes.push_back(
                "the log holds no date (no RMC, ZDA or logger time stamps): times are taken on " +
                TimeText::FormatIso(static_cast<double>(m_options.date.value_or(0)) * DAY, 0)
                    .substr(0, 10) +
                (m_options.date ? "" : "; give the date with --date"));
    }

private:
    // Finds the first date of the log and the first difference between receiver and logger
    // clocks, so that sentences before them can be timed too.
    void PreScan(LineReader& reader) {
        std::string_view line;
        NmeaSentence s;
        bool offsetFound = false;
        while (reader.Next(line)) {
            for (NmeaSentence::Scan scan = s.Parse(line);; scan = s.ParseFollowing()) {
                if (scan == NmeaSentence::Scan::Sentence) {
                    m_loggerSeen = m_loggerSeen || s.HasLoggerTime();
                    unsigned kind = KindOf(s);
                    Content c;
                    if (kind && ReadContent(s, kind, c) && c.hasTod) {
                        if (!offsetFound && s.HasLoggerTime()) {
                            m_offset = WrapDay(c.tod - std::fmod(s.LoggerTime(), DAY));
                            offsetFound = true;
                        }
                        // A date out of the span is rejected where it stands; it dates nothing.
                        double t = static_cast<double>(c.date) * DAY + c.tod;
                        if (!m_anchorFound && c.hasDate && TimeSpan::Contains(t)) {
                            m_anchorFound = true;
                            m_reference = t;
                        }
                    }
                }
                if (!s.HasFollowing())
                    break;
            }
            if (m_anchorFound && (offsetFound || !m_loggerSeen))
                break;
        }
    }

    // Every sentence of the line: a logger may have dropped a line end between two.
    void Line(std::string_view line, std::size_t number) {
        One(m_sentence.Parse(line), number);
        while (m_sentence.HasFollowing())
            One(m_sentence.ParseFollowing(), number);
    }

    void One(NmeaSentence::Scan scan, std::size_t number) {
        switch (scan) {
        case NmeaSentence::Scan::Empty:
            return;
        case NmeaSentence::Scan::Comment:
            ++m_data.counts.comments;
            return;
        case NmeaSentence::Scan::Binary:
            ++m_data.counts.binary;
            return;
        case NmeaSentence::Scan::Text:
            ++m_data.counts.other;
            return;
        case NmeaSentence::Scan::BadChecksum:
            m_data.rejects.Add(RejectReason::BadChecksum, number);
            return;
        case NmeaSentence::Scan::Garbled:
            m_data.rejects.Add(RejectReason::Garbled, number);
            return;
        case NmeaSentence::Scan::Sentence:
            break;
        }
        unsigned kind = KindOf(m_sentence);
        if (!kind) {
            ++m_data.counts.other;
            return;
        }
        Content c;
        if (!ReadContent(m_sentence, kind, c)) {
            m_data.rejects.Add(RejectReason::Garbled, number);
            return;
        }
        Sentence(c, number);
    }

    void Sentence(const Content& c, std::size_t number) {
        bool logger = m_sentence.HasLoggerTime();
        double loggerTime = m_sentence.LoggerTime();

        if (c.hasTod && !(m_options.loggerClock && logger)) {
            double t = Resolve(c, logger, loggerTime);
            if (!m_span.Accept(t, number, m_data.rejects))
                return;
            m_anchorFound = m_anchorFound || c.hasDate;
            if (logger)
                m_offset = t - loggerTime;
            Timed(c, t, false, number);
        } else if (logger) {
            // The sum is rounded back to the microsecond, so that a time printed to the
            // millisecond is the time stored (the sum alone can land a float step below it).
            double t = m_options.loggerClock ? loggerTime
                                             : std::round((loggerTime + m_offset) * 1e6) / 1e6;
            if (!m_span.Accept(t, number, m_data.rejects))
                return;
            if (!m_options.loggerClock)
                m_data.loggerOffsets.Add(m_offset);
            Timed(c, t, true, number);
        } else {
            Untimed(c, number);
        }
    }

    // The time of a time of day: the sentence's own date, or the day nearest to a reference.
    double Resolve(const Content& c, bool logger, double loggerTime) {
        double t = 0.0;
        if (c.hasDate) {
            t = static_cast<double>(c.date) * DAY + c.tod;
        } else {
            double reference = 0.0;
            if (m_anchorFound || m_haveReference)
                reference = m_reference;
            else if (logger)
                reference = loggerTime + m_offset;
            else
                reference = static_cast<double>(m_options.date.value_or(0)) * DAY + c.tod;
            double day = std::round((reference - c.tod) / DAY);
            t = day * DAY + c.tod;
        }
        return t;
    }

    void Timed(const Content& c, double t, bool loggerTimed, std::size_t number) {
        if (m_epoch.open && m_epoch.timed) {
            double d = t - m_epoch.time;
            bool join = loggerTimed || m_epoch.loggerTimed
                            ? d > -LOGGER_JOIN && d < LOGGER_JOIN && !(m_epoch.kinds & c.kind)
                            : std::fabs(d) <= SAME_TIME;
            if (join) {
                m_epoch.Take(c, number);
                return;
            }
        }
        if (m_haveLast && t < m_lastTime - SAME_TIME) {
            m_data.rejects.Add(RejectReason::TimeBackwards, number);
            return;
        }
        Close();
        m_epoch = Epoch();
        m_epoch.open = true;
        m_epoch.timed = true;
        m_epoch.loggerTimed = loggerTimed;
        m_epoch.time = t;
        m_epoch.Take(c, number);
        m_lastTime = t;
        m_haveLast = true;
        if (!loggerTimed) {
            m_reference = t;
            m_haveReference = true;
        }
    }

    // A sentence without a time belongs to the epoch before it, unless that epoch already has
    // one of its kind: then a new epoch begins whose time is not known.
    void Untimed(const Content& c, std::size_t number) {
        // A receiver sends a GSA per constellation: the first of an epoch gives its DOPs.
        if (m_epoch.open && (!(m_epoch.kinds & c.kind) || c.kind == GSA)) {
            m_epoch.Take(c, number);
            return;
        }
        Close();
        m_epoch = Epoch();
        m_epoch.open = true;
        m_epoch.Take(c, number);
    }

    void Close() {
        if (!m_epoch.open)
            return;
        Epoch& e = m_epoch;
        e.open = false;
        if (!e.fix && e.noFixLine)
            m_data.rejects.Add(RejectReason::NoFix, e.noFixLine);
        if (!e.timed) {
            if (e.fix || e.hasSpeed || e.hasDepth)
                ++m_data.counts.untimed;
            return;
        }
        // An epoch can come again after it was closed (a sentence of a kind it had already
        // closes it, and then more sentences of its time follow): a series that has a record at
        // its time keeps that first one, and only the others take the epoch's values.
        auto fresh = [&](const ImportSeries& s) {
            return s.times.empty() || e.time > s.times.back();
        };
        if (e.fix && fresh(m_position)) {
            m_position.times.push_back(e.time);
            m_position.raw.insert(m_position.raw.end(), {e.lat, e.lon});
            m_position.raw.insert(m_position.raw.end(), e.q, e.q + FixQuality::Count);
        }
        auto add = [&](ImportSeries& s, bool has, double v) {
            if (has && fresh(s)) {
                s.times.push_back(e.time);
                s.values.push_back(v);
            }
        };
        add(m_speed, e.hasSpeed, e.speed);
        add(m_course, e.hasCourse, e.course);
        add(m_altitude, e.hasAltitude, e.altitude);
        add(m_depth, e.hasDepth, e.depth);
    }

    const ImportOptions& m_options;
    ImportData& m_data;
    NmeaSentence m_sentence;
    Epoch m_epoch;
    TimeSpan m_span;

    bool m_loggerSeen = false;
    bool m_anchorFound = false;
    bool m_haveReference = false;
    double m_reference = 0.0; // the latest time of a receiver-timed epoch, or the first date
    double m_offset = 0.0;    // receiver time minus logger time, as last seen
    bool m_haveLast = false;
    double m_lastTime = 0.0;

    ImportSeries m_position;
    ImportSeries m_speed = MakeValueSeries("speed");
    ImportSeries m_course = MakeAngleSeries("course");
    ImportSeries m_altitude = MakeValueSeries("altitude");
    ImportSeries m_depth = MakeValueSeries("depth");
};

} // namespace

bool NmeaImporter::Read(LineReader& reader, ImportData& data, std::string& error) {
    data.format = FormatName();
    data.loggerClock = m_options.loggerClock;
    NmeaReader(m_options, data).Run(reader);
    return ProjectPositions(data, error);
}

} // namespace tavproc
