#include "processor/MultiProcessor.h"

namespace TavProc {

MultiProcessor::MultiProcessor() = default;

MultiProcessor::~MultiProcessor() {
    DeleteProcessors();
}

void MultiProcessor::DeleteProcessors() {
    while (!m_processors.empty())
        m_processors.pop_back();
}

bool MultiProcessor::AddProcessor(TavDataProcessor* processor) {
    if (!processor)
        return false;
    processor->SetParent(this);
    m_processors.emplace_back(processor);
    SetOperation(processor->GetOperation());
    return true;
}

bool MultiProcessor::DoProcessing() {
    bool result = true;
    const std::size_t count = m_processors.size();
    // A record a child at least, most often exactly: room for them at once, so that the
    // records already come are not moved again and again while the others come.
    ReserveNotificationInfo(count);
    for (std::size_t i = 0; i < count; ++i)
        if (!m_processors[i]->DoProcessing())
            result = false;
    Notify();
    return result;
}

bool MultiProcessor::UndoProcessing() {
    bool result = true;
    ReserveNotificationInfo(m_processors.size());
    for (std::size_t i = m_processors.size(); i-- > 0;)
        if (!m_processors[i]->UndoProcessing())
            result = false;
    Notify();
    return result;
}

int MultiProcessor::NumProcessors() {
    int count = 0;
    for (const std::unique_ptr<TavDataProcessor>& child : m_processors) {
        if (auto* multi = dynamic_cast<MultiProcessor*>(child.get()))
            count += multi->NumProcessors();
        else
            ++count;
    }
    return count;
}

} // namespace TavProc
