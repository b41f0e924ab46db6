#pragma once

#include "TavProcExport.h"
#include "host/CAttributeMap.h"
#include "host/NFData.h"

#include <memory>

namespace TavProc {

class TavDataSelection;

// Abstract base of every processor, one edit: initialised with its own copies of a selection and
// an attribute map, run with DoProcessing and reverted with UndoProcessing. It collects the change
// records its selection reports and sends them in one data-range-changed notification (code 10)
// per run. A processor under a composite passes its records up instead; only the topmost sends.
class TAVPROC_API TavDataProcessor {
public:
    TavDataProcessor();
    // Copies would own the same selection and map copies; a processor is never copied.
    TavDataProcessor(const TavDataProcessor&) = delete;
    TavDataProcessor& operator=(const TavDataProcessor&) = delete;
    // Deletes the selection and map copies; the parent is not touched.
    virtual ~TavDataProcessor();

    // Only the multi processor takes children.
    virtual bool AddProcessor(TavDataProcessor* processor);
    // Replaces the held copies with a copy of `selection` (whose processor link becomes this
    // processor) and a copy of `map`. Always true.
    virtual bool Init(const TavDataSelection& selection, const CAttributeMap& map);
    // Applies the edit, notifies, and returns true on success. A processor that was never
    // initialised returns false and does nothing.
    virtual bool DoProcessing() = 0;
    // Reverts the edit, notifies, and returns true on success; false, with nothing done, when
    // never initialised.
    virtual bool UndoProcessing() = 0;
    // With a parent, passes the record up; else keeps it for the next notification.
    virtual void AddNotificationInfo(const NFData::DataUpdate& record);

    void SetParent(TavDataProcessor* parent) { m_parent = parent; }
    TavDataProcessor* GetParent() const { return m_parent; }

    // Without a parent: sends the collected records (also none) with code 10 and key
    // ProcessingSubKeys::DATARANGE_CHANGED, then clears them. With a parent: nothing.
    void Notify();

    int GetOperation() const { return m_notifyData.GetOperation(); }
    void SetOperation(int operation) { m_notifyData.SetOperation(operation); }

    // The held copies (null before Init) and the records collected since the last notification.
    const TavDataSelection* GetSelection() const { return m_selection.get(); }
    const CAttributeMap* GetAttributes() const { return m_attributes.get(); }
    const NFData& GetNotificationData() const { return m_notifyData; }

protected:
    bool IsInitialised() const { return m_selection && m_attributes; }

    std::unique_ptr<CAttributeMap> m_attributes;
    std::unique_ptr<TavDataSelection> m_selection;
    TavDataProcessor* m_parent = nullptr;
    // Made anew by every notification, so that a composite that sent the records of many steps
    // does not keep their storage.
    NFData m_notifyData;
};

} // namespace TavProc
