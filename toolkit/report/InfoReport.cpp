#include "toolkit/report/InfoReport.h"

#include "host/CDataBlock.h"
#include "toolkit/common/FixQuality.h"
#include "toolkit/common/MapProjection.h"
#include "toolkit/common/PrintableText.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/common/Wording.h"
#include "toolkit/report/TrackMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>

namespace tavproc {

namespace {

// The receiver's quality of an edited position's kept fixes, a line per field that holds any
// value: how many fixes give it, its least, median and greatest value.
bool QualityLines(const DAX::FileAccess& file, const Series& edited, std::string& lines,
                  std::string& error) {
    CDataId device;
    if (!edited.position || !file.GetLinkedDevice(edited.id, device) || !file.HasItem(device))
        return true;
    Series recorded;
    if (!SeriesReader::Read(file, device, recorded, error))
        return false;
    // The recorded block of each kept edited block, by time.
    std::vector<std::size_t> rows;
    for (std::size_t i = 0, r = 0; i < edited.Size(); ++i) {
        while (r < recorded.Size() && recorded.times[r] < edited.times[i])
            ++r;
        if (!edited.deleted[i] && r < recorded.Size() && recorded.times[r] == edited.times[i])
            rows.push_back(r);
    }
    std::string text;
    for (int f = 0; f < FixQuality::Count; ++f) {
        for (std::size_t e = 0; e < recorded.elements.size(); ++e) {
            if (recorded.elements[e] != FixQuality::Name(f))
                continue;
            std::vector<double> v;
            for (std::size_t r : rows) {
                double value = recorded.At(r, static_cast<unsigned short>(e));
                if (!std::isnan(value))
                    v.push_back(value);
            }
            if (v.empty())
                continue;
            std::sort(v.begin(), v.end());
            text += std::string("    ") + FixQuality::Name(f) + ": " + std::to_string(v.size()) +
                    " fixes, " + Wording::Short(v.front()) + " to " + Wording::Short(v.back()) +
                    ", median " + Wording::Short(v[v.size() / 2]) + "\n";
        }
    }
    if (!text.empty())
        lines += "  receiver quality of the kept fixes:\n" + text;
    return true;
}

// The measures of a track's kept blocks: median and greatest, with the time of the greatest.
std::string MeasureLines(const Series& track) {
    if (!track.position)
        return "";
    TrackMeasures m = TrackMeasures::Compute(track);
    std::string text;
    const char* units[TrackMeasures::Count] = {" m/s", " deg", " s", " m"};
    for (int k = 0; k < TrackMeasures::Count; ++k) {
        if (k == TrackMeasures::Cmg)
            continue; // a median of a course says little
        std::vector<double> v;
        std::size_t worst = 0;
        for (std::size_t i = 0; i < track.Size(); ++i) {
            double value = m.values[k][i];
            if (std::isnan(value))
                continue;
            if (v.empty() || value > m.values[k][worst])
                worst = i;
            v.push_back(value);
        }
        if (v.empty())
            continue;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        text += std::string("    ") + TrackMeasures::Name(k) + ": median " +
                Wording::Short(v[v.size() / 2]) + units[k] + ", greatest " +
                Wording::Short(m.values[k][worst]) + units[k] + " at " +
                TimeText::FormatIso(track.times[worst]) + "\n";
    }
    return text.empty() ? "" : "  measures of the kept track:\n" + text;
}

} // namespace

bool InfoReport::ParseGaps(const std::string& text, std::size_t& gaps, std::string& error) {
    if (text == "all") {
        gaps = SIZE_MAX;
        return true;
    }
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        error = "--gaps takes a number or 'all', not '" + text + "'";
        return false;
    }
    gaps = static_cast<std::size_t>(std::stoul(text));
    return true;
}

InfoReport::ItemInfo InfoReport::Analyse(const Series& series) {
    ItemInfo info;
    info.blocks = series.Size();
    info.deleted = series.DeletedCount();
    if (info.blocks == 0)
        return info;
    info.first = series.times.front();
    info.last = series.times.back();
    std::vector<double> kept;
    kept.reserve(series.Size());
    for (std::size_t i = 0; i < series.Size(); ++i)
        if (!series.deleted[i])
            kept.push_back(series.times[i]);
    if (kept.size() < 2)
        return info;
    std::vector<double> intervals(kept.size() - 1);
    for (std::size_t i = 1; i < kept.size(); ++i)
        intervals[i - 1] = kept[i] - kept[i - 1];
    std::vector<double> sorted = intervals;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    info.interval = sorted[sorted.size() / 2];
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        if (intervals[i] > 1.5 * info.interval) {
            info.gaps.push_back({kept[i], kept[i + 1]});
            info.missing += intervals[i];
        }
    }
    return info;
}

bool InfoReport::Describe(const DAX::FileAccess& file, const std::string& path, std::string& report,
                          std::string& error, std::size_t gapsListed) {
    std::string text = PrintableText::Escape(path) + "\n";
    if (auto projection = SurveyLayout::Projection(file))
        text += "  projection: " + projection->Describe() + "\n";
    CString record;
    if (file.GetParameterBlock(SurveyLayout::IMPORT_BLOCK, record))
        text += "  import: " + PrintableText::Escape(record.str()) + "\n";
    // The edited items in full; the recorded ones they are linked to in one line each.
    std::set<CDataId> linked;
    for (const CDataId& edited : SurveyLayout::EditedItems(file)) {
        CDataId device;
        if (file.GetLinkedDevice(edited, device))
            linked.insert(device);
    }
    std::vector<CDataId> recorded;
    for (const CDataId& id : file.GetItemIds()) {
        if (linked.count(id)) {
            recorded.push_back(id);
            continue;
        }
        Series s;
        if (!SeriesReader::Read(file, id, s, error))
            return false;
        ItemInfo info = Analyse(s);
        text += "\n" + SurveyLayout::Describe(id) + " '" + PrintableText::Escape(s.name) +
                "'\n  elements: ";
        for (std::size_t e = 0; e < s.elements.size(); ++e)
            text += (e ? ", " : "") + PrintableText::Escape(s.elements[e]);
        text += "\n  blocks: " + std::to_string(info.blocks) +
                ", deleted: " + std::to_string(info.deleted);
        if (const std::size_t filled = s.FilledCount())
            text += ", added by gap fills: " + std::to_string(filled);
        text += "\n";
        if (info.blocks == 0)
            continue;
        text += "  time: " + TimeText::FormatIso(info.first) + " to " +
                TimeText::FormatIso(info.last) + " (" +
                TimeText::FormatDuration(info.last - info.first) + ")\n";
        if (info.interval > 0.0) {
            text += "  usual interval: " + TimeText::FormatDuration(info.interval) + "\n";
            text += "  gaps over 1.5 intervals: " + std::to_string(info.gaps.size());
            if (!info.gaps.empty())
                text += ", " + TimeText::FormatDuration(info.missing) + " in all";
            text += "\n";
            for (std::size_t g = 0; g < info.gaps.size() && g < gapsListed; ++g)
                text += "    " + TimeText::FormatIso(info.gaps[g].start) + " to " +
                        TimeText::FormatIso(info.gaps[g].end) + " (" +
                        TimeText::FormatDuration(info.gaps[g].end - info.gaps[g].start) + ")\n";
            if (info.gaps.size() > gapsListed)
                text += "    ... and " + std::to_string(info.gaps.size() - gapsListed) +
                        " more (info --gaps all lists every gap)\n";
        }
        if (!QualityLines(file, s, text, error))
            return false;
        text += MeasureLines(s);
    }
    if (!recorded.empty())
        text += "\nas recorded (edits leave these alone; gap fills add copies, marked):\n";
    for (const CDataId& id : recorded) {
        // A copy a fill added carries the fill mark; one whose fill was undone also 0x800. The
        // visit reads the item's blocks from the file, or fails where they are damaged.
        std::size_t blocks = 0, copies = 0, withdrawn = 0;
        if (!file.ForEachBlock(id, [&](const CDataBlock& block) {
                ++blocks;
                if (block.GetStatus() & SurveyLayout::STATUS_FILLED) {
                    ++copies;
                    if (block.GetStatus() & CDataBlock::STATUS_SOURCE_CHANGED)
                        ++withdrawn;
                }
                return true;
            })) {
            error = file.GetLastError().str();
            return false;
        }
        text += "  " + SurveyLayout::Describe(id) + " '" +
                PrintableText::Escape(file.GetItemName(id).str()) +
                "': " + Wording::Count(blocks, "block", "blocks");
        if (copies > 0) {
            text += " (" + std::to_string(blocks - copies) + " recorded, " +
                    std::to_string(copies) + " added by gap fills";
            if (withdrawn > 0)
                text += ", " + std::to_string(withdrawn) + " of them taken back by undo";
            text += ")";
        }
        text += "\n";
    }
    report = std::move(text);
    return true;
}

} // namespace tavproc
