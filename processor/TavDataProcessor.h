#pragma once

#include "TavProcExport.h"
#include "host/CAttributeMap.h"
#include "host/NFData.h"

#include <atomic>
#include <memory>
#include <utility>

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
    // processor) and a copy of `map` (one that no processor changes, so that it may be shared
    // with other processors initialised with a map of the same records). Always true.
    virtual bool Init(const TavDataSelection& selection, const CAttributeMap& map);
    // Applies the edit, notifies, and returns true on success. A processor that was never
    // initialised returns false and does nothing.
    virtual bool DoProcessing() = 0;
    // Reverts the edit, notifies, and returns true on success; false, with nothing done, when
    // never initialised.
    virtual bool UndoProcessing() = 0;
    // With a parent, passes the record up; else keeps it for the next notification.
    virtual void AddNotificationInfo(const NFData::DataUpdate& record);
    // Makes room for `count` more records where this processor's records are kept (its own,
    // or its parent's), for a processor that knows how many its run adds.
    void ReserveNotificationInfo(std::size_t count);

    void SetParent(TavDataProcessor* parent) { m_parent = parent; }
    TavDataProcessor* GetParent() const { return m_parent; }

    // Without a parent: sends the collected records (also none) with code 10 and key
    // ProcessingSubKeys::DATARANGE_CHANGED, then clears them. With a parent: nothing.
    void Notify();

    int GetOperation() const { return m_operation; }
    void SetOperation(int operation);

    // The held copies (null before Init) and the records collected since the last notification.
    const TavDataSelection* GetSelection() const { return m_selection.get(); }
    const CAttributeMap* GetAttributes() const { return m_attributes.get(); }
    const NFData& GetNotificationData() const;

protected:
    // The processor's copy of its attribute map, which no processor changes. Copies of maps
    // with the same records share one map (Share), so that the many steps a host builds with
    // one map keep one copy between them.
    class TAVPROC_API MapCopy {
    public:
        MapCopy() = default;
        MapCopy(const MapCopy&) = delete;
        MapCopy& operator=(const MapCopy&) = delete;
        ~MapCopy();

        // Holds a copy of `map`: the one the last Share made, where a processor still holds it
        // and it holds the same records (CAttributeMap::SameAs), else a new one.
        void Share(const CAttributeMap& map);
        // Holds `map` itself (its records; the map object is given back).
        void Take(std::unique_ptr<CAttributeMap> map);
        void reset();

        const CAttributeMap* get() const { return m_shared ? &m_shared->map : nullptr; }
        const CAttributeMap& operator*() const { return m_shared->map; }
        const CAttributeMap* operator->() const { return &m_shared->map; }
        explicit operator bool() const { return m_shared != nullptr; }

    private:
        struct Shared {
            explicit Shared(const CAttributeMap& m) : map(m) {}
            explicit Shared(CAttributeMap&& m) : map(std::move(m)) {}
            const CAttributeMap map;
            std::atomic<long> holders{1};
        };
        Shared* m_shared = nullptr;
    };

    bool IsInitialised() const { return m_selection && m_attributes; }

    MapCopy m_attributes;
    std::unique_ptr<TavDataSelection> m_selection;
    TavDataProcessor* m_parent = nullptr;

private:
    // Where the records collected since the last notification are kept (this processor's own
    // or its parent's store), made on first use.
    NFData& Records();

    // The records since the last notification: made by the first of them (or a look at them)
    // and given back by the notification, so that a processor between its runs, and a
    // composite that sent the records of many steps, keeps no storage for them.
    mutable std::unique_ptr<NFData> m_notifyData;
    int m_operation = 0;
};

} // namespace TavProc
