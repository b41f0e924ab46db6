#include "toolkit/edit/KeepBlocksProcessor.h"

namespace tavproc {

KeepBlocksProcessor::KeepBlocksProcessor(DAX::FileAccess& file, std::vector<CDataBlock> blocks)
    : m_file(file), m_kept(std::move(blocks)) {}

bool KeepBlocksProcessor::DoProcessing() {
    bool result = true;
    m_edited.clear();
    for (const CDataBlock& kept : m_kept) {
        CDataBlock now;
        unsigned short status = 0;
        double t = kept.m_time;
        m_file.SetIncludeDeleted(kept.GetDataId(), true);
        if (!m_file.GetDataBlock(kept.GetDataId(), DAX::SEARCH_AT_OR_AFTER, t, now, status,
                                 false) ||
            t != kept.m_time) {
            result = false;
            continue;
        }
        if (now.GetStatus() == kept.GetStatus() && now.GetValues() == kept.GetValues())
            continue;
        CDataBlock copy = kept;
        if (!m_file.AddDataBlock(copy)) {
            result = false;
            continue;
        }
        now.SetDataId(kept.GetDataId());
        m_edited.push_back(now);
    }
    return result;
}

bool KeepBlocksProcessor::UndoProcessing() {
    bool result = true;
    for (auto it = m_edited.rbegin(); it != m_edited.rend(); ++it) {
        CDataBlock copy = *it;
        result = m_file.AddDataBlock(copy) && result;
    }
    m_edited.clear();
    return result;
}

} // namespace tavproc
