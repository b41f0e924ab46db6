#include "toolkit/edit/RevertEdit.h"

#include "toolkit/common/MapProjection.h"
#include "toolkit/common/SurveyLayout.h"

#include <cstring>
#include <optional>

namespace tavproc {

namespace {

// How the recorded values become the edited ones, as the import made them.
struct Mapping {
    CDataId device;
    bool position = false;
    unsigned short x = 0, y = 0;                  // the edited item's X and Y
    int lat = -1, lon = -1, rawX = -1, rawY = -1; // slots of the recorded item
    std::optional<MapProjection> projection;
};

int SlotOf(const ItemSchema& schema, const char* name) {
    for (unsigned short e = 0; e < schema.GetElementCount(); ++e)
        if (schema.GetElement(e).name.str() == name)
            return static_cast<int>(schema.GetSlotOffset(e));
    return -1;
}

bool MakeMapping(const DAX::FileAccess& file, const CDataId& item, Mapping& m, std::string& error) {
    const std::string name = file.GetItemName(item).str();
    if (!item.IsComputation() || !file.GetLinkedDevice(item, m.device) || !file.HasItem(m.device)) {
        error = "'" + name +
                "' has no recorded values to revert to (revert works on an edited "
                "item that an import made)";
        return false;
    }
    const ItemSchema& edited = *file.GetItemSchema(item);
    const ItemSchema& raw = *file.GetItemSchema(m.device);
    m.position = edited.HasPosition();
    if (m.position) {
        m.x = static_cast<unsigned short>(edited.GetSlotOffset(edited.GetX()));
        m.y = static_cast<unsigned short>(edited.GetSlotOffset(edited.GetY()));
    }
    m.lat = SlotOf(raw, "latitude");
    m.lon = SlotOf(raw, "longitude");
    m.rawX = SlotOf(raw, "x");
    m.rawY = SlotOf(raw, "y");
    if (m.position && m.lat >= 0 && m.lon >= 0) {
        m.projection = SurveyLayout::Projection(file);
        if (!m.projection) {
            error = "'" + name +
                    "' was recorded as latitude and longitude but the file records no projection";
            return false;
        }
    }
    return true;
}

} // namespace

bool RevertEdit::Check(const DAX::FileAccess& file, const CDataId& item, std::string& error) {
    Mapping m;
    return MakeMapping(file, item, m, error);
}

bool RevertEdit::Run(DAX::FileAccess& file, const CDataId& item,
                     const std::vector<PickRuns::Block>& picked, Result& result,
                     std::string& error) {
    result = Result();
    Mapping m;
    if (!MakeMapping(file, item, m, error))
        return false;
    DAX::BlockImage raw, now, back;
    for (const PickRuns::Block& b : picked) {
        if (!file.GetBlockImage(m.device, b.time, raw) || !file.GetBlockImage(item, b.time, now)) {
            error = file.GetLastError().str();
            return false;
        }
        if (!now.present)
            continue;
        if (now.status & SurveyLayout::STATUS_FILLED) {
            // A block a gap fill added goes, and its copy in the recorded item with it.
            now.present = false;
            if (!file.PutBlockImage(now) ||
                (raw.present && (raw.status & SurveyLayout::STATUS_FILLED) &&
                 !file.RemoveDataBlock(m.device, b.time))) {
                error = file.GetLastError().str();
                return false;
            }
            ++result.removed;
            if (result.changed++ == 0)
                result.first = b.time;
            result.last = b.time;
            continue;
        }
        if (!raw.present) {
            ++result.unrecorded;
            continue;
        }
        back = now;
        back.status =
            (raw.status & SurveyLayout::IMPORTED_DELETED) ? CDataBlock::STATUS_DELETED : 0;
        if (m.position && m.lat >= 0 && m.lon >= 0) {
            m.projection->Forward(raw.values[m.lat], raw.values[m.lon], back.values[m.x],
                                  back.values[m.y]);
        } else if (m.position && m.rawX >= 0 && m.rawY >= 0) {
            back.values[m.x] = raw.values[m.rawX];
            back.values[m.y] = raw.values[m.rawY];
        } else {
            for (std::size_t e = 0; e < back.values.size() && e < raw.values.size(); ++e)
                back.values[e] = raw.values[e];
        }
        if (back.status == now.status && std::memcmp(back.values.data(), now.values.data(),
                                                     now.values.size() * sizeof(double)) == 0)
            continue;
        if (!file.PutBlockImage(back)) {
            error = file.GetLastError().str();
            if (error.empty())
                error = "cannot write the block of '" + file.GetItemName(item).str() + "'";
            return false;
        }
        if (result.changed++ == 0)
            result.first = b.time;
        result.last = b.time;
    }
    return true;
}

} // namespace tavproc
