#pragma once

#include "host/CDataBlock.h"
#include "host/CDataId.h"

#include <cstddef>
#include <cstdint>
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
//
// A BlockImages is made for one operation of the processor (a run, its check, an undo) over
// what the processor holds between its operations: a Held, which owns the images, and a Head.
// A run that imaged one block of the processor's own selection (its home), written through that
// selection's file access to its item, keeps it in the compact form: its time and values (inside
// the Held where they are few), its status in the Head, the rest found again through the home
// selection. The many one-block steps of a composite keep this form. Every other run keeps its
// images in full.
class BlockImages {
    struct Kept;

public:
    enum Mode { CAPTURE, CHECK, RESTORE };

    // What a processor holds of its images between its operations beside its other small
    // members, in three bytes aligned as bytes: which form they take, and for a compact image
    // its block's status and value count.
    class Head {
    public:
        Head() = default;

    private:
        friend class BlockImages;
        enum Form : std::uint8_t { NONE, INLINE, PIECE, FULL };
        Form GetForm() const { return static_cast<Form>(m_meta & 3); }
        std::size_t GetCount() const { return m_meta >> 2; }
        std::uint16_t GetStatus() const {
            return static_cast<std::uint16_t>(m_status[0] | (m_status[1] << 8));
        }
        void Set(Form form, std::uint16_t status, std::size_t count) {
            m_meta = static_cast<std::uint8_t>(form | (count << 2));
            m_status[0] = static_cast<std::uint8_t>(status & 0xFF);
            m_status[1] = static_cast<std::uint8_t>(status >> 8);
        }

        std::uint8_t m_status[2] = {0, 0};
        std::uint8_t m_meta = NONE;
    };

    // The images themselves, as the Head's form says: a compact image of up to two values
    // inside (its time, then its values), one of more values in a piece of its own, or the
    // images in full. Given back by Clear: its holder clears it before it goes.
    class Held {
    public:
        Held() : m_inline{0.0, 0.0, 0.0} {}
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        friend class BlockImages;
        union {
            double m_inline[3];
            double* m_piece;
            Kept* m_kept;
        };
    };

    // The images `held` (with `head`) of a processor whose selection is `home`, for one
    // operation; the mode is CAPTURE until Begin.
    BlockImages(Held& held, Head& head, TavDataSelection* home);
    BlockImages(const BlockImages&) = delete;
    BlockImages& operator=(const BlockImages&) = delete;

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
    // Ends a CAPTURE: drops every image of a block that was imaged earlier in the run, and what
    // is left of the earlier run's storage.
    void EndCapture();

    // A write that would make a value not finite; the run is refused (CHECK), or taken back
    // (CAPTURE, where a check did not see it coming).
    void Refuse() { m_refused = true; }
    bool Refused() const { return m_refused; }

    // RESTORE: puts back the blocks `owner` wrote; false when one could not be written (the
    // others are still put back).
    bool PutBack(const TavDataSelection* owner);
    // Puts back every block not put back yet in this operation. True when every block of the
    // run came back. The images are kept: an undo whose transaction the host rolls back is
    // undone again from them, and one undo after another puts back the same blocks.
    bool PutBackAll();
    // Forgets every image (the selection they came through is going).
    void Clear();

    bool Empty() const;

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
    // The images in full.
    struct Kept {
        std::vector<Place> places; // in the order first written
        std::vector<Entry> entries;
        std::vector<double> values;
        bool mayRepeat = false; // a block may have been imaged twice in this run
    };
    // The most values a compact image holds inside the Held, and in a piece of its own.
    static constexpr std::size_t INLINE_VALUES = 2;
    static constexpr std::size_t PIECE_VALUES = 4;

    Kept* GetKept() const;
    // The compact image (its time, then its values), null where there is none.
    double* GetPiece() const;
    // Gives back what the Held holds; it holds nothing then.
    void Release();

    // Whether the block `owner` wrote through `access` to `item` can be kept compact: the first
    // image of the run, of the home selection's own item through its own access.
    bool FitsPiece(const TavDataSelection* owner, DAX::FileAccess* access, const CDataId& item,
                   const CDataBlock& before) const;
    void KeepPiece(const CDataBlock& before);
    // The compact image's place, found again through the home selection; false when it has no
    // file access now.
    bool PiecePlace(Place& place) const;
    bool RestorePiece();
    // Moves a compact image (of this run) into the images in full, made where there are none.
    Kept& ToKept();
    void Add(const Place& place, const CDataBlock& before);
    static bool Restore(const Place& place, Entry& entry, const double* values,
                        CDataBlock& scratch);

    Held& m_held;
    Head& m_head;
    TavDataSelection* m_home;
    Mode m_mode = CAPTURE;
    bool m_refused = false;
    // CAPTURE: a compact piece held is the earlier run's, there to be written again in place.
    bool m_stalePiece = false;
    // The compact image was put back in this operation.
    bool m_pieceRestored = false;
};

} // namespace TavProc
