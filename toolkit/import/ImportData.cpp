#include "toolkit/import/ImportData.h"

#include "toolkit/common/PrintableText.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/common/Wording.h"

#include <cstdio>

namespace tavproc {

namespace {

struct Unit {
    double perSecond;
    const char* name;
    const char* divisor;
};
const Unit UNITS[] = {{1e3, "milliseconds", "1000"},
                      {1e6, "microseconds", "1000000"},
                      {1e9, "nanoseconds", "1000000000"}};

} // namespace

bool TimeSpan::Reject(double time, std::size_t line, RejectReport& rejects) {
    rejects.Add(RejectReason::TimeOutOfRange, line);
    ++m_rejected;
    // A time of a recording (1980 on) in a smaller unit; earlier years would name a unit for
    // times that are merely garbled.
    static const double recent = static_cast<double>(TimeText::DaysFromCivil(1980, 1, 1)) * 86400.0;
    for (std::size_t u = 0; u < 3; ++u) {
        double scaled = time / UNITS[u].perSecond;
        if (scaled >= recent && Contains(scaled))
            ++m_fits[u];
    }
    return false;
}

std::string TimeSpan::Hint() const {
    if (m_rejected == 0)
        return "";
    // The smallest step that brings every rejected time into the span names the unit.
    for (std::size_t u = 0; u < 3; ++u)
        if (m_fits[u] == m_rejected)
            return std::string("times look like ") + UNITS[u].name +
                   " since 1970; divide them by " + UNITS[u].divisor;
    return "";
}

const ImportSeries* ImportData::Find(const std::string& name) const {
    for (const ImportSeries& s : series)
        if (s.name == name)
            return &s;
    return nullptr;
}

std::size_t ImportData::Fixes() const {
    for (const ImportSeries& s : series)
        if (s.position)
            return s.Size();
    return 0;
}

std::size_t ImportData::Records() const {
    std::size_t total = 0;
    for (const ImportSeries& s : series)
        total += s.Size();
    return total;
}

std::string ImportData::Summary() const {
    std::string text = PrintableText::Escape(source) + ": " + format + ", " +
                       Wording::Count(counts.lines, "line", "lines") + "\n";
    for (const ImportSeries& s : series)
        text += "  " + PrintableText::Escape(s.name) + ": " +
                (s.position ? Wording::Count(s.Size(), "fix", "fixes")
                            : Wording::Count(s.Size(), "record", "records")) +
                (s.angle ? " (degrees)" : "") + "\n";
    if (projection)
        text += "  projected to " + projection->Describe() + "\n";
    if (loggerClock) {
        text += "  times from the logger clock (--logger-clock)\n";
    } else if (loggerOffsets.applied > 0) {
        auto seconds = [](double s) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%+.3f s", s);
            return std::string(buffer);
        };
        text +=
            "  logger clock offset: " + seconds(loggerOffsets.first) + " (receiver minus logger";
        if (loggerOffsets.most - loggerOffsets.least >= 0.0005)
            text += ", from " + seconds(loggerOffsets.least) + " to " + seconds(loggerOffsets.most);
        text += "), applied to " + Wording::Count(loggerOffsets.applied, "sentence", "sentences") +
                " timed by the logger\n";
    }
    std::size_t rejected = rejects.Total();
    text += "rejected: " + std::to_string(rejected) + "\n" + rejects.Describe();
    std::string skipped;
    auto add = [&](std::size_t n, const char* one, const char* many) {
        if (n)
            skipped += (skipped.empty() ? "" : ", ") + Wording::Count(n, one, many);
    };
    add(counts.comments, "comment or header line", "comment or header lines");
    add(counts.binary, "line of binary content", "lines of binary content");
    add(counts.other, "sentence or line of another kind", "sentences or lines of other kinds");
    add(counts.untimed, "record without a time", "records without a time");
    if (!skipped.empty())
        text += "skipped: " + skipped + "\n";
    for (const std::string& note : notes)
        text += "note: " + note + "\n";
    return text;
}

} // namespace tavproc
