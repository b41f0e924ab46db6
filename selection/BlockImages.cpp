/*
 * Keeps copies of blocks as they were before a run writes them, and writes those copies back for
 * an undo. A capture goes Begin(CAPTURE), Keep for the blocks, EndCapture; an undo goes
 * Begin(RESTORE), then PutBack for an owner or PutBackAll. A lone small block of the home
 * selection is held as a bare array, its time followed by its values; anything else takes the full
 * Kept with its places, entries and values. The form in the head says which is valid, and both
 * live in storage passed in by the caller.
 */
#include "selection/BlockImages.h"

#include "host/FileAccess.h"
#include "host/TideStationDataSource.h"
#include "selection/TavDataSelection.h"

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>

namespace TavProc {

BlockImages::Kept* BlockImages::GetKept() const {
    return m_head.GetForm() == Head::FULL ? m_held.m_kept : nullptr;
}

double* BlockImages::GetPiece() const {
    switch (m_head.GetForm()) {
    case Head::INLINE:
        return m_held.m_inline;
    case Head::PIECE:
        return m_held.m_piece;
    default:
        return nullptr;
    }
}

// Frees by form; an inline piece owns no memory. The head must be reset too: a form left at PIECE
// or FULL would have the next Release delete the same pointer again.
void BlockImages::Release() {
    if (m_head.GetForm() == Head::FULL)
        delete m_held.m_kept;
    else if (m_head.GetForm() == Head::PIECE)
        delete[] m_held.m_piece;
    m_head = Head();
    m_held.m_inline[0] = 0.0;
}

BlockImages::BlockImages(Held& held, Head& head, TavDataSelection* home)
    : m_held(held), m_head(head), m_home(home) {}

void BlockImages::Begin(Mode mode) {
    m_mode = mode;
    m_refused = false;
    if (mode == CAPTURE) {
        // The images of the earlier run are forgotten; their storage serves this run (gap
        // filling runs its steps again after every gap it fills).
        if (Kept* kept = GetKept()) {
            kept->places.clear();
            kept->entries.clear();
            kept->values.clear();
            kept->mayRepeat = false;
        }
        // A single-block image is only marked stale, not freed, so that KeepPiece can write over
        // its storage; until then Empty and PutBack treat it as absent.
        m_stalePiece = GetPiece() != nullptr;
    }
    // An image is successfully put back at most once per undo; clearing the marks here lets a
    // repeated undo write them all again.
    if (mode == RESTORE) {
        m_pieceRestored = false;
        if (Kept* kept = GetKept())
            for (Entry& entry : kept->entries)
                entry.restored = false;
    }
}

void BlockImages::Clear() {
    Release();
    m_stalePiece = false;
}

bool BlockImages::Empty() const {
    if (m_stalePiece)
        return true;
    const Kept* kept = GetKept();
    return kept ? kept->entries.empty() : GetPiece() == nullptr;
}

bool BlockImages::FitsPiece(const TavDataSelection* owner, DAX::FileAccess* access,
                            const CDataId& item, const CDataBlock& before) const {
    // The bare array records no owner, file, item or schema, so each must be what the home
    // selection gives by itself. A second block of the same run fails on the piece already held
    // and goes to Add.
    if (!m_home || owner != m_home || !access || GetKept() || (GetPiece() && !m_stalePiece) ||
        before.GetValues().size() > PIECE_VALUES)
        return false;
    return access == m_home->GetFileAccess() && item == m_home->GetDataId() &&
           before.GetSchema() == access->GetItemSchema(item);
}

void BlockImages::KeepPiece(const CDataBlock& before) {
    const std::vector<double>& values = before.GetValues();
    double* piece = nullptr;
    if (values.size() <= INLINE_VALUES) {
        if (m_head.GetForm() != Head::INLINE)
            Release();
        piece = m_held.m_inline;
        m_head.Set(Head::INLINE, before.GetStatus(), values.size());
    } else {
        // The earlier run's piece is written again where it holds as many values.
        if (m_head.GetForm() == Head::PIECE && m_head.GetCount() == values.size()) {
            piece = m_held.m_piece;
        } else {
            // Allocated before the old storage is released, so a failed allocation leaves the held
            // image intact. Slot 0 is the time, hence one double more than the values.
            piece = new double[1 + values.size()];
            Release();
            m_held.m_piece = piece;
        }
        m_head.Set(Head::PIECE, before.GetStatus(), values.size());
    }
    piece[0] = before.m_time;
    std::copy(values.begin(), values.end(), piece + 1);
    m_stalePiece = false;
}

// Works out what the bare array leaves out from the home selection as it stands now; false without
// a home or its file access.
bool BlockImages::PiecePlace(Place& place) const {
    DAX::FileAccess* access = m_home ? m_home->GetFileAccess() : nullptr;
    if (!access)
        return false;
    const CDataId item = m_home->GetDataId();
    place = Place{m_home, access, nullptr, item, access->GetItemSchema(item), 0.0};
    return true;
}

BlockImages::Kept& BlockImages::ToKept() {
    if (Kept* kept = GetKept())
        return *kept;
    // The piece is copied before Release, which frees or overwrites the storage it points into. It
    // becomes entry 0 of place 0 with its values at offset 0, so the images stay in the order
    // taken.
    auto made = std::make_unique<Kept>();
    const double* piece = GetPiece();
    Place place{};
    if (piece && !m_stalePiece && PiecePlace(place)) {
        place.lastTime = piece[0];
        made->places.push_back(place);
        made->entries.push_back(Entry{piece[0], 0, 0, m_head.GetStatus(), false});
        made->values.assign(piece + 1, piece + 1 + m_head.GetCount());
    }
    Release();
    m_held.m_kept = made.release();
    m_head.Set(Head::FULL, 0, 0);
    m_stalePiece = false;
    return *m_held.m_kept;
}

void BlockImages::Keep(const TavDataSelection* owner, DAX::FileAccess* access, const CDataId& item,
                       const CDataBlock& before) {
    if (FitsPiece(owner, access, item, before)) {
        KeepPiece(before);
        return;
    }
    Add(Place{owner, access, nullptr, item, before.GetSchema(), before.m_time}, before);
}

void BlockImages::Keep(const TavDataSelection* owner, TideStationDataSource* source,
                       const CDataBlock& before) {
    Add(Place{owner, nullptr, source, CDataId(), before.GetSchema(), before.m_time}, before);
}

void BlockImages::Add(const Place& place, const CDataBlock& before) {
    const std::vector<double>& values = before.GetValues();
    Kept& k = ToKept();
    auto samePlace = [&](const Place& p) {
        return p.owner == place.owner && p.access == place.access && p.source == place.source &&
               p.item == place.item && p.schema == place.schema;
    };
    auto sameTarget = [&](const Place& p) {
        return p.access == place.access && p.source == place.source && p.item == place.item;
    };
    // A walk writes at rising times: the place written last is nearly always the one.
    std::size_t index = k.places.size();
    if (!k.places.empty() && samePlace(k.places.back()))
        index = k.places.size() - 1;
    else
        for (std::size_t i = 0; i < k.places.size(); ++i)
            if (samePlace(k.places[i]))
                index = i;
    if (index == k.places.size()) {
        // Another selection of the run writing the same item may meet the same blocks.
        k.mayRepeat = k.mayRepeat || std::any_of(k.places.begin(), k.places.end(), sameTarget);
        k.places.push_back(place);
    } else {
        Place& p = k.places[index];
        // Rising times prove that this place met no block twice. Times 10, 20, 20 set the mark at
        // the third, as a step back would; EndCapture then looks for repeats.
        k.mayRepeat = k.mayRepeat || !(before.m_time > p.lastTime);
        p.lastTime = before.m_time;
    }
    // Entries hold offsets, not pointers, because the values array moves as it grows. Blocks of 3
    // and 2 values start at 0 and 3, and the next at 5.
    k.entries.push_back(Entry{before.m_time, k.values.size(), static_cast<std::uint32_t>(index),
                              before.GetStatus(), false});
    const std::size_t at = k.values.size();
    k.values.resize(at + values.size());
    std::copy(values.begin(), values.end(), k.values.begin() + static_cast<std::ptrdiff_t>(at));
}

void BlockImages::EndCapture() {
    if (m_stalePiece) {
        // The run imaged nothing: the earlier run's piece goes.
        Release();
        m_stalePiece = false;
    }
    Kept* kept = GetKept();
    if (!kept || !kept->mayRepeat)
        return;
    Kept& k = *kept;
    // The first image of a block is the block as it was before the run; later ones show it
    // after a write of this same run.
    std::set<std::tuple<const void*, CDataId, double>> seen;
    auto repeated = [&](const Entry& e) {
        const Place& p = k.places[e.place];
        const void* target =
            p.access ? static_cast<const void*>(p.access) : static_cast<const void*>(p.source);
        // Owner and schema are left out of the key, since a block reached through two selections
        // is still one block. Images at times 5, 7, 5 of one item lose the third.
        return !seen.emplace(target, p.item, e.time).second;
    };
    // Only entries go; the values of dropped ones stay in the array, so the other offsets remain
    // right.
    k.entries.erase(std::remove_if(k.entries.begin(), k.entries.end(), repeated), k.entries.end());
    k.mayRepeat = false;
}

bool BlockImages::Restore(const Place& place, Entry& entry, const double* values,
                          CDataBlock& scratch) {
    scratch.m_time = entry.time;
    scratch.SetStatus(entry.status);
    scratch.Assign(place.schema, values);
    bool ok = place.access ? place.access->RestoreDataBlock(place.item, scratch)
                           : place.source && place.source->RestoreDataBlock(scratch);
    // A failed write stays unmarked, so a later PutBack or PutBackAll in the same undo tries it
    // again.
    entry.restored = ok;
    return ok;
}

bool BlockImages::RestorePiece() {
    const double* piece = GetPiece();
    Place place{};
    if (!PiecePlace(place))
        return false;
    Entry entry{piece[0], 0, 0, m_head.GetStatus(), false};
    CDataBlock scratch;
    m_pieceRestored = Restore(place, entry, piece + 1, scratch);
    return m_pieceRestored;
}

bool BlockImages::PutBack(const TavDataSelection* owner) {
    // True for another owner: the piece belongs to the home selection, so that owner has nothing
    // to put back.
    if (GetPiece() && !m_stalePiece)
        return m_pieceRestored || owner != m_home || RestorePiece();
    Kept* kept = GetKept();
    if (!kept)
        return true;
    CDataBlock scratch;
    bool ok = true;
    for (Entry& entry : kept->entries)
        if (!entry.restored && kept->places[entry.place].owner == owner &&
            !Restore(kept->places[entry.place], entry, kept->values.data() + entry.values, scratch))
            ok = false;
    return ok;
}

bool BlockImages::PutBackAll() {
    if (GetPiece() && !m_stalePiece)
        return m_pieceRestored || RestorePiece();
    Kept* kept = GetKept();
    if (!kept)
        return true;
    CDataBlock scratch;
    bool ok = true;
    // Ignores owners and skips what earlier PutBack calls restored, so it can finish an undo that
    // was done only in part.
    for (Entry& entry : kept->entries)
        if (!entry.restored &&
            !Restore(kept->places[entry.place], entry, kept->values.data() + entry.values, scratch))
            ok = false;
    return ok;
}

} // namespace TavProc
