#pragma once

#include "host/CDataBlock.h"
#include "host/CDataId.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TideStationDataSource;

namespace DAX {
class FileAccess;
}

namespace TavProc {

class TavDataSelection;

// What an edit processor's run changed, block by block, for its undo: each block as it was
// before the run (its status and every value), with the selection that wrote it and the file
// access or tide source it was written through. A processor hands one to its selection for the
// length of an Update (TavDataSelection::SetBlockImages); the mode says what the selection's
// block writes do meanwhile:
//   CAPTURE  the run: every block is written and its image kept; the first image of a block
//            wins, so a block written twice in one run (two children of a multi selection)
//            comes back as it was before the first write;
//   CHECK    a look before a move: nothing is written, and a block the map would make infinite
//            marks the run refused; no change record is handed on;
//   RESTORE  the undo: nothing is written by the walk, and each selection, as it hands on its
//            change record, first puts back the blocks it wrote in the run, exactly as they were.
// The walk of the undo is the walk of the run, so that its change records and windows are those
// an undo by inverse attributes gave; only the blocks it writes differ. The images stay until
// the next run (or the processor's next Init), so that an undo can be repeated.
class BlockImages {
public:
    enum Mode { CAPTURE, CHECK, RESTORE };

    // Starts an Update in `mode`. CAPTURE forgets the images of an earlier run; the other modes
    // keep them, and RESTORE puts back every one of them again. The refusal of an earlier check
    // is forgotten.
    void Begin(Mode mode);
    Mode GetMode() const { return m_mode; }

    // CAPTURE: `before` is the block of `item` at before.m_time as `owner` found it just before
    // its write succeeded.
    void Keep(const TavDataSelection* owner, DAX::FileAccess* access, const CDataId& item,
              const CDataBlock& before);
    void Keep(const TavDataSelection* owner, TideStationDataSource* source,
              const CDataBlock& before);
    // Ends a CAPTURE: drops every image of a block that was imaged earlier in the run.
    void EndCapture();

    // A write that would make a value not finite; the run is refused (CHECK), or taken back
    // (CAPTURE, where a check did not see it coming).
    void Refuse() { m_refused = true; }
    bool Refused() const { return m_refused; }

    // RESTORE: puts back the blocks `owner` wrote; false when one could not be written (the
    // others are still put back).
    bool PutBack(const TavDataSelection* owner);
    // Puts back every block not put back yet in this Update. True when every block of the run
    // came back. The images are kept: an undo whose transaction the host rolls back is undone
    // again from them, and one undo after another puts back the same blocks.
    bool PutBackAll();
    // Forgets every image (the selection they came through is going).
    void Clear();

    bool Empty() const { return !m_hasOne && (!m_kept || m_kept->entries.empty()); }

private:
    // Where the blocks of one selection and one item were written.
    struct Place {
        const TavDataSelection* owner;
        DAX::FileAccess* access;       // or
        TideStationDataSource* source; // the other
        CDataId item;
        const ItemSchema* schema;
        double lastTime; // of the block imaged last here
    };
    struct Entry {
        double time;
        std::size_t values; // offset of the block's values in Kept::values
        std::uint32_t place;
        std::uint16_t status;
        bool restored;
    };
    // What a run keeps; made by its first image, so that a processor that holds none (before
    // its run, or a step composite's many steps before they run) carries only the pointer.
    struct Kept {
        std::vector<Place> places; // in the order first written
        std::vector<Entry> entries;
        std::vector<double> values;
        bool mayRepeat = false; // a block may have been imaged twice in this run
    };
    // What a run that kept one block keeps, in one piece: the runs of one-block selections,
    // the many steps of a composite among them. A second image moves it into a Kept.
    static constexpr std::size_t ONE_VALUES = 4;
    struct One {
        Place place;
        Entry entry;
        std::size_t count;
        double values[ONE_VALUES];
    };

    void Add(const Place& place, const CDataBlock& before);
    bool Restore(const Place& place, Entry& entry, const double* values, CDataBlock& scratch);

    Mode m_mode = CAPTURE;
    bool m_refused = false;
    bool m_hasOne = false; // m_one holds this run's image
    std::unique_ptr<One> m_one;
    std::unique_ptr<Kept> m_kept;
};

} // namespace TavProc
