#include "toolkit/report/InfoReport.h"

#include "host/CDataBlock.h"
#include "toolkit/common/PrintableText.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/common/MapProjection.h"
#include "toolkit/common/Wording.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace tavproc {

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
                ", deleted: " + std::to_string(info.deleted) + "\n";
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
    }
    if (!recorded.empty())
        text += "\nas recorded (edits leave these alone):\n";
    for (const CDataId& id : recorded) {
        // The visit reads the item's blocks from the file, or fails where they are damaged.
        if (!file.ForEachBlock(id, [](const CDataBlock&) { return false; })) {
            error = file.GetLastError().str();
            return false;
        }
        const std::size_t blocks = file.GetBlockCount(id);
        text += "  " + SurveyLayout::Describe(id) + " '" +
                PrintableText::Escape(file.GetItemName(id).str()) +
                "': " + Wording::Count(blocks, "block", "blocks") + "\n";
    }
    report = std::move(text);
    return true;
}

} // namespace tavproc
