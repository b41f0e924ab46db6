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
    if (mode == CAPTURE) {
        // The images of the earlier run are forgotten; their storage serves this run (gap
        // filling runs its steps again after every gap it fills).
        m_hasOne = false;
        if (m_kept) {
            m_kept->places.clear();
            m_kept->entries.clear();
            m_kept->values.clear();
            m_kept->mayRepeat = false;
        }
    }
    if (mode == RESTORE && m_hasOne)
        m_one->entry.restored = false;
    if (mode == RESTORE && m_kept)
        for (Entry& entry : m_kept->entries)
            entry.restored = false;
}

void BlockImages::Clear() {
    m_hasOne = false;
    m_one.reset();
    m_kept.reset();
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
    const std::vector<double>& values = before.GetValues();
    if (!m_kept && !m_hasOne && values.size() <= ONE_VALUES) {
        if (!m_one)
            m_one = std::make_unique<One>();
        m_one->place = place;
        m_one->entry = Entry{before.m_time, 0, 0, before.GetStatus(), false};
        m_one->count = values.size();
        std::copy(values.begin(), values.end(), m_one->values);
        m_hasOne = true;
        return;
    }
    if (!m_kept) {
        m_kept = std::make_unique<Kept>();
        if (m_hasOne) {
            m_kept->places.push_back(m_one->place);
            m_kept->entries.push_back(m_one->entry);
            m_kept->values.assign(m_one->values, m_one->values + m_one->count);
        }
        m_hasOne = false;
        m_one.reset();
    }
    Kept& k = *m_kept;
    auto samePlace = [&](const Place& p) {
        return p.owner == place.owner && p.access == place.access && p.source == place.source &&
               p.item == place.item && p.schema == place.schema;
    };
    auto sameTarget = [&](const Place& p) {
        return p.access == place.access && p.source == place.source && p.item == place.item;
    };
    // A walk writes at rising times: the place written last is nearly always the one.
    std::size_t index = k.places.size();
    if (!k.places.empty() && samePlace(k.places.back()))
        index = k.places.size() - 1;
    else
        for (std::size_t i = 0; i < k.places.size(); ++i)
            if (samePlace(k.places[i]))
                index = i;
    if (index == k.places.size()) {
        // Another selection of the run writing the same item may meet the same blocks.
        k.mayRepeat = k.mayRepeat || std::any_of(k.places.begin(), k.places.end(), sameTarget);
        k.places.push_back(place);
    } else {
        Place& p = k.places[index];
        k.mayRepeat = k.mayRepeat || !(before.m_time > p.lastTime);
        p.lastTime = before.m_time;
    }
    k.entries.push_back(Entry{before.m_time, k.values.size(), static_cast<std::uint32_t>(index),
                              before.GetStatus(), false});
    const std::size_t at = k.values.size();
    k.values.resize(at + values.size());
    std::copy(values.begin(), values.end(), k.values.begin() + static_cast<std::ptrdiff_t>(at));
}

void BlockImages::EndCapture() {
    if (!m_kept || !m_kept->mayRepeat)
        return;
    Kept& k = *m_kept;
    // The first image of a block is the block as it was before the run; later ones show it
    // after a write of this same run.
    std::set<std::tuple<const void*, CDataId, double>> seen;
    auto repeated = [&](const Entry& e) {
        const Place& p = k.places[e.place];
        const void* target =
            p.access ? static_cast<const void*>(p.access) : static_cast<const void*>(p.source);
        return !seen.emplace(target, p.item, e.time).second;
    };
    k.entries.erase(std::remove_if(k.entries.begin(), k.entries.end(), repeated), k.entries.end());
    k.mayRepeat = false;
}

bool BlockImages::Restore(const Place& place, Entry& entry, const double* values,
                          CDataBlock& scratch) {
    scratch.m_time = entry.time;
    scratch.SetStatus(entry.status);
    scratch.Assign(place.schema, values);
    bool ok = place.access ? place.access->RestoreDataBlock(place.item, scratch)
                           : place.source && place.source->RestoreDataBlock(scratch);
    entry.restored = ok;
    return ok;
}

bool BlockImages::PutBack(const TavDataSelection* owner) {
    CDataBlock scratch;
    if (m_hasOne)
        return m_one->entry.restored || m_one->place.owner != owner ||
               Restore(m_one->place, m_one->entry, m_one->values, scratch);
    if (!m_kept)
        return true;
    bool ok = true;
    for (Entry& entry : m_kept->entries)
        if (!entry.restored && m_kept->places[entry.place].owner == owner &&
            !Restore(m_kept->places[entry.place], entry, m_kept->values.data() + entry.values,
                     scratch))
            ok = false;
    return ok;
}

bool BlockImages::PutBackAll() {
    CDataBlock scratch;
    if (m_hasOne)
        return m_one->entry.restored || Restore(m_one->place, m_one->entry, m_one->values, scratch);
    if (!m_kept)
        return true;
    bool ok = true;
    for (Entry& entry : m_kept->entries)
        if (!entry.restored && !Restore(m_kept->places[entry.place], entry,
                                        m_kept->values.data() + entry.values, scratch))
            ok = false;
    return ok;
}

} // namespace TavProc
