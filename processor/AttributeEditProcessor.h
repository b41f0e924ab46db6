#pragma once

#include "processor/TavDataProcessor.h"
#include "selection/BlockImages.h"

#include <cstddef>
#include <memory>

namespace TavProc {

// Common part of the processors whose whole edit is one attribute update through their
// selection (delete, undelete, position move, value move). A run writes the processor's map to
// the selected blocks and keeps each changed block as it was before (BlockImages); the undo
// puts exactly those blocks back, with the statuses and values they had, whatever happened to
// other blocks meanwhile. The processor's own map never changes, so a redo applies the edit as
// first given.
//
// An undo by inverse attributes (clear the mark after a delete, shift back after a move) would
// corrupt data where edits overlap: it clears a mark that an earlier delete still holds, marks
// blocks that an undelete found undeleted, does not come back from a shift of 1e20, and an area
// searched again finds blocks the run never moved. Where no edits overlap, both give the same
// data, and the undo's walk and change records are the same in either.
class AttributeEditProcessor : public TavDataProcessor {
public:
    // Gives back the images of its last run.
    ~AttributeEditProcessor() override;
    // Forgets the images of a run through the selection it replaces.
    bool Init(const TavDataSelection& selection, const CAttributeMap& map) override;
    // Init with `selection` and `map` themselves instead of copies: the step composites' steps,
    // whose selection and map are made for the step alone.
    void Adopt(std::unique_ptr<TavDataSelection> selection, std::unique_ptr<CAttributeMap> map);
    // Update with the processor's map, keeping what it changes, then Notify whatever the result.
    // A move first looks at every selected block: where its shift would make a finite value
    // infinite (or is no finite number), nothing is written, the notification carries no change
    // record, and the result is false. False, with nothing done, before Init.
    bool DoProcessing() override;
    // Every attribute the kind's undo rule names must be in the map: a missing one gives false
    // at once, with nothing written and no notification. Otherwise the selection walks as in
    // the run and puts back every block the last run changed, exactly as it was before it;
    // Notify, and true when every block came back. Nothing to put back (no run, or a run that
    // changed nothing) is an undo of nothing: true. The blocks stay kept until the next run, so
    // that an undo whose transaction the host rolled back can be made again.
    bool UndoProcessing() override;

    // For the step composites: whether a run now would keep every value finite (true for the
    // marks), looked at without writing. A true answer stands for the next DoProcessing, which
    // then does not look again.
    bool CheckRun();

protected:
    // What a kind's undo needs and whether it shifts values (its runs are then checked first).
    struct Rule {
        const char* const* required; // the attributes the undo needs, in the order read
        std::size_t count;
        bool moves;
    };
    AttributeEditProcessor() = default;
    // The kind's rule (a static one: a processor keeps no room for it).
    virtual const Rule& GetRule() const = 0;

private:
    bool RequiredPresent() const;
    // The images of this processor's runs, for one of its operations.
    BlockImages Images() { return BlockImages(m_images, m_imageHead, m_selection.get()); }
    // One Update of the selection under `images` in `mode`.
    bool Walk(BlockImages& images, BlockImages::Mode mode);
    bool Check(BlockImages& images);

    // The small members lie beside the last of the base; a one-block run of few values keeps
    // its image inside m_images, any other run's images are made by the run.
    BlockImages::Head m_imageHead;
    bool m_checked = false;
    BlockImages::Held m_images;
};

} // namespace TavProc
