#include "tavproc/ImportWriter.h"

#include "host/CDataBlock.h"
#include "host/CExTime.h"
#include "tavproc/SurveyLayout.h"
#include "tavproc/TimeText.h"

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
    auto wrote = [&] {
        if (progress && ++written % 65536 == 0)
            progress(static_cast<double>(written) / static_cast<double>(total));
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
        const ItemSchema* rawInterned = file.GetItemSchema(recorded);
        const ItemSchema* editedInterned = file.GetItemSchema(edited);
        std::size_t rawWidth = rawSchema.GetElementCount();
        std::size_t width = editedSchema.GetElementCount();
        const std::vector<double>& rawValues = separateRaw ? s.raw : s.values;
        // Each item's blocks in time order, one item after the other: the file keeps blocks
        // clustered by item and time, so every write appends to the end of the table.
        CDataBlock rawBlock(recorded, *rawInterned);
        for (std::size_t i = 0; i < s.Size(); ++i) {
            rawBlock.m_time = s.times[i];
            for (std::size_t e = 0; e < rawWidth; ++e)
                rawBlock.SetDataAsDouble(static_cast<unsigned short>(e),
                                         rawValues[i * rawWidth + e]);
            wrote();
            if (!file.AddDataBlock(rawBlock)) {
                error = "cannot write block " + std::to_string(i + 1) + " of '" + s.name +
                        " as recorded' in " + file.GetFileName().str();
                return false;
            }
        }
        CDataBlock block(edited, *editedInterned);
        for (std::size_t i = 0; i < s.Size(); ++i) {
            block.m_time = s.times[i];
            for (std::size_t e = 0; e < width; ++e)
                block.SetDataAsDouble(static_cast<unsigned short>(e), s.values[i * width + e]);
            bool deleted = i < s.deleted.size() && s.deleted[i];
            block.SetStatus(deleted ? CDataBlock::STATUS_DELETED : 0);
            wrote();
            if (!file.AddDataBlock(block)) {
                error = "cannot write block " + std::to_string(i + 1) + " of '" + s.name + "' in " +
                        file.GetFileName().str();
                return false;
            }
        }
    }
    if (data.projection)
        file.SetParameterBlock(UtmProjection::PARAMETER_BLOCK, data.projection->ToRecord().c_str(),
                               false);
    std::string record = "source=" + data.source + "; format=" + data.format + "; imported=" +
                         TimeText::FormatIso(CExTime().GetCurTime().GetSeconds(), 0) +
                         "; lines=" + std::to_string(data.counts.lines) +
                         "; rejected=" + std::to_string(data.rejects.Total());
    file.SetParameterBlock(SurveyLayout::IMPORT_BLOCK, record.c_str(), false);
    file.ClearEditIdSet();
    return true;
}

} // namespace tavproc
