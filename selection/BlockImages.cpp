#include "selection/BlockImages.h"

#include "host/FileAccess.h"
#include "host/TideStationDataSource.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace TavProc {

void BlockImages::Begin(Mode mode) {
    m_mode = mode;
    m_refused = false;
    if (mode == CAPTURE)
        Clear();
}

void BlockImages::Clear() {
    m_places.clear();
    m_entries.clear();
    m_values.clear();
    m_mayRepeat = false;
}

void BlockImages::Keep(const TavDataSelection* owner, DAX::FileAccess* access, const CDataId& item,
                       const CDataBlock& before) {
    Add(Place{owner, access, nullptr, item, before.GetSchema(), before.m_time}, before);
}

void BlockImages::Keep(const TavDataSelection* owner, TideStationDataSource* source,
                       const CDataBlock& before) {
    Add(Place{owner, nullptr, source, CDataId(), before.GetSchema(), before.m_time}, before);
}

void BlockImages::Add(const Place& place, const CDataBlock& before) {
    auto samePlace = [&](const Place& p) {
        return p.owner == place.owner && p.access == place.access && p.source == place.source &&
               p.item == place.item && p.schema == place.schema;
    };
    auto sameTarget = [&](const Place& p) {
        return p.access == place.access && p.source == place.source && p.item == place.item;
    };
    // A walk writes at rising times: the place written last is nearly always the one.
    std::size_t index = m_places.size();
    if (!m_places.empty() && samePlace(m_places.back()))
        index = m_places.size() - 1;
    else
        for (std::size_t i = 0; i < m_places.size(); ++i)
            if (samePlace(m_places[i]))
                index = i;
    if (index == m_places.size()) {
        // Another selection of the run writing the same item may meet the same blocks.
        m_mayRepeat = m_mayRepeat || std::any_of(m_places.begin(), m_places.end(), sameTarget);
        m_places.push_back(place);
    } else {
        Place& p = m_places[index];
        m_mayRepeat = m_mayRepeat || !(before.m_time > p.lastTime);
        p.lastTime = before.m_time;
    }
    const std::vector<double>& values = before.GetValues();
    m_entries.push_back(Entry{before.m_time, m_values.size(), static_cast<std::uint32_t>(index),
                              before.GetStatus(), false});
    const std::size_t at = m_values.size();
    m_values.resize(at + values.size());
    std::copy(values.begin(), values.end(), m_values.begin() + static_cast<std::ptrdiff_t>(at));
}

void BlockImages::EndCapture() {
    if (!m_mayRepeat)
        return;
    // The first image of a block is the block as it was before the run; later ones show it
    // after a write of this same run.
    std::set<std::tuple<const void*, CDataId, double>> seen;
    auto repeated = [&](const Entry& e) {
        const Place& p = m_places[e.place];
        const void* target =
            p.access ? static_cast<const void*>(p.access) : static_cast<const void*>(p.source);
        return !seen.emplace(target, p.item, e.time).second;
    };
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), repeated), m_entries.end());
    m_mayRepeat = false;
}

bool BlockImages::Restore(Entry& entry) {
    const Place& place = m_places[entry.place];
    m_scratch.m_time = entry.time;
    m_scratch.SetStatus(entry.status);
    m_scratch.Assign(place.schema, m_values.data() + entry.values);
    bool ok = place.access ? place.access->RestoreDataBlock(place.item, m_scratch)
                           : place.source && place.source->RestoreDataBlock(m_scratch);
    entry.restored = ok;
    return ok;
}

bool BlockImages::PutBack(const TavDataSelection* owner) {
    bool ok = true;
    for (Entry& entry : m_entries)
        if (!entry.restored && m_places[entry.place].owner == owner && !Restore(entry))
            ok = false;
    return ok;
}

bool BlockImages::PutBackAll() {
    bool ok = true;
    for (Entry& entry : m_entries)
        if (!entry.restored && !Restore(entry))
            ok = false;
    // Blocks that could not be written stay kept, for the next undo to try again.
    if (ok)
        Clear();
    return ok;
}

} // namespace TavProc
