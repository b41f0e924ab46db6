#include "undo/UndoProcNotificationInfo.h"

UndoProcNotificationInfo::UndoProcNotificationInfo(TavProc::TavDataProcessor* processor)
    : m_processor(processor) {}

UndoProcNotificationInfo::~UndoProcNotificationInfo() = default;

TavProc::TavDataProcessor* UndoProcNotificationInfo::Detach() {
    return m_processor.release();
}
