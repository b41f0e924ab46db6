#include "toolkit/import/ImportWriter.h"

#include "host/CDataBlock.h"
#include "host/CExTime.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"

#include <algorithm>
#include <cstdint>

namespace tavproc {

namespace {

ItemSchema SchemaOf(const std::vector<std::string>& elements) {
    ItemSchema schema;
    for (const std::string& e : elements)
        schema.AddElement(e.c_str());
    schema.SetValueElement(0);
    return schema;
}

} // namespace

bool ImportWriter::Write(const ImportData& data, DAX::FileAccess& file, std::string& error,
                         const LineReader::Progress& progress) {
    std::size_t total = 0, written = 0;
    for (const ImportSeries& s : data.series)
        total += 2 * s.Size();
    // Writes one item's blocks in slices, telling the progress after each.
    auto put = [&](const CDataId& id, const ImportSeries& s, const std::vector<double>& values,
                   const std::vector<std::uint16_t>& statuses, const std::string& name) {
        const std::size_t width = file.GetItemSchema(id)->GetSlotCount();
        constexpr std::size_t SLICE = 65536;
        for (std::size_t at = 0; at < s.Size(); at += SLICE) {
            const std::size_t n = std::min(SLICE, s.Size() - at);
            if (values.size() != s.Size() * width ||
                !file.AddDataBlocks(id, n, s.times.data() + at, statuses.data() + at,
                                    values.data() + at * width)) {
                error = "cannot write the blocks of '" + name + "' in " + file.GetFileName().str();
                if (!file.GetLastError().IsEmpty())
                    error += " (" + file.GetLastError().str() + ")";
                return false;
            }
            written += n;
            if (progress)
                progress(static_cast<double>(written) / static_cast<double>(total));
        }
        return true;
    };
    int n = 0;
    for (const ImportSeries& s : data.series) {
        ++n;
        CDataId recorded = SurveyLayout::Recorded(n);
        CDataId edited = SurveyLayout::Edited(n);
        bool separateRaw = !s.rawElements.empty();
        ItemSchema rawSchema = SchemaOf(separateRaw ? s.rawElements : s.elements);
        ItemSchema editedSchema = s.position ? ItemSchema::Position() : SchemaOf(s.elements);
        if (!file.DefineItem(recorded, (s.name + " as recorded").c_str(), rawSchema) ||
            !file.DefineItem(edited, s.name.c_str(), editedSchema) ||
            !file.DefineComputation(edited, recorded)) {
            error = "cannot define the items of '" + s.name + "' in " + file.GetFileName().str();
            return false;
        }
        // Each item's blocks in time order, one item after the other: the file keeps blocks
        // clustered by item and time, so the writes go to the end of the table.
        std::vector<std::uint16_t> statuses(s.Size(), 0);
        std::vector<std::uint16_t> filled(s.Size(), 0);
        for (std::size_t i = 0; i < s.filled.size() && i < s.Size(); ++i)
            filled[i] = s.filled[i] ? SurveyLayout::STATUS_FILLED : 0;
        if (!put(recorded, s, separateRaw ? s.raw : s.values, filled, s.name + " as recorded"))
            return false;
        for (std::size_t i = 0; i < s.Size(); ++i)
            statuses[i] = static_cast<std::uint16_t>(
                filled[i] |
                (i < s.deleted.size() && s.deleted[i] ? CDataBlock::STATUS_DELETED : 0));
        if (!put(edited, s, s.values, statuses, s.name))
            return false;
    }
    if (data.projection)
        file.SetParameterBlock(MapProjection::PARAMETER_BLOCK, data.projection->ToRecord().c_str(),
                               false);
    std::string record = "source=" + data.source + "; format=" + data.format + "; imported=" +
                         TimeText::FormatIso(CExTime().GetCurTime().GetSeconds(), 0) +
                         "; lines=" + std::to_string(data.counts.lines) +
                         "; rejected=" + std::to_string(data.rejects.Total());
    file.SetParameterBlock(SurveyLayout::IMPORT_BLOCK, record.c_str(), false);
    std::vector<int> angles;
    for (std::size_t i = 0; i < data.series.size(); ++i)
        if (data.series[i].angle && !data.series[i].position)
            angles.push_back(static_cast<int>(i + 1));
    file.SetParameterBlock(SurveyLayout::PROPERTIES_BLOCK,
                           SurveyLayout::PropertiesRecord(angles).c_str(), false);
    file.ClearEditIdSet();
    return true;
}

} // namespace tavproc
