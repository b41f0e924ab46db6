#include "toolkit/tide/TideReduction.h"

#include "host/CDataBlock.h"
#include "host/ItemSchema.h"
#include "toolkit/common/SurveyLayout.h"

#include <algorithm>
#include <cmath>

namespace tavproc {

bool TideReduction::Reduce(const Series& depth, const ReductionOptions& options,
                           ReductionResult& result, std::string& error) {
    result = ReductionResult();
    if (depth.position) {
        error = "'" + depth.name + "' is a position, not a depth";
        return false;
    }
    if (!options.record && !options.predicted) {
        error = "no tide to reduce with";
        return false;
    }
    if (options.record && options.record->Size() == 0) {
        error = "the tide record " + options.record->source + " holds no level";
        return false;
    }
    if (!std::isfinite(options.draft)) {
        error = "the draft is not a number";
        return false;
    }
    double maxGap = options.maxGap;
    if (options.record && maxGap <= 0.0)
        maxGap = 1.5 * options.record->UsualInterval();
    result.maxGap = maxGap;
    int offsetElement = -1;
    for (std::size_t e = 0; e < depth.elements.size(); ++e)
        if (depth.elements[e] == "offset" && e != depth.value)
            offsetElement = static_cast<int>(e);
    for (std::size_t i = 0; i < depth.Size(); ++i) {
        const double t = depth.times[i];
        const double d = depth.Value(i);
        if (!std::isfinite(d))
            continue;
        double level = 0.0;
        if (options.record) {
            const TideRecord::Status s = options.record->LevelAt(t, maxGap, level);
            if (s != TideRecord::Status::Level) {
                if (options.predicted) {
                    level = options.predicted->Level(t);
                    ++result.filled;
                } else if (s == TideRecord::Status::Outside) {
                    if (result.outside++ == 0)
                        result.firstOutside = i;
                    continue;
                } else {
                    if (result.gap++ == 0)
                        result.firstGap = i;
                    continue;
                }
            }
        } else {
            level = options.predicted->Level(t);
        }
        double offset = 0.0;
        if (offsetElement >= 0) {
            const double o = depth.At(i, static_cast<unsigned short>(offsetElement));
            if (std::isfinite(o) && o > 0.0)
                offset = o;
            else if (std::isfinite(o) && o < 0.0)
                ++result.keelOffsets;
        }
        result.times.push_back(t);
        result.depths.push_back(d + options.draft + offset - level);
        result.statuses.push_back(depth.deleted[i] ? CDataBlock::STATUS_DELETED : 0);
    }
    return true;
}

bool TideReduction::Write(DAX::FileAccess& file, const std::string& name, const ReductionResult& r,
                          const std::string& record, bool& replaced, std::string& error) {
    replaced = false;
    auto failed = [&](const std::string& what) {
        error = what + " in " + file.GetFileName().str();
        if (!file.GetLastError().IsEmpty())
            error += " (" + file.GetLastError().str() + ")";
        file.Rollback();
        return false;
    };
    CDataId edited, recorded;
    for (const CDataId& id : SurveyLayout::EditedItems(file))
        if (file.GetItemName(id).str() == name)
            edited = id;
    if (edited.IsValid()) {
        const ItemSchema* schema = file.GetItemSchema(edited);
        if (!file.GetLinkedDevice(edited, recorded) || !schema || schema->GetSlotCount() != 1 ||
            schema->GetElement(0).name.str() != name) {
            error = "'" + name + "' in " + file.GetFileName().str() +
                    " is not an item a tide reduction wrote; give the reduced item another name "
                    "(--name)";
            return false;
        }
        if (!file.RemoveBlocks(edited) || !file.RemoveBlocks(recorded))
            return failed("cannot remove the old blocks of '" + name + "'");
        replaced = true;
    } else {
        int n = 0;
        for (const CDataId& id : file.GetItemIds())
            n = std::max(n, id.GetNumber());
        ++n;
        recorded = SurveyLayout::Recorded(n);
        edited = SurveyLayout::Edited(n);
        const ItemSchema schema = ItemSchema::Value(name.c_str());
        if (!file.DefineItem(recorded, (name + " as recorded").c_str(), schema) ||
            !file.DefineItem(edited, name.c_str(), schema) ||
            !file.DefineComputation(edited, recorded))
            return failed("cannot define the item '" + name + "'");
    }
    const std::vector<std::uint16_t> none(r.times.size(), 0);
    if (!r.times.empty() && (!file.AddDataBlocks(recorded, r.times.size(), r.times.data(),
                                                 none.data(), r.depths.data()) ||
                             !file.AddDataBlocks(edited, r.times.size(), r.times.data(),
                                                 r.statuses.data(), r.depths.data())))
        return failed("cannot write the blocks of '" + name + "'");
    if (!file.SetParameterBlock(PARAMETER_BLOCK, record.c_str(), false))
        return failed("cannot write the tide record");
    file.ClearEditIdSet();
    if (!file.Commit())
        return failed("cannot commit the reduction");
    return true;
}

} // namespace tavproc
