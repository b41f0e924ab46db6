#include "toolkit/edit/ChangeCount.h"

#include "host/CDataBlock.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/common/Wording.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tavproc {

namespace {

// Appends the blocks of the item from `start` to `end` (deleted ones included), in time order,
// as a walk of searches through them would find them, and leaves the item as that walk does:
// deleted blocks included in its searches, its position on the block after the span (else the
// span's last block, else the first block at or after `start`).
void ReadSpan(DAX::FileAccess& file, const CDataId& item, double start, double end,
              std::vector<double>& times, std::vector<std::uint16_t>& statuses,
              std::vector<double>& values) {
    file.SetIncludeDeleted(item, true);
    const std::size_t before = times.size();
    if (!file.ReadBlocks(item, start, end, times, statuses, values))
        return;
    double t = start;
    if (times.size() == before) {
        file.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, t, false);
        return;
    }
    t = times.back();
    if (!file.GetDataTime(item, DAX::SEARCH_AFTER, t, false)) {
        t = times.back();
        file.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, t, false);
    }
}

// Leaves the item as ReadSpan does, without reading the span: the first block at or after
// `start`, and where that lies within the span, the span's last block and the block after it.
void PlaceAsRead(DAX::FileAccess& file, const CDataId& item, double start, double end) {
    file.SetIncludeDeleted(item, true);
    double t = start;
    if (!file.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, t, false) || !(t <= end))
        return;
    double last = end;
    if (!file.GetDataTime(item, DAX::SEARCH_AT_OR_BEFORE, last, false))
        return;
    t = last;
    if (!file.GetDataTime(item, DAX::SEARCH_AFTER, t, false)) {
        t = last;
        file.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, t, false);
    }
}

// BlockImageList::Same, for the one or few values of a block without a call to memcmp: bit for
// bit, so that NaN equals NaN.
bool Same(const DAX::BlockImageList& images, std::size_t i, const DAX::BlockImage& image) {
    const DAX::BlockImageList::Image& o = images[i];
    if (o.present != image.present)
        return false;
    if (!o.present)
        return true;
    if (o.status != image.status || o.count != image.values.size())
        return false;
    const double* a = images.Values(i);
    const double* b = image.values.data();
    for (std::size_t k = 0; k < o.count; ++k) {
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, a + k, sizeof x);
        std::memcpy(&y, b + k, sizeof y);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

void ChangeCount::Begin(DAX::FileAccess& file, const CDataId& item, double start, double end) {
    m_item = item;
    m_start = start;
    m_end = end;
    m_times.clear();
    m_statuses.clear();
    m_values.clear();
    const ItemSchema* schema = file.GetItemSchema(item);
    m_stride = schema ? schema->GetSlotCount() : 0;
}

void ChangeCount::Mark(DAX::FileAccess& file, const CDataId& item, double start, double end) {
    Begin(file, item, start, end);
    PlaceAsRead(file, item, start, end);
}

ChangeCount::Result ChangeCount::Compare(DAX::FileAccess& file, const DAX::BlockImageList& journal,
                                         std::vector<std::uint8_t>* changed) const {
    const Result r = Count(file, journal, changed);
    Leave(file);
    return r;
}

void ChangeCount::Leave(DAX::FileAccess& file) const {
    if (m_item.IsValid())
        PlaceAsRead(file, m_item, m_start, m_end);
}

ChangeCount::Result ChangeCount::Count(DAX::FileAccess& file, const DAX::BlockImageList& journal,
                                       std::vector<std::uint8_t>* changed) const {
    Result r;
    if (changed)
        changed->assign(journal.size(), UNREAD);
    if (!m_item.IsValid())
        return r;
    DAX::BlockImage now;
    bool any = false;
    for (std::size_t i = 0; i < journal.size(); ++i) {
        const DAX::BlockImageList::Image& before = journal[i];
        const bool counted =
            before.item == m_item && before.time >= m_start && before.time <= m_end;
        if (!counted && !changed)
            continue;
        if (!file.GetBlockImage(before.item, before.time, now))
            continue;
        // A block journaled as added was not there before: it changed where it is there now.
        const bool was = before.present && !before.added;
        const bool differs = before.added ? now.present : !Same(journal, i, now);
        if (changed)
            (*changed)[i] = differs ? CHANGED : UNCHANGED;
        if (!counted || !differs)
            continue;
        ++r.changed;
        if (was && !now.present)
            ++r.removed;
        else if (!was && now.present)
            ++r.added;
        r.first = any ? std::min(r.first, before.time) : before.time;
        r.last = any ? std::max(r.last, before.time) : before.time;
        any = true;
    }
    return r;
}

void ChangeCount::Take(DAX::FileAccess& file, const CDataId& item, double start, double end) {
    Begin(file, item, start, end);
    ReadSpan(file, item, start, end, m_times, m_statuses, m_values);
}

ChangeCount::Result ChangeCount::Compare(DAX::FileAccess& file) const {
    Result r;
    if (!m_item.IsValid())
        return r;
    auto count = [&r](double time) {
        if (r.changed == 0)
            r.first = time;
        r.last = time;
        ++r.changed;
    };
    // The blocks there now, merged in time order with those read before.
    std::vector<double> times, values;
    std::vector<std::uint16_t> statuses;
    times.reserve(m_times.size());
    statuses.reserve(m_statuses.size());
    values.reserve(m_values.size());
    ReadSpan(file, m_item, m_start, m_end, times, statuses, values);
    const ItemSchema* schema = file.GetItemSchema(m_item);
    const std::size_t stride = schema ? schema->GetSlotCount() : 0;
    std::size_t i = 0;
    const std::size_t n = m_times.size();
    for (std::size_t k = 0; k < times.size(); ++k) {
        const double time = times[k];
        while (i < n && m_times[i] < time) {
            ++r.removed;
            count(m_times[i++]);
        }
        if (i < n && m_times[i] == time) {
            // Bit for bit, so that NaN equals NaN.
            if (m_statuses[i] != statuses[k] || stride != m_stride ||
                (m_stride > 0 &&
                 std::memcmp(values.data() + k * stride, m_values.data() + i * m_stride,
                             m_stride * sizeof(double)) != 0))
                count(time);
            ++i;
        } else {
            ++r.added;
            count(time);
        }
    }
    while (i < n) {
        ++r.removed;
        count(m_times[i++]);
    }
    return r;
}

std::string ChangeCount::Describe(const Result& r, const std::string& item) {
    std::string text =
        (r.changed == 0 ? std::string("no block") : Wording::Count(r.changed, "block", "blocks")) +
        " of '" + item + "'";
    if (r.added > 0 || r.removed > 0) {
        text += " (";
        if (r.added > 0)
            text += std::to_string(r.added) + " added";
        if (r.removed > 0)
            text += std::string(r.added > 0 ? ", " : "") + std::to_string(r.removed) + " removed";
        text += ")";
    }
    if (r.changed == 1)
        text += " at " + TimeText::FormatIso(r.first);
    else if (r.changed > 1)
        text += ", " + TimeText::FormatIso(r.first) + " to " + TimeText::FormatIso(r.last) + " (" +
                TimeText::FormatDuration(r.last - r.first) + ")";
    return text;
}

} // namespace tavproc
