// Makes a small survey data file in memory, deletes the blocks of a short time window through a
// selection and a processor, and prints what changed.
#include "TavProcessors.h"

#include <cstdio>

namespace {

// A selection of every block between the time minimum and maximum.
class WindowSelection : public TavProc::TavDataSelection {
public:
    WindowSelection(const CString& file, const CDataId& item) {
        m_fileName = file;
        m_dataId = item;
    }
    ~WindowSelection() override { CloseFileAccess(); }

    bool GetFirst(unsigned short& s) override { return GetFirst(m_current, s, false); }
    bool GetNext(unsigned short& s) override { return GetNext(m_current, s, false); }
    bool GetFirst(CDataBlock& block, unsigned short& s, bool) override {
        if (!OpenFile())
            return false;
        m_fileAccess->SetIncludeDeleted(m_dataId, true);
        double t = m_timeMin;
        m_notifyMin = m_timeMin;
        m_notifyMax = m_timeMax;
        return m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_AT_OR_AFTER, t, block, s, false) &&
               block.m_time <= m_timeMax;
    }
    bool GetNext(CDataBlock& block, unsigned short& s, bool) override {
        return m_fileAccess &&
               m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_NEXT, block, s, false) &&
               block.m_time <= m_timeMax;
    }
    bool GetFirst(Point&, unsigned short&, bool) override { return false; }
    bool GetNext(Point&, unsigned short&, bool) override { return false; }
    using TavDataSelection::GetNext;
    TavDataSelection* MakeCopy() const override {
        auto* copy = new WindowSelection(m_fileName, m_dataId);
        copy->SetTimeMin(m_timeMin);
        copy->SetTimeMax(m_timeMax);
        return copy;
    }
    TYPE GetType() override { return TIMERANGE; }
};

// Sets the deleted mark through the attribute map "SetDeleteFlag" = 1.
class MarkDeleted : public TavProc::TavDataProcessor {
public:
    bool DoProcessing() override { return Run(1.0); }
    bool UndoProcessing() override { return Run(0.0); }

private:
    bool Run(double flag) {
        if (!IsInitialised())
            return false;
        CAttributeMap map;
        map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(flag));
        bool ok = m_selection->Update(map);
        Notify();
        return ok;
    }
};

class Printer : public Subscriber {
public:
    void OnNotification(int, const CString&, const NotificationInfo* info) override {
        for (const NFData::DataUpdate& u : static_cast<const NFData*>(info)->GetUpdates())
            std::printf("changed: %s, %.1f s to %.1f s, %zu item(s)\n", u.fileName.str().c_str(),
                        u.startTime, u.endTime, u.dataIds.size());
    }
};

} // namespace

int main() {
    DAX::FileManager& manager = DAX::FileManager::GetFileManager();
    DAX::FileAccess* file = manager.CreateFile("mem:quickstart.survey");
    CDataId track = CDataId::Device(1);
    file->DefineItem(track, "GNSS position", ItemSchema::Position());
    for (int i = 0; i < 10; ++i) {
        CDataBlock block(track, *file->GetItemSchema(track), i);
        block.SetDataAsDouble(0, 1000.0 + i);
        block.SetDataAsDouble(1, 2000.0 + 0.5 * i);
        file->AddDataBlock(block);
    }

    Printer printer;
    SubscriptionManager::Instance().Subscribe(NOTIFY_DATARANGE_CODE,
                                              ProcessingSubKeys::DATARANGE_CHANGED, &printer);
    WindowSelection window("mem:quickstart.survey", track);
    window.SetTimeMin(3);
    window.SetTimeMax(5);
    MarkDeleted del;
    del.Init(window, CAttributeMap());
    del.DoProcessing();
    std::printf("deleted blocks: %zu of %zu\n", file->GetDeletedCount(track),
                file->GetBlockCount(track));
    del.UndoProcessing();
    std::printf("after undo: %zu deleted\n", file->GetDeletedCount(track));
    SubscriptionManager::Instance().Unsubscribe(&printer);
    manager.CloseFile(file);
    return 0;
}
