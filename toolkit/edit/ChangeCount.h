#pragma once

#include "host/CDataId.h"
#include "host/FileAccess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavproc {

// Which blocks of an item an edit changed: the blocks of a time span read before the edit and
// compared with what the file holds there after it. A block changed when its status or one of
// its values differs (bit for bit, so that NaN equals NaN), was added or was removed.
class ChangeCount {
public:
    struct Result {
        std::size_t changed = 0; // all of them, added and removed ones included
        std::size_t added = 0, removed = 0;
        double first = 0.0, last = 0.0; // time stamps of the first and the last changed block
    };

    // Reads the blocks of `item` (deleted ones included) from `start` to `end`, both included.
    void Take(DAX::FileAccess& file, const CDataId& item, double start, double end);
    // What changed in the span since Take.
    Result Compare(DAX::FileAccess& file) const;

    // For an edit whose change journal (FileAccess::StartJournal, started after this) is at
    // hand: takes the span as Take does, and leaves the item as Take leaves it, without reading
    // the blocks.
    void Mark(DAX::FileAccess& file, const CDataId& item, double start, double end);
    // What changed in the span since Mark (or Take), told by the change journal of what was done
    // since (FileAccess::TakeJournal): every block changed is journaled as it was before its
    // first change, so the journaled blocks of the span that differ from what the file holds now
    // are the changed ones, and the result is Compare's. Leaves the item as Compare does. With
    // `changed`, one flag per image of the journal, of whatever item and time: CHANGED where the
    // block differs now from the image (for an image of a block added: where the block is
    // there now), UNCHANGED where not, UNREAD where the block could not be read.
    enum : std::uint8_t { UNCHANGED = 0, CHANGED = 1, UNREAD = 2 };
    Result Compare(DAX::FileAccess& file, const DAX::BlockImageList& journal,
                   std::vector<std::uint8_t>* changed) const;
    // Compare of a journal in two: the count, which leaves the item as it is, and then, where
    // the item is to be left as Compare leaves it, Leave. The journal may also be the images of
    // blocks taken before a change that writes no other block (DAX::FileAccess::AddBlockImage).
    Result Count(DAX::FileAccess& file, const DAX::BlockImageList& journal,
                 std::vector<std::uint8_t>* changed) const;
    void Leave(DAX::FileAccess& file) const;

    const CDataId& Item() const { return m_item; }

    // "5 blocks of 'position', 2010-10-05T12:30:01.000Z to 2010-10-05T12:30:05.000Z (4 s)",
    // "1 block of 'depth' at ...", "no block of 'depth'", with "(3 added)" or "(3 removed)"
    // after the count where blocks were added or removed.
    static std::string Describe(const Result& result, const std::string& item);

private:
    // Takes the item and span, and forgets the blocks read before.
    void Begin(DAX::FileAccess& file, const CDataId& item, double start, double end);
    CDataId m_item;
    double m_start = 0.0, m_end = 0.0;
    // The blocks read by Take, flat: times, statuses, and `m_stride` values each.
    std::vector<double> m_times;
    std::vector<std::uint16_t> m_statuses;
    std::vector<double> m_values;
    std::size_t m_stride = 0;
};

} // namespace tavproc
