#pragma once

#include "TavProcExport.h"
#include "host/NotificationInfo.h"
#include "processor/TavDataProcessor.h"

#include <memory>

// A notification payload that carries one processor, and its ownership, from the sender of a
// host notification to its receiver (for instance a processor meant for the undo history). The
// record owns the processor until a receiver detaches it, and deletes it otherwise.
class TAVPROC_API UndoProcNotificationInfo : public NotificationInfo {
public:
    explicit UndoProcNotificationInfo(TavProc::TavDataProcessor* processor);
    // Two records must never own the same processor: no copies.
    UndoProcNotificationInfo(const UndoProcNotificationInfo&) = delete;
    UndoProcNotificationInfo& operator=(const UndoProcNotificationInfo&) = delete;
    // Deletes the processor unless it was detached.
    ~UndoProcNotificationInfo() override;

    // Hands the processor, and its ownership, to the caller; null after the first call.
    TavProc::TavDataProcessor* Detach();

private:
    std::unique_ptr<TavProc::TavDataProcessor> m_processor;
};
