#include "toolkit/edit/ChangeCount.h"

#include "host/CDataBlock.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/common/Wording.h"

#include <cstring>

namespace tavproc {

namespace {

bool SameValues(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

} // namespace

std::vector<ChangeCount::Block> ChangeCount::Read(DAX::FileAccess& file, const CDataId& item,
                                                  double start, double end) {
    std::vector<Block> blocks;
    file.SetIncludeDeleted(item, true);
    CDataBlock block;
    unsigned short status = 0;
    double t = start;
    for (bool ok = file.GetDataBlock(item, DAX::SEARCH_AT_OR_AFTER, t, block, status, false);
         ok && block.m_time <= end;
         ok = file.GetDataBlock(item, DAX::SEARCH_AFTER, t, block, status, false)) {
        blocks.push_back({block.m_time, block.GetStatus(), block.GetValues()});
        t = block.m_time;
    }
    return blocks;
}

void ChangeCount::Take(DAX::FileAccess& file, const CDataId& item, double start, double end) {
    m_item = item;
    m_start = start;
    m_end = end;
    m_before = Read(file, item, start, end);
}

ChangeCount::Result ChangeCount::Compare(DAX::FileAccess& file) const {
    Result r;
    if (!m_item.IsValid())
        return r;
    const std::vector<Block> after = Read(file, m_item, m_start, m_end);
    auto count = [&r](double time) {
        if (r.changed == 0)
            r.first = time;
        r.last = time;
        ++r.changed;
    };
    std::size_t i = 0, j = 0;
    while (i < m_before.size() || j < after.size()) {
        if (j == after.size() || (i < m_before.size() && m_before[i].time < after[j].time)) {
            ++r.removed;
            count(m_before[i++].time);
        } else if (i == m_before.size() || after[j].time < m_before[i].time) {
            ++r.added;
            count(after[j++].time);
        } else {
            if (m_before[i].status != after[j].status ||
                !SameValues(m_before[i].values, after[j].values))
                count(after[j].time);
            ++i;
            ++j;
        }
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
