#pragma once

#include "TavProcExport.h"
#include "host/CAttributeMap.h"
#include "host/CDataBlock.h"
#include "host/CDataId.h"
#include "host/CString.h"
#include "host/FileAccess.h"
#include "host/Point.h"

#include <memory>
#include <vector>

namespace TavProc {

class BlockImages;
class TavDataProcessor;

// Abstract base of every selection: names one data item of one survey data file, says which of
// its blocks an edit applies to, and lets a processor walk them.
//
// Iteration forms every kind gives:
// - block form GetFirst/GetNext(block, status, flag): place the file's position on the first or
//   next selected block, copy it into `block` and its status into `status`; false when there is
//   none (or the file cannot be opened);
// - point form GetFirst/GetNext(point, status, flag): the block form on the selection's own
//   current block, made into a point: (time, Y value, 0) for the time kinds, (X value, Y value,
//   0) for the spatial kinds;
// - common form GetFirst/GetNext(status): the block form on the own current block;
// - neighbour queries GetBefore/GetAfter(count, points): up to `count` non-deleted blocks just
//   before the first (after the last) selected block, nearest first, each point carrying its
//   time in z; the iteration's place is kept.
class TAVPROC_API TavDataSelection {
public:
    enum TYPE : int {
        TIME = 1,
        TIMERANGE = 2,
        POINT = 3,
        POINTRANGE = 4,
        AREA = 5,
        MULTI = 6,
        TIDETIMERANGE = 7,
        FILLGAPTIME = 8,
    };

    static constexpr unsigned short NO_ARRAY_INDEX = 0xFFFF;

    TavDataSelection();
    // Copies would share the open file and give it back twice; kinds copy with MakeCopy.
    TavDataSelection(const TavDataSelection&) = delete;
    TavDataSelection& operator=(const TavDataSelection&) = delete;
    // Destroys the members; does not give the file access back (the kinds that open it do).
    virtual ~TavDataSelection();

    virtual bool GetFirst(unsigned short& status) = 0;
    virtual bool GetFirst(CDataBlock& block, unsigned short& status, bool flag) = 0;
    virtual bool GetFirst(Point& point, unsigned short& status, bool flag) = 0;
    virtual bool GetNext(unsigned short& status) = 0;
    virtual bool GetNext(CDataBlock& block, unsigned short& status, bool flag) = 0;
    // Unused walk form kept for the host's interface; always false.
    virtual bool GetNext(Point& point, std::vector<Point>& before, std::vector<Point>& after,
                         int count, TavDataSelection*& selection);
    virtual bool GetNext(Point& point, unsigned short& status, bool flag) = 0;
    virtual bool GetBefore(int count, std::vector<Point>& points);
    virtual bool GetAfter(int count, std::vector<Point>& points);
    // Writes `map` to every selected block through FileAccess::UpdateDataBlock, then hands one
    // change record to the processor. False when a block update failed (every block is tried).
    // While block images are set (SetBlockImages), the writes of every kind's Update do what
    // their mode says (BlockImages).
    virtual bool Update(const CAttributeMap& map);
    // Only the multi selection takes children.
    virtual bool AddSelection(TavDataSelection* selection);
    // A new selection of the same kind, owned by the caller, that holds no open file.
    virtual TavDataSelection* MakeCopy() const = 0;
    virtual void SetProcessor(TavDataProcessor* processor);
    virtual CString GetFileName() const;
    virtual CDataId GetDataId() const;
    virtual DAX::FileAccess* GetFileAccess();
    virtual unsigned short GetDataX() const;
    virtual unsigned short GetDataY() const;
    virtual TYPE GetType() = 0;
    // Inclusive bounds test of x, y and z (time) against the X, Y and time windows.
    virtual bool IsSelected(const Point& point);

    // The edit processors' bookkeeping of what their runs change, for the length of one Update
    // (null: none, the selection writes as asked). Not owned; copies do not take it.
    void SetBlockImages(BlockImages* images) { m_images = images; }

    // Opens the file through the file manager unless a file access is held. True only for a
    // file access that reports itself open; one that does not is given back at once, so a
    // later call tries again.
    bool OpenFile();

    double GetXmin() const { return m_rare ? m_rare->xmin : 0.0; }
    double GetXmax() const { return m_rare ? m_rare->xmax : 0.0; }
    double GetYmin() const { return m_rare ? m_rare->ymin : 0.0; }
    double GetYmax() const { return m_rare ? m_rare->ymax : 0.0; }
    double GetMinTime() const { return m_timeMin; }
    double GetMaxTime() const { return m_timeMax; }
    double GetNotifyMinTime() const { return m_notifyMin; }
    double GetNotifyMaxTime() const { return m_notifyMax; }
    int GetAuxiliaryData() const { return m_rare ? m_rare->auxiliaryData : -1; }
    unsigned short GetArrayIndex() const { return m_arrayIndex; }

    bool SetXmin(double v);
    bool SetXmax(double v);
    bool SetYmin(double v);
    bool SetYmax(double v);
    bool SetTimeMin(double v);
    bool SetTimeMax(double v);
    bool SetNotifyTimeMin(double v);
    bool SetNotifyTimeMax(double v);
    void SetAuxiliaryData(int data);

protected:
    // The working block of the walks, made on first use: most selections never walk on it (the
    // one-block steps of a composite among them), and a walk's Update gives it back at its end.
    // It reads and writes as the CDataBlock it holds.
    class WalkBlock {
    public:
        CDataBlock& Get() {
            if (!m_block)
                m_block = std::make_unique<CDataBlock>();
            return *m_block;
        }
        // A default block where none was made.
        const CDataBlock& Get() const;
        operator CDataBlock&() { return Get(); }
        bool GetDataAsDouble(unsigned short element, double& value, unsigned short& status,
                             unsigned short count, bool flag) const {
            return Get().GetDataAsDouble(element, value, status, count, flag);
        }
        bool GetDataAsDouble(unsigned short element, unsigned short entry, double& value,
                             unsigned short& status, unsigned short count, bool flag) const {
            return Get().GetDataAsDouble(element, entry, value, status, count, flag);
        }
        // Gives the block back; the next use makes a default block.
        void Release() { m_block.reset(); }

    private:
        std::unique_ptr<CDataBlock> m_block;
    };

    // Takes the description of `source`: file name, data id and element indices through its
    // virtual getters; array index, bounds, windows and auxiliary data from its fields. The
    // current block, file access and processor are not taken.
    void CopyMembers(const TavDataSelection& source);
    // Opens the file if needed and empties its set of edited items.
    void ClearNotifyList();
    // Hands the processor one change record: the notification window, the file name and the
    // file's edited items. False (and nothing done) without a processor. Under block images in
    // RESTORE mode, first puts back the blocks this selection wrote in the run; in CHECK mode
    // it hands nothing on.
    bool StoreNotifyList();
    // One block write of an Update: `map` to the selection's item at the time of `block`, the
    // block as the walk just read it. Under block images it keeps `block` as the image of a
    // write that succeeded (CAPTURE), only asks whether the write would stay finite (CHECK), or
    // writes nothing (RESTORE). False when the write failed, or no file is open.
    bool WriteBlock(const CDataBlock& block, const CAttributeMap& map);
    // Gives a held file access back to the file manager; the kinds' destructors call it.
    void CloseFileAccess();
    // The current block.
    CDataBlock& CurrentBlock() { return m_current.Get(); }
    const CDataBlock& CurrentBlock() const { return m_current.Get(); }

    WalkBlock m_current;
    double m_timeMin = 0.0;
    double m_timeMax = 0.0;
    unsigned short m_dataY = 0;
    unsigned short m_dataX = 0;
    unsigned short m_arrayIndex = NO_ARRAY_INDEX;
    CString m_fileName;
    CDataId m_dataId;
    double m_notifyMin = 0.0;
    double m_notifyMax = 0.0;
    DAX::FileAccess* m_fileAccess = nullptr;
    TavDataProcessor* m_processor = nullptr;
    BlockImages* m_images = nullptr;

private:
    // The X and Y bounds and the auxiliary data, which the time kinds leave at their initial
    // values: made by the first setter that gives one another value (null: all initial).
    struct Rare {
        double ymax = 0.0;
        double ymin = 0.0;
        double xmax = 0.0;
        double xmin = 0.0;
        int auxiliaryData = -1;
    };
    // The rare parts to change, made where there are none unless `initial` holds.
    Rare* RareFor(bool initial);

    std::unique_ptr<Rare> m_rare;
};

} // namespace TavProc
