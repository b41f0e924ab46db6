#include "toolkit/import/ImportData.h"

#include "toolkit/common/PrintableText.h"
#include "toolkit/common/TimeText.h"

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

bool TimeSpan::Contains(double time) {
    static const double first =
        static_cast<double>(TimeText::DaysFromCivil(FIRST_YEAR, 1, 1)) * 86400.0;
    static const double end =
        static_cast<double>(TimeText::DaysFromCivil(LAST_YEAR + 1, 1, 1)) * 86400.0;
    return time >= first && time < end;
}

bool TimeSpan::Accept(double time, std::size_t line, RejectReport& rejects) {
    if (Contains(time))
        return true;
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
                       std::to_string(counts.lines) + " lines\n";
    for (const ImportSeries& s : series)
        text += "  " + PrintableText::Escape(s.name) + ": " + std::to_string(s.Size()) +
                (s.position ? " fixes\n" : " records\n");
    if (projection)
        text += "  projected to " + projection->Describe() + "\n";
    std::size_t rejected = rejects.Total();
    text += "rejected: " + std::to_string(rejected) + "\n" + rejects.Describe();
    std::string skipped;
    auto add = [&](std::size_t n, const char* what) {
        if (n)
            skipped += (skipped.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    add(counts.comments, "comment or header lines");
    add(counts.binary, "lines of binary content");
    add(counts.other, "sentences or lines of other kinds");
    add(counts.untimed, "records without a time");
    if (!skipped.empty())
        text += "skipped: " + skipped + "\n";
    for (const std::string& note : notes)
        text += "note: " + note + "\n";
    return text;
}

} // namespace tavproc
