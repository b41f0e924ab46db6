#include "selection/FillGapTimeSelection.h"

#include "host/AttributeNames.h"
#include "host/CTavDouble.h"
#include "selection/BlockImages.h"

namespace TavProc {

FillGapTimeSelection::FillGapTimeSelection(const CString& fileName, const CDataId& dataId,
                                           unsigned short dataY)
    : TimeSelection(fileName, dataId, dataY) {}

FillGapTimeSelection::FillGapTimeSelection(const FillGapTimeSelection& source)
    : TimeSelection(static_cast<const TavDataSelection&>(source)) {}

bool FillGapTimeSelection::Update(const CAttributeMap& map) {
    bool result = true;
    ClearNotifyList();
    CDataBlock block;
    unsigned short status = 0;
    // A check adds nothing (the blocks to move are not there yet), nor does an undo, which puts
    // back the shifted copies as they were added.
    const bool adds = !m_images || m_images->GetMode() == BlockImages::CAPTURE;
    if (SeekTimeBlock(block, status) && adds) {
        double dx = 0.0;
        double dy = 0.0;
        double dz = 0.0;
        int count = 0;
        unsigned int index = 0;
        map.GetAttribValue(ATTR_SHIFTX, dx, index);
        map.GetAttribValue(ATTR_SHIFTY, dy, index);
        map.GetAttribValue(ATTR_SHIFTZ, dz, index);
        map.GetAttribValue(ATTR_NOPOINTS, count, index);

        // Running sums, one step added at a time, so that every caller that steps from the same
        // start in the same way lands on exactly the same times.
        double t = block.m_time;
        double x = 0.0;
        double y = 0.0;
        // The copy is moved by the host's block update; the time step is not passed on. One map
        // serves every block, its two values set anew each time.
        static const CString shiftX(ATTR_SHIFTX);
        static const CString shiftY(ATTR_SHIFTY);
        CAttributeMap shift;
        shift.AppendNew(shiftX, CTavDouble(0.0));
        shift.AppendNew(shiftY, CTavDouble(0.0));
        // The map is this Update's own: its values are set in place, without a look-up by name.
        CTavType* shiftXValue = const_cast<CTavType*>(shift.GetRecord(0).GetValue());
        CTavType* shiftYValue = const_cast<CTavType*>(shift.GetRecord(1).GetValue());
        for (int k = 1; k <= count; ++k) {
            t += dz;
            x += dx;
            y += dy;
            block.m_time = t;
            block.SetStatus(0);
            if (!m_fileAccess->AddDataBlock(block))
                result = false;
            shiftXValue->SetFromDouble(x);
            shiftYValue->SetFromDouble(y);
            if (!WriteBlock(block, shift))
                result = false;
        }
    }
    StoreNotifyList();
    return result;
}

TavDataSelection* FillGapTimeSelection::MakeCopy() const {
    return new FillGapTimeSelection(*this);
}

TavDataSelection::TYPE FillGapTimeSelection::GetType() {
    return FILLGAPTIME;
}

} // namespace TavProc
