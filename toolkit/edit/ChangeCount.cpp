#include "toolkit/edit/ChangeCount.h"

#include "host/CDataBlock.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/common/Wording.h"

#include <cstring>

namespace tavproc {

namespace {

// Calls `visit` with each block of the item from `start` to `end` (deleted ones included), in
// time order.
template <typename Visit>
void ReadSpan(DAX::FileAccess& file, const CDataId& item, double start, double end, Visit visit) {
    file.SetIncludeDeleted(item, true);
    CDataBlock block;
    unsigned short status = 0;
    double t = start;
    for (bool ok = file.GetDataBlock(item, DAX::SEARCH_AT_OR_AFTER, t, block, status, false);
         ok && block.m_time <= end;
         ok = file.GetDataBlock(item, DAX::SEARCH_AFTER, t, block, status, false)) {
        visit(block);
        t = block.m_time;
    }
}

} // namespace

void ChangeCount::Take(DAX::FileAccess& file, const CDataId& item, double start, double end) {
    m_item = item;
    m_start = start;
    m_end = end;
    m_times.clear();
    m_statuses.clear();
    m_values.clear();
    const ItemSchema* schema = file.GetItemSchema(item);
    m_stride = schema ? schema->GetSlotCount() : 0;
    ReadSpan(file, item, start, end, [this](const CDataBlock& block) {
        m_times.push_back(block.m_time);
        m_statuses.push_back(block.GetStatus());
        m_values.insert(m_values.end(), block.GetValues().begin(), block.GetValues().end());
    });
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
    std::size_t i = 0;
    const std::size_t n = m_times.size();
    ReadSpan(file, m_item, m_start, m_end, [&](const CDataBlock& block) {
        const double time = block.m_time;
        while (i < n && m_times[i] < time) {
            ++r.removed;
            count(m_times[i++]);
        }
        if (i < n && m_times[i] == time) {
            // Bit for bit, so that NaN equals NaN.
            const std::vector<double>& values = block.GetValues();
            if (m_statuses[i] != block.GetStatus() || values.size() != m_stride ||
                (m_stride > 0 && std::memcmp(values.data(), m_values.data() + i * m_stride,
                                             m_stride * sizeof(double)) != 0))
                count(time);
            ++i;
        } else {
            ++r.added;
            count(time);
        }
    });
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
