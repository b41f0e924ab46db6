#include "tavproc/ImportData.h"

#include "tavproc/PrintableText.h"

namespace tavproc {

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
