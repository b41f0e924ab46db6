#include "host/FileAccess.h"

#include "host/AttributeNames.h"
#include "host/BlockSeries.h"
#include "host/DataManager.h"
#include "host/store/SqliteStore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace DAX {

namespace {

// The item's position: the block last found. A Ref stays valid while the series' generation
// is unchanged; after an insertion that moved blocks it is found again by its time.
struct Position {
    bool valid = false;
    BlockSeries::Ref ref;
    double time = 0.0;
    std::uint64_t generation = 0;
};

struct Item {
    CString name;
    ItemSchema schema;
    const ItemSchema* interned = nullptr;
    BlockSeries series;
    bool includeDeleted = false;
    Position position;
    // For a file on disk: the item's row in table items, and whether its blocks are read.
    std::int64_t key = 0;
    bool loaded = true;
    // The place of the block added last: the hint of the next add, which in a run of adds
    // lands in the same chunk or the next.
    BlockSeries::Ref lastAdd;

    Item(const CString& n, const ItemSchema& s, bool withOrigins)
        : name(n), schema(s), interned(s.Intern()), series(s.GetSlotCount(), withOrigins) {}
};

} // namespace

struct FileAccess::Impl {
    CString name;
    std::map<CDataId, Item> items;
    std::vector<CDataId> editIds;
    // The same ids, to find one among many: kept only once there are more than a few, so that
    // an edit that clears the ids at every step and changes one item takes no memory for them.
    std::set<CDataId> editIdSet;
    static constexpr std::size_t FEW_EDIT_IDS = 8;
    std::map<int, CString> parameterBlocks;
    std::map<CDataId, CDataId> computations; // computation -> linked device
    std::unique_ptr<DataManager> dataManager;
    std::function<bool(const CDataId&, double)> refuseUpdate;
    std::function<bool()> refuseCommit;
    std::unique_ptr<SqliteStore> store; // null for a file in memory
    CString lastError;
    std::vector<double> scratch;
    bool commitsHeld = false;
    // The change journal: on while `journalOn`; the blocks seen, and their images.
    bool journalOn = false;
    // Per item, the times journaled. An edit writes in rising time order mostly: while the
    // times come rising, the item's images in the journal are the list of them, and only the
    // last one is kept here. The first time at or before the last makes the list, sorted, from
    // the journal; from then on a time is appended after the last one, and found by a binary
    // search otherwise.
    struct Seen {
        bool any = false;    // a time is journaled
        bool listed = false; // `times` holds them all
        double last = 0.0;   // the latest while not listed
        std::vector<double> times;
    };
    std::map<CDataId, Seen> journalSeen;
    // The times of the item journaled last: an edit changes one item mostly.
    CDataId seenId;
    Seen* seenTimes = nullptr;
    BlockImageList journal;

    Seen& SeenOf(const CDataId& id) {
        if (!seenTimes || seenId != id) {
            seenTimes = &journalSeen[id];
            seenId = id;
        }
        return *seenTimes;
    }
    void ClearJournal() {
        journalSeen.clear();
        seenTimes = nullptr;
        journal.Clear();
    }
    // The item's times as a sorted list, gathered from the journal where not yet.
    std::vector<double>& Listed(const CDataId& id, Seen& seen) {
        if (!seen.listed) {
            seen.times.clear();
            for (std::size_t i = 0; i < journal.size(); ++i)
                if (journal[i].item == id)
                    seen.times.push_back(journal[i].time);
            seen.listed = true;
        }
        return seen.times;
    }

    // Whether the block at `time` is journaled already; records it when not.
    bool JournalSeen(const CDataId& id, double time) {
        Seen& item = SeenOf(id);
        if (!item.listed && (!item.any || time > item.last)) {
            item.any = true;
            item.last = time;
            return false;
        }
        std::vector<double>& seen = Listed(id, item);
        if (seen.empty() || time > seen.back()) {
            seen.push_back(time);
            return false;
        }
        auto at = std::lower_bound(seen.begin(), seen.end(), time);
        if (*at == time)
            return true;
        seen.insert(at, time);
        return false;
    }
    bool JournalHas(const CDataId& id, double time) {
        Seen& item = SeenOf(id);
        if (!item.listed && (!item.any || time > item.last))
            return false;
        const std::vector<double>& seen = Listed(id, item);
        return !seen.empty() && time <= seen.back() &&
               std::binary_search(seen.begin(), seen.end(), time);
    }
    // The edit log of a file in memory: entries, and each one's images.
    std::vector<EditLogRecord> memoryLog;
    std::map<std::int64_t, BlockImageList> memoryImages;
    // A block PutBlockImage writes back, kept for its values' room.
    CDataBlock imageBlock;
    // The item found last: edits touch one item block after block.
    CDataId lastId;
    Item* lastItem = nullptr;
    // The block a run of operations of one kind found last, and its time: the hint of the next.
    struct Walk {
        const Item* item = nullptr;
        BlockSeries::Ref ref;
        double time = 0.0;
    };
    // The block the last image was read or written at: images come in time order mostly,
    // forwards or (an undo) backwards.
    Walk imageWalk;
    // The block UpdateKeepsFinite found last, as the edit processors ask of the blocks of a run
    // one after the other, before any is written.
    Walk checkWalk;

    // A block near the one an operation of `item` seeks: the item's position, which the
    // library's search has put on the block it then changes, else the place of the last add.
    // Only a hint: Find checks it.
    static const BlockSeries::Ref* Near(const Item& item) {
        return item.position.valid ? &item.position.ref : &item.lastAdd;
    }
    // The block of `item` at `time`, found without a search where it is the item's position or
    // a neighbour, in its chunk, of the block `walk` found last (the next one of a walk in time
    // order either way), else near the position; `walk` then stands on it.
    static bool FindWalking(const Item& item, double time, Walk& walk, BlockSeries::Ref& ref) {
        const Position& p = item.position;
        BlockSeries::Ref step;
        const BlockSeries::Ref* hint = Near(item);
        if (!(p.valid && p.time == time) && walk.item == &item) {
            step = walk.ref;
            if (time > walk.time)
                ++step.offset;
            else if (time < walk.time && step.offset > 0)
                --step.offset;
            hint = &step;
        }
        if (!item.series.Find(time, ref, hint))
            return false;
        walk.item = &item;
        walk.ref = ref;
        walk.time = time;
        return true;
    }
    // The block of `item` at `time` for an image, found near the last image's.
    bool FindForImage(const Item& item, double time, BlockSeries::Ref& ref) {
        return FindWalking(item, time, imageWalk, ref);
    }

    // An add to a file on disk whose write is held back until the next other operation: a gap
    // fill adds a copy of a block and then shifts it, and when it runs again over blocks it
    // made before, the pair puts back the very block the file holds. The net result of the add
    // and the update of the same block that follows it is written, and nothing when it equals
    // the block as it was before the add.
    struct PendingAdd {
        bool active = false;
        Item* item = nullptr;
        double time = 0.0;
        bool replaced = false; // the add replaced a block; its status and values before it:
        std::uint16_t oldStatus = 0;
        std::vector<double> oldValues;
    };
    PendingAdd pending;

    // Writes the pending add's net result. On failure the open transaction is dropped and
    // memory read again from the file, as memory already holds the add.
    bool FlushPending() {
        if (!pending.active)
            return true;
        pending.active = false;
        Item& item = *pending.item;
        BlockSeries::Ref ref;
        if (!item.series.Find(pending.time, ref, &item.lastAdd))
            return true;
        const std::uint16_t status = item.series.Status(ref);
        const double* values = item.series.Values(ref);
        const std::size_t count = item.series.GetStride();
        bool written = true;
        if (!pending.replaced)
            written = store->PutBlock(item.key, pending.time, status, values, count, CDataId());
        // Compared bit for bit, as a restore compares.
        else if (status != pending.oldStatus ||
                 std::memcmp(values, pending.oldValues.data(), count * sizeof(double)) != 0)
            written = store->UpdateBlock(item.key, pending.time, status, values, count);
        if (written)
            return true;
        lastError =
            CString("cannot write survey data file '" + name.str() + "': " + store->GetLastError() +
                    "; the changes since the last commit are lost");
        store->TakeLostTransaction();
        store->Rollback();
        Reload();
        return false;
    }

    // The item, blocks or not: for what the catalogue tells.
    Item* Find(const CDataId& id) {
        if (lastItem && lastId == id)
            return lastItem;
        auto it = items.find(id);
        if (it == items.end())
            return nullptr;
        lastId = id;
        lastItem = &it->second;
        return lastItem;
    }

    // The item with its blocks, read from the file on first touch. Null for an unknown item or
    // one that cannot be read.
    Item* Touch(const CDataId& id) {
        if (lastItem && lastId == id && lastItem->loaded)
            return lastItem;
        return TouchAny(id);
    }
    // Touch of an item other than the one found last, or not read yet: out of the line of the
    // calls that touch one item after the other.
    __attribute__((noinline)) Item* TouchAny(const CDataId& id) {
        Item* item = Find(id);
        if (!item || item->loaded)
            return item;
        // The series stays the item's blocks as the file holds them, until the next Reload: the
        // store takes the chunks a change touches from it.
        if (!store->LoadBlocks(item->key, item->schema.GetSlotCount(), id.IsDataSource(),
                               item->series, true)) {
            item->series = BlockSeries(item->schema.GetSlotCount(), id.IsDataSource());
            Failed(("read item '" + item->name.str() + "' of").c_str());
            return nullptr;
        }
        item->loaded = true;
        return item;
    }

    // Records why the store failed; when the database dropped the open transaction, the copy
    // in memory is read again so that it shows the file as it is.
    bool Failed(const char* what) {
        lastError = CString("cannot " + std::string(what) + " survey data file '" + name.str() +
                            "': " + store->GetLastError());
        if (store->TakeLostTransaction()) {
            lastError = CString(lastError.str() + "; the changes since the last commit are lost");
            Reload();
        }
        return false;
    }

    // Makes the items, computations and parameter blocks those of the file; blocks are read
    // again on first touch.
    bool Reload() {
        pending.active = false;
        lastItem = nullptr;
        imageWalk = Walk();
        checkWalk = Walk();
        items.clear();
        computations.clear();
        parameterBlocks.clear();
        SqliteStore::Catalogue catalogue;
        if (!store->ReadCatalogue(catalogue)) {
            lastError = CString("cannot read survey data file '" + name.str() +
                                "': " + store->GetLastError());
            return false;
        }
        std::map<std::int64_t, CDataId> byKey;
        for (const SqliteStore::StoredItem& stored : catalogue.items) {
            auto placed = items.emplace(
                std::piecewise_construct, std::forward_as_tuple(stored.id),
                std::forward_as_tuple(stored.name, stored.schema, stored.id.IsDataSource()));
            placed.first->second.key = stored.key;
            placed.first->second.loaded = false;
            byKey[stored.key] = stored.id;
        }
        for (const auto& link : catalogue.computations)
            if (byKey.count(link.first) && byKey.count(link.second))
                computations[byKey[link.first]] = byKey[link.second];
        parameterBlocks = catalogue.parameters;
        return true;
    }

    // Records the block at `time` in the journal before its first change: `ref` is the block
    // as it is now, or null where there is none (an addition, whose image as added JournalAdded
    // then records).
    void Journal(const Item& item, const CDataId& id, double time, const BlockSeries::Ref* ref) {
        if (!journalOn || JournalSeen(id, time))
            return;
        if (ref)
            journal.Add(id, time, true, false, item.series.Status(*ref), item.series.Values(*ref),
                        item.series.GetStride());
        else
            journal.Add(id, time, false, true, 0, nullptr, 0);
    }
    // Before an addition at `time`: journals the block there, if any; true when there is none
    // and the journal waits for the block as added (JournalAdded).
    bool JournalAddition(const Item& item, const CDataId& id, double time) {
        if (!journalOn || JournalHas(id, time))
            return false;
        BlockSeries::Ref ref;
        if (item.series.Find(time, ref)) {
            Journal(item, id, time, &ref);
            return false;
        }
        Journal(item, id, time, nullptr);
        return true;
    }
    void JournalAdded(std::uint16_t status, const double* values, std::size_t count) {
        journal.CompleteLast(status, values, count);
    }

    // Writes the images of a log entry to the file (the store orders them by item and time).
    bool PutLogImages(std::int64_t entry, const BlockImageList& images) {
        std::vector<std::int64_t> keys(images.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            const Item* item = Find(images[i].item);
            if (!item || (images[i].present && images[i].count != item->series.GetStride())) {
                lastError = CString("cannot write the edit log of survey data file '" + name.str() +
                                    "': an image does not fit its item");
                return false;
            }
            keys[i] = item->key;
        }
        return store->InsertLogImages(entry, images, keys) || Failed("write the edit log of");
    }

    // Makes room for `count` more elements in `v`, growing it at least twice as a run of appends
    // of short spans would.
    template <typename T> static void Room(std::vector<T>& v, std::size_t count) {
        if (v.size() + count > v.capacity())
            v.reserve(std::max(v.size() + count, 2 * v.capacity()));
    }
    static bool Same(const BlockSeries::Ref& a, const BlockSeries::Ref& b) {
        return a.chunk == b.chunk && a.offset == b.offset;
    }
    // The blocks from `first` to `last` (at or after it), deleted ones included: walked from one
    // to the other, and at the same time from the item's ends to them, the count given by the
    // walk that ends first (the whole item less the blocks outside, for a span of most of it).
    // The walks read no block.
    static std::size_t CountSpan(const BlockSeries& series, const BlockSeries::Ref& first,
                                 const BlockSeries::Ref& last) {
        BlockSeries::Ref inner = first, front, back;
        series.First(true, front);
        series.Last(true, back);
        std::size_t inside = 1, outside = 0;
        bool frontDone = Same(front, first), backDone = Same(back, last);
        while (!Same(inner, last)) {
            if (frontDone && backDone)
                return series.Size() - outside;
            series.Next(inner, true, inner);
            ++inside;
            if (!frontDone) {
                series.Next(front, true, front);
                ++outside;
                frontDone = Same(front, first);
            } else {
                series.Prev(back, true, back);
                ++outside;
                backDone = Same(back, last);
            }
        }
        return inside;
    }
    // The blocks of a span, flat (ReadBlocks): counted first, so that the storage is taken once,
    // then appended without the zeros a resize would write first.
    bool ReadBlocks(const CDataId& id, double start, double end, std::vector<double>& times,
                    std::vector<std::uint16_t>& statuses, std::vector<double>* values) {
        const Item* item = Touch(id);
        if (!item)
            return false;
        const BlockSeries& series = item->series;
        const std::size_t stride = series.GetStride();
        BlockSeries::Ref first, last;
        std::size_t count = 0;
        if (series.AtOrAfter(start, true, first) && series.Time(first) <= end &&
            series.AtOrBefore(end, true, last))
            count = CountSpan(series, first, last);
        Room(times, count);
        Room(statuses, count);
        if (values)
            Room(*values, count * stride);
        BlockSeries::Ref ref = first;
        for (std::size_t n = 0; n < count; ++n) {
            if (n > 0)
                series.Next(ref, true, ref);
            times.push_back(series.Time(ref));
            statuses.push_back(series.Status(ref));
            if (values) {
                const double* v = series.Values(ref);
                for (std::size_t k = 0; k < stride; ++k)
                    values->push_back(v[k]);
            }
        }
        return true;
    }

    void RecordEdit(const CDataId& id) {
        if (editIds.size() < FEW_EDIT_IDS) {
            if (std::find(editIds.begin(), editIds.end(), id) == editIds.end())
                editIds.push_back(id);
            return;
        }
        if (editIdSet.empty())
            editIdSet.insert(editIds.begin(), editIds.end());
        if (editIdSet.insert(id).second)
            editIds.push_back(id);
    }

    static bool ResolvePosition(Item& item, BlockSeries::Ref& ref) {
        Position& p = item.position;
        if (!p.valid)
            return false;
        if (p.generation != item.series.Generation()) {
            if (!item.series.Find(p.time, p.ref)) {
                p.valid = false;
                return false;
            }
            p.generation = item.series.Generation();
        }
        ref = p.ref;
        return true;
    }

    static void SetPosition(Item& item, const BlockSeries::Ref& ref) {
        item.position.valid = true;
        item.position.ref = ref;
        item.position.time = item.series.Time(ref);
        item.position.generation = item.series.Generation();
    }

    // The search behind GetDataBlock and GetDataTime. Moves the position on success.
    static bool Seek(Item& item, int mode, double time, BlockSeries::Ref& out) {
        const BlockSeries& s = item.series;
        bool inc = item.includeDeleted;
        BlockSeries::Ref here;
        // The block last found is the hint of the timed searches while its place is current;
        // finding a moved position again would cost the very search the hint saves.
        const Position& p = item.position;
        const BlockSeries::Ref* hint = p.valid && p.generation == s.Generation() ? &p.ref : nullptr;
        // A search from the very block last found, as a walk along the data makes, finds its
        // neighbour: no search at all.
        const bool fromHint = hint && p.time == time;
        bool found = false;
        switch (mode) {
        case SEARCH_FIRST:
            found = s.First(inc, out);
            break;
        case SEARCH_NEXT:
            found = ResolvePosition(item, here) && s.Next(here, inc, out);
            break;
        case SEARCH_PREVIOUS:
            found = ResolvePosition(item, here) && s.Prev(here, inc, out);
            break;
        case SEARCH_AT_OR_AFTER:
            found = s.AtOrAfter(time, inc, out, hint);
            break;
        case SEARCH_AFTER:
            found = fromHint ? s.Next(*hint, inc, out) : s.After(time, inc, out, hint);
            break;
        case SEARCH_BEFORE:
            found = fromHint ? s.Prev(*hint, inc, out) : s.Before(time, inc, out, hint);
            break;
        case SEARCH_AT_OR_BEFORE:
            found = s.AtOrBefore(time, inc, out, hint);
            break;
        default:
            found = false;
        }
        if (found)
            SetPosition(item, out);
        return found;
    }

    // Whether the block's values follow the item's schema; interned schemas compare by address.
    static bool Follows(const Item& item, const CDataBlock& block) {
        return block.GetSchema() &&
               (block.GetSchema() == item.interned || *block.GetSchema() == item.schema);
    }

    enum PlanResult { PLAN_APPLY, PLAN_REFUSED, PLAN_NOT_FINITE };

    // The names an update reads, in the order of MapRoles::at.
    enum Role { ROLE_DELETE, ROLE_X, ROLE_Y, ROLE_Z, ROLE_VALUE, ROLE_ELEMENT, ROLE_ENTRY, ROLES };
    // Where in a map each name an update reads stands first (CAttributeMap::NO_RECORD where it
    // is absent): found once per layout of the map, as an edit applies one map to many blocks
    // and changes only its values between them. The values are read afresh every time.
    struct MapRoles {
        const CAttributeMap* map = nullptr; // the map, at CAttributeMap::GetLayoutEpoch() `epoch`
        std::uint64_t epoch = 0;
        std::size_t at[ROLES] = {};
    };
    MapRoles roles;

    const MapRoles& RolesOf(const CAttributeMap& map) {
        const std::uint64_t epoch = CAttributeMap::GetLayoutEpoch();
        if (roles.map != &map || roles.epoch != epoch) {
            static const char* const names[ROLES] = {
                ATTR_SETDELETEFLAG, ATTR_SHIFTX,   ATTR_SHIFTY,    ATTR_SHIFTZ,
                ATTR_VALUESHIFT,    ATTR_ELTINDEX, ATTR_ARRAYINDEX};
            // One pass over the records; the names' first letters tell them apart.
            for (std::size_t i = 0; i < ROLES; ++i)
                roles.at[i] = CAttributeMap::NO_RECORD;
            for (std::size_t r = 0; r < map.GetCount(); ++r) {
                const std::string& text = map.GetRecord(r).GetName().str();
                for (std::size_t i = 0; i < ROLES && !text.empty(); ++i)
                    if (roles.at[i] == CAttributeMap::NO_RECORD && text[0] == names[i][0] &&
                        std::strcmp(text.c_str(), names[i]) == 0)
                        roles.at[i] = r;
            }
            roles.map = &map;
            roles.epoch = epoch;
        }
        return roles;
    }
    // The value of a role's record as GetAttribValue gives it: false where the name is absent
    // or its record holds no value.
    static bool RoleValue(const CAttributeMap& map, const MapRoles& r, Role role, double& value) {
        if (r.at[role] == CAttributeMap::NO_RECORD)
            return false;
        const CTavType* held = map.GetRecord(r.at[role]).GetValue();
        if (!held)
            return false;
        value = held->AsDouble();
        return true;
    }
    static bool RoleValue(const CAttributeMap& map, const MapRoles& r, Role role, int& value) {
        if (r.at[role] == CAttributeMap::NO_RECORD)
            return false;
        const CTavType* held = map.GetRecord(r.at[role]).GetValue();
        if (!held)
            return false;
        value = held->AsInt();
        return true;
    }

    // What UpdateDataBlock would make of the block at `ref`: its new status, and in `row` its
    // new values when `shifted`. Every change is gathered and checked first, so that a bad map
    // writes nothing: PLAN_REFUSED for an element or entry that does not exist, PLAN_NOT_FINITE
    // for a shift that is not a finite number or that would make a finite value infinite.
    PlanResult PlanUpdate(const Item& item, const BlockSeries::Ref& ref, const CAttributeMap& map,
                          std::uint16_t& status, std::vector<double>& row, bool& shifted) {
        const ItemSchema& schema = item.schema;
        const MapRoles& r = RolesOf(map);
        struct Shift {
            std::size_t slot;
            double amount;
        };
        Shift shifts[4];
        std::size_t shiftCount = 0;
        auto addShift = [&](unsigned short element, unsigned short entry, double amount) {
            if (element == ItemSchema::NO_ELEMENT || element >= schema.GetElementCount() ||
                entry >= schema.GetSlotWidth(element))
                return false;
            shifts[shiftCount++] = Shift{schema.GetSlotOffset(element) + entry, amount};
            return true;
        };

        double value = 0.0;
        bool setDelete = false;
        bool deleteFlag = false;
        if (RoleValue(map, r, ROLE_DELETE, value)) {
            setDelete = true;
            deleteFlag = value != 0.0;
        }
        struct Axis {
            Role role;
            unsigned short element;
        };
        for (const Axis& axis : {Axis{ROLE_X, schema.GetX()}, Axis{ROLE_Y, schema.GetY()},
                                 Axis{ROLE_Z, schema.GetZ()}}) {
            if (!RoleValue(map, r, axis.role, value))
                continue;
            if (!std::isfinite(value))
                return PLAN_NOT_FINITE;
            // A position shift on an item without that element is ignored, as for unknown
            // names.
            if (axis.element != ItemSchema::NO_ELEMENT && !addShift(axis.element, 0, value))
                return PLAN_REFUSED;
        }
        if (RoleValue(map, r, ROLE_VALUE, value)) {
            if (!std::isfinite(value))
                return PLAN_NOT_FINITE;
            double elementValue = 0.0;
            unsigned short element = schema.GetValueElement();
            if (RoleValue(map, r, ROLE_ELEMENT, elementValue)) {
                if (!(elementValue >= 0.0 && elementValue < 65535.0))
                    return PLAN_REFUSED;
                element = static_cast<unsigned short>(elementValue);
            }
            int entry = 65535;
            RoleValue(map, r, ROLE_ENTRY, entry);
            if (entry < 0 || entry > 65535)
                return PLAN_REFUSED;
            if (!addShift(element, entry == 65535 ? 0 : static_cast<unsigned short>(entry), value))
                return PLAN_REFUSED;
        }

        status = item.series.Status(ref);
        if (setDelete)
            status = deleteFlag ? (status | CDataBlock::STATUS_DELETED)
                                : (status & ~CDataBlock::STATUS_DELETED);
        shifted = shiftCount > 0;
        if (!shifted)
            return PLAN_APPLY;
        const double* old = item.series.Values(ref);
        row.resize(item.series.GetStride());
        std::copy(old, old + row.size(), row.begin());
        for (std::size_t i = 0; i < shiftCount; ++i)
            row[shifts[i].slot] += shifts[i].amount;
        // A value that is not finite already (a NaN of the recording) may stay so; a finite one
        // may not become infinite.
        for (std::size_t i = 0; i < shiftCount; ++i)
            if (std::isfinite(old[shifts[i].slot]) && !std::isfinite(row[shifts[i].slot]))
                return PLAN_NOT_FINITE;
        return PLAN_APPLY;
    }

    static void Read(const Item& item, const CDataId& id, const BlockSeries::Ref& ref,
                     CDataBlock& block) {
        block.m_time = item.series.Time(ref);
        block.SetStatus(item.series.Status(ref));
        // Only a data source's blocks keep origins (its series is made with them).
        const CDataId origin = id.IsDataSource() ? item.series.Origin(ref) : CDataId();
        block.SetDataId(origin.IsValid() ? origin : id);
        block.Assign(item.interned, item.series.Values(ref));
    }
};

FileAccess::FileAccess(const CString& name) : m_impl(std::make_unique<Impl>()) {
    m_impl->name = name;
}

FileAccess::~FileAccess() = default;

bool FileAccess::GetFileOpenStatus() const {
    return !m_impl->store || !m_impl->store->IsDamaged();
}

void FileAccess::ClearEditIdSet() {
    m_impl->editIds.clear();
    m_impl->editIdSet.clear();
}

bool FileAccess::GetEditIds(std::vector<CDataId>& ids) const {
    ids.insert(ids.end(), m_impl->editIds.begin(), m_impl->editIds.end());
    return true;
}

bool FileAccess::GetEditIds(CDataIdList& ids) const {
    ids.Append(m_impl->editIds.data(), m_impl->editIds.data() + m_impl->editIds.size());
    return true;
}

bool FileAccess::UpdateDataBlock(const CDataId& id, double time, const CAttributeMap& map) {
    Item* item = m_impl->Touch(id);
    BlockSeries::Ref ref;
    // The update of a block just added finds it at the add's place.
    const bool afterAdd = m_impl->pending.active && m_impl->pending.item == item;
    if (!item || !item->series.Find(time, ref, afterAdd ? &item->lastAdd : Impl::Near(*item)))
        return false;
    if (m_impl->refuseUpdate && m_impl->refuseUpdate(id, time))
        return false;
    std::vector<double>& row = m_impl->scratch;
    std::uint16_t status = 0;
    bool shifted = false;
    if (m_impl->PlanUpdate(*item, ref, map, status, row, shifted) != Impl::PLAN_APPLY)
        return false;
    m_impl->Journal(*item, id, time, &ref);
    Impl::PendingAdd& pending = m_impl->pending;
    if (pending.active && pending.item == item && pending.time == time) {
        // The update of the block just added: memory takes it, the file the net result.
        item->series.SetStatus(ref, status);
        if (shifted)
            std::copy(row.begin(), row.end(), item->series.MutableValues(ref));
        m_impl->RecordEdit(id);
        return m_impl->FlushPending();
    }
    if (!m_impl->FlushPending())
        return false;
    // The file first: when it cannot take the change, memory keeps the block as it was.
    const std::uint16_t oldStatus = item->series.Status(ref);
    if (m_impl->store && (status != oldStatus || shifted)) {
        bool written =
            shifted ? m_impl->store->UpdateBlock(item->key, time, status, row.data(), row.size())
                    : m_impl->store->UpdateStatus(item->key, time, status);
        if (!written)
            return m_impl->Failed("write");
    }
    item->series.SetStatus(ref, status);
    if (shifted)
        std::copy(row.begin(), row.end(), item->series.MutableValues(ref));
    m_impl->RecordEdit(id);
    return true;
}

bool FileAccess::UpdateKeepsFinite(const CDataId& id, double time, const CAttributeMap& map) const {
    Item* item = m_impl->Touch(id);
    BlockSeries::Ref ref;
    if (!item || !Impl::FindWalking(*item, time, m_impl->checkWalk, ref))
        return true;
    std::uint16_t status = 0;
    bool shifted = false;
    if (m_impl->PlanUpdate(*item, ref, map, status, m_impl->scratch, shifted) !=
        Impl::PLAN_NOT_FINITE)
        return true;
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", time);
    m_impl->lastError = CString("the block of '" + GetItemName(id).str() + "' at " + at +
                                " s would not hold a finite number after the change");
    return false;
}

bool FileAccess::RestoreDataBlock(const CDataId& id, const CDataBlock& block) {
    Item* item = m_impl->Touch(id);
    BlockSeries::Ref ref;
    if (!item || !m_impl->FindForImage(*item, block.m_time, ref) || !Impl::Follows(*item, block) ||
        block.GetValues().size() != item->series.GetStride())
        return false;
    if (m_impl->refuseUpdate && m_impl->refuseUpdate(id, block.m_time))
        return false;
    if (!m_impl->FlushPending())
        return false;
    const std::uint16_t status = block.GetStatus();
    const double* values = block.GetValues().data();
    const std::size_t count = block.GetValues().size();
    // Compared bit for bit: a value put back is the very double that was there, NaN payloads
    // and the sign of zero included.
    const bool sameValues =
        std::memcmp(values, item->series.Values(ref), count * sizeof(double)) == 0;
    const bool sameStatus = status == item->series.Status(ref);
    m_impl->Journal(*item, id, block.m_time, &ref);
    if (m_impl->store && !(sameValues && sameStatus)) {
        bool written =
            sameValues ? m_impl->store->UpdateStatus(item->key, block.m_time, status)
                       : m_impl->store->UpdateBlock(item->key, block.m_time, status, values, count);
        if (!written)
            return m_impl->Failed("write");
    }
    item->series.SetStatus(ref, status);
    if (!sameValues)
        std::copy(values, values + count, item->series.MutableValues(ref));
    m_impl->RecordEdit(id);
    return true;
}

bool FileAccess::SetIncludeDeleted(const CDataId& id, bool include) {
    Item* item = m_impl->Find(id);
    if (!item)
        return false;
    item->includeDeleted = include;
    return true;
}

bool FileAccess::GetDataBlock(const CDataId& id, int mode, CDataBlock& block,
                              unsigned short& status, bool flag) {
    double time = 0.0;
    return GetDataBlock(id, mode, time, block, status, flag);
}

bool FileAccess::GetDataBlock(const CDataId& id, int mode, double& time, CDataBlock& block,
                              unsigned short& status, bool) {
    Item* item = m_impl->Touch(id);
    BlockSeries::Ref ref;
    if (!item || !Impl::Seek(*item, mode, time, ref))
        return false;
    Impl::Read(*item, id, ref, block);
    status = block.GetStatus();
    time = block.m_time;
    return true;
}

bool FileAccess::GetDataTime(const CDataId& id, int mode, double& time, bool) {
    Item* item = m_impl->Touch(id);
    BlockSeries::Ref ref;
    if (!item || !Impl::Seek(*item, mode, time, ref))
        return false;
    time = item->series.Time(ref);
    return true;
}

bool FileAccess::UpdateDataStatus(const CDataId& id, unsigned short status) {
    Item* item = m_impl->Touch(id);
    BlockSeries::Ref ref;
    if (!item || !Impl::ResolvePosition(*item, ref))
        return false;
    m_impl->Journal(*item, id, item->series.Time(ref), &ref);
    if (!m_impl->FlushPending())
        return false;
    if (m_impl->store && status != item->series.Status(ref) &&
        !m_impl->store->UpdateStatus(item->key, item->series.Time(ref), status))
        return m_impl->Failed("write");
    item->series.SetStatus(ref, status);
    m_impl->RecordEdit(id);
    return true;
}

bool FileAccess::AddDataBlock(CDataBlock& block) {
    CDataId id = block.GetDataId();
    Item* item = m_impl->Touch(id);
    if (!item || !Impl::Follows(*item, block) ||
        block.GetValues().size() != item->schema.GetSlotCount() || !std::isfinite(block.m_time))
        return false;
    if (m_impl->JournalAddition(*item, id, block.m_time))
        m_impl->JournalAdded(block.GetStatus(), block.GetValues().data(), block.GetValues().size());
    if (!m_impl->FlushPending())
        return false;
    if (m_impl->store && (id.IsDataSource() || m_impl->store->IsReadOnly())) {
        // A data source's block also carries its origin, which the add replaces: written now;
        // so is the refusal of a file open for reading.
        if (!m_impl->store->PutBlock(item->key, block.m_time, block.GetStatus(),
                                     block.GetValues().data(), block.GetValues().size(), CDataId()))
            return m_impl->Failed("write");
    } else if (m_impl->store) {
        Impl::PendingAdd& pending = m_impl->pending;
        BlockSeries::Ref ref;
        pending.replaced = item->series.Find(block.m_time, ref, &item->lastAdd);
        if (pending.replaced) {
            pending.oldStatus = item->series.Status(ref);
            const double* old = item->series.Values(ref);
            pending.oldValues.assign(old, old + item->series.GetStride());
        }
        pending.active = true;
        pending.item = item;
        pending.time = block.m_time;
    }
    bool inserted = false;
    item->lastAdd = item->series.Put(block.m_time, block.GetStatus(), block.GetValues().data(),
                                     CDataId(), inserted, &item->lastAdd);
    m_impl->RecordEdit(id);
    return true;
}

bool FileAccess::AddDataBlocks(const CDataId& id, std::size_t count, const double* times,
                               const std::uint16_t* statuses, const double* values) {
    Item* item = m_impl->Touch(id);
    if (!item)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(times[i]))
            return false;
    if (!m_impl->FlushPending())
        return false;
    const std::size_t slots = item->schema.GetSlotCount();
    // In slices, so that memory takes each slice the file has taken.
    constexpr std::size_t SLICE = 4096;
    for (std::size_t start = 0; start < count; start += SLICE) {
        const std::size_t n = std::min(SLICE, count - start);
        if (m_impl->store &&
            !m_impl->store->PutBlocks(item->key, n, times + start, statuses + start,
                                      values + start * slots, slots))
            return m_impl->Failed("write");
        if (m_impl->journalOn) {
            // Each block journaled as it was before its add.
            bool inserted = false;
            for (std::size_t i = start; i < start + n; ++i) {
                if (m_impl->JournalAddition(*item, id, times[i]))
                    m_impl->JournalAdded(statuses[i], values + i * slots, slots);
                item->series.Put(times[i], statuses[i], values + i * slots, CDataId(), inserted);
            }
        } else {
            item->series.Append(n, times + start, statuses + start, values + start * slots,
                                nullptr);
        }
        m_impl->RecordEdit(id);
    }
    return true;
}

bool FileAccess::RemoveDataBlock(const CDataId& id, double time) {
    Item* item = m_impl->Touch(id);
    BlockSeries::Ref ref;
    if (!item || !item->series.Find(time, ref))
        return false;
    m_impl->Journal(*item, id, time, &ref);
    if (!m_impl->FlushPending())
        return false;
    if (m_impl->store && !m_impl->store->RemoveBlock(item->key, time))
        return m_impl->Failed("write");
    item->series.Remove(ref);
    m_impl->RecordEdit(id);
    return true;
}

bool FileAccess::RemoveBlocks(const CDataId& id) {
    Item* item = m_impl->Touch(id);
    if (!item)
        return false;
    if (m_impl->journalOn) {
        BlockSeries::Ref ref;
        for (bool ok = item->series.First(true, ref); ok; ok = item->series.Next(ref, true, ref))
            m_impl->Journal(*item, id, item->series.Time(ref), &ref);
    }
    if (!m_impl->FlushPending())
        return false;
    if (m_impl->store && !m_impl->store->RemoveBlocks(item->key))
        return m_impl->Failed("write");
    item->series = BlockSeries(item->schema.GetSlotCount(), id.IsDataSource());
    item->position = Position();
    m_impl->RecordEdit(id);
    return true;
}

bool FileAccess::AddSourceBlock(const CDataId& source, const CDataBlock& block) {
    Item* item = m_impl->Touch(source);
    if (!item || !source.IsDataSource() || !Impl::Follows(*item, block) ||
        !std::isfinite(block.m_time))
        return false;
    CDataId origin = block.GetDataId() == source ? CDataId() : block.GetDataId();
    if (m_impl->JournalAddition(*item, source, block.m_time))
        m_impl->JournalAdded(block.GetStatus(), block.GetValues().data(), block.GetValues().size());
    if (!m_impl->FlushPending())
        return false;
    if (m_impl->store &&
        !m_impl->store->PutBlock(item->key, block.m_time, block.GetStatus(),
                                 block.GetValues().data(), block.GetValues().size(), origin))
        return m_impl->Failed("write");
    bool inserted = false;
    item->series.Put(block.m_time, block.GetStatus(), block.GetValues().data(), origin, inserted);
    m_impl->RecordEdit(source);
    return true;
}

bool FileAccess::SetParameterBlock(int index, CString text, bool) {
    if (!m_impl->FlushPending())
        return false;
    if (m_impl->store && !m_impl->store->PutParameter(index, text))
        return m_impl->Failed("write");
    m_impl->parameterBlocks[index] = text;
    return true;
}

bool FileAccess::GetParameterBlock(int index, CString& text) const {
    auto it = m_impl->parameterBlocks.find(index);
    if (it == m_impl->parameterBlocks.end())
        return false;
    text = it->second;
    return true;
}

DataManager* FileAccess::GetDataManager() {
    if (!m_impl->dataManager)
        m_impl->dataManager.reset(new DataManager(*this));
    return m_impl->dataManager.get();
}

const CString& FileAccess::GetFileName() const {
    return m_impl->name;
}

bool FileAccess::DefineItem(const CDataId& id, const CString& name, const ItemSchema& schema) {
    if (!id.IsValid() || m_impl->items.count(id) || schema.GetElementCount() == 0)
        return false;
    std::int64_t key = 0;
    if (!m_impl->FlushPending())
        return false;
    if (m_impl->store && !m_impl->store->InsertItem(id, name, schema, key))
        return m_impl->Failed("write");
    auto placed = m_impl->items.emplace(std::piecewise_construct, std::forward_as_tuple(id),
                                        std::forward_as_tuple(name, schema, id.IsDataSource()));
    placed.first->second.key = key;
    return true;
}

bool FileAccess::HasItem(const CDataId& id) const {
    return m_impl->Find(id) != nullptr;
}

std::vector<CDataId> FileAccess::GetItemIds() const {
    std::vector<CDataId> ids;
    for (const auto& entry : m_impl->items)
        ids.push_back(entry.first);
    return ids;
}

CString FileAccess::GetItemName(const CDataId& id) const {
    const Item* item = m_impl->Find(id);
    return item ? item->name : CString();
}

const ItemSchema* FileAccess::GetItemSchema(const CDataId& id) const {
    const Item* item = m_impl->Find(id);
    return item ? item->interned : nullptr;
}

std::size_t FileAccess::GetBlockCount(const CDataId& id) const {
    const Item* item = m_impl->Touch(id);
    return item ? item->series.Size() : 0;
}

std::size_t FileAccess::GetDeletedCount(const CDataId& id) const {
    const Item* item = m_impl->Touch(id);
    return item ? item->series.Size() - item->series.AliveCount() : 0;
}

bool FileAccess::ForEachBlock(const CDataId& id,
                              const std::function<bool(const CDataBlock&)>& visit) const {
    const Item* item = m_impl->Touch(id);
    if (!item)
        return false;
    CDataBlock block;
    BlockSeries::Ref ref;
    for (bool ok = item->series.First(true, ref); ok; ok = item->series.Next(ref, true, ref)) {
        Impl::Read(*item, id, ref, block);
        if (!visit(block))
            break;
    }
    return true;
}

bool FileAccess::ReadBlocks(const CDataId& id, double start, double end, std::vector<double>& times,
                            std::vector<std::uint16_t>& statuses,
                            std::vector<double>& values) const {
    return m_impl->ReadBlocks(id, start, end, times, statuses, &values);
}

bool FileAccess::ReadBlocks(const CDataId& id, double start, double end, std::vector<double>& times,
                            std::vector<std::uint16_t>& statuses) const {
    return m_impl->ReadBlocks(id, start, end, times, statuses, nullptr);
}

bool FileAccess::DefineComputation(const CDataId& computation, const CDataId& device) {
    if (!computation.IsComputation() || !HasItem(computation) || !HasItem(device))
        return false;
    if (!m_impl->FlushPending())
        return false;
    if (m_impl->store &&
        !m_impl->store->PutComputation(m_impl->Find(computation)->key, m_impl->Find(device)->key))
        return m_impl->Failed("write");
    m_impl->computations[computation] = device;
    return true;
}

bool FileAccess::GetLinkedDevice(const CDataId& computation, CDataId& device) const {
    auto it = m_impl->computations.find(computation);
    if (it == m_impl->computations.end())
        return false;
    device = it->second;
    return true;
}

std::vector<std::pair<CDataId, CDataId>> FileAccess::GetComputations() const {
    return {m_impl->computations.begin(), m_impl->computations.end()};
}

void FileAccess::SetUpdateRefusal(std::function<bool(const CDataId&, double)> refuse) {
    m_impl->refuseUpdate = std::move(refuse);
}

bool FileAccess::AttachStore(std::unique_ptr<SqliteStore> store, std::string& error) {
    m_impl->store = std::move(store);
    if (m_impl->Reload())
        return true;
    error = m_impl->store->GetLastError();
    m_impl->store.reset();
    return false;
}

bool FileAccess::IsPersistent() const {
    return m_impl->store != nullptr;
}

bool FileAccess::IsReadOnly() const {
    return m_impl->store && m_impl->store->IsReadOnly();
}

bool FileAccess::HasUncommittedChanges() const {
    return m_impl->store && (m_impl->pending.active || m_impl->store->InTransaction());
}

void FileAccess::SetCommitRefusal(std::function<bool()> refuse) {
    m_impl->refuseCommit = std::move(refuse);
}

bool FileAccess::Commit() {
    if (!m_impl->FlushPending())
        return false;
    if (m_impl->store && m_impl->store->InTransaction() && m_impl->refuseCommit &&
        m_impl->refuseCommit()) {
        // As a disk that takes no more: the file keeps its state of the last commit.
        m_impl->store->Rollback();
        m_impl->lastError = CString("cannot commit the changes to survey data file '" +
                                    m_impl->name.str() + "': the disk refused the write");
        return false;
    }
    if (!m_impl->store || m_impl->store->Commit())
        return true;
    return m_impl->Failed("commit the changes to");
}

bool FileAccess::Rollback() {
    if (!m_impl->store) {
        m_impl->lastError = CString("cannot roll back survey data file '" + m_impl->name.str() +
                                    "': it is held in memory and keeps no earlier state");
        return false;
    }
    m_impl->pending.active = false;
    bool rolledBack = m_impl->store->Rollback();
    if (!rolledBack)
        m_impl->Failed("roll back");
    // Memory may hold changes the file no longer has, whatever the result.
    return m_impl->Reload() && rolledBack;
}

void FileAccess::HoldCommits(bool hold) {
    m_impl->commitsHeld = hold;
}

bool FileAccess::CommitsHeld() const {
    return m_impl->commitsHeld;
}

const CString& FileAccess::GetLastError() const {
    return m_impl->lastError;
}

void FileAccess::StartJournal() {
    m_impl->journalOn = true;
    m_impl->ClearJournal();
}

void FileAccess::ReserveJournal(const CDataId& id, std::size_t blocks) {
    const Item* item = m_impl->Find(id);
    if (!item || !m_impl->journalOn)
        return;
    BlockImageList& journal = m_impl->journal;
    std::size_t values = 0;
    for (std::size_t i = 0; i < journal.size(); ++i)
        values += journal[i].count;
    journal.Reserve(journal.size() + blocks, values + blocks * item->series.GetStride());
    Impl::Seen& seen = m_impl->SeenOf(id);
    if (seen.listed)
        seen.times.reserve(seen.times.size() + blocks);
}

std::vector<JournalImage> FileAccess::TakeJournal() {
    BlockImageList flat;
    TakeJournal(flat);
    std::vector<JournalImage> journal(flat.size());
    for (std::size_t i = 0; i < flat.size(); ++i) {
        flat.Get(i, journal[i].before);
        journal[i].before.added = false;
        journal[i].added = flat[i].added;
    }
    return journal;
}

void FileAccess::TakeJournal(BlockImageList& journal) {
    m_impl->journalOn = false;
    journal.Clear();
    std::swap(journal, m_impl->journal);
    m_impl->ClearJournal();
}

bool FileAccess::GetBlockImage(const CDataId& id, double time, BlockImage& image) const {
    const Item* item = m_impl->Touch(id);
    if (!item)
        return false;
    image.item = id;
    image.time = time;
    BlockSeries::Ref ref;
    image.present = m_impl->FindForImage(*item, time, ref);
    image.status = image.present ? item->series.Status(ref) : 0;
    if (image.present) {
        // The values' room of the image given is used again: one block's after another's.
        const double* v = item->series.Values(ref);
        image.values.resize(item->series.GetStride());
        std::copy(v, v + image.values.size(), image.values.begin());
    } else {
        image.values.clear();
    }
    return true;
}

bool FileAccess::AddBlockImage(const CDataId& id, double time, BlockImageList& images) const {
    const Item* item = m_impl->Touch(id);
    if (!item)
        return false;
    BlockSeries::Ref ref;
    if (m_impl->FindForImage(*item, time, ref))
        images.Add(id, time, true, false, item->series.Status(ref), item->series.Values(ref),
                   item->series.GetStride());
    else
        images.Add(id, time, false, false, 0, nullptr, 0);
    return true;
}

bool FileAccess::PutBlockImage(const BlockImage& image) {
    BlockImageList one;
    one.Add(image);
    return PutBlockImage(one, 0);
}

bool FileAccess::PutBlockImage(const BlockImageList& images, std::size_t i) {
    const BlockImageList::Image& image = images[i];
    Item* item = m_impl->Touch(image.item);
    if (!item)
        return false;
    BlockSeries::Ref ref;
    const bool there = m_impl->FindForImage(*item, image.time, ref);
    if (!image.present)
        return !there || RemoveDataBlock(image.item, image.time);
    if (image.count != item->series.GetStride())
        return false;
    CDataBlock& block = m_impl->imageBlock;
    block.SetDataId(image.item);
    block.m_time = image.time;
    block.SetStatus(image.status);
    block.Assign(item->interned, images.Values(i));
    if (there)
        return RestoreDataBlock(image.item, block);
    return image.item.IsDataSource() ? AddSourceBlock(image.item, block) : AddDataBlock(block);
}

namespace {

BlockImageList Flat(const std::vector<BlockImage>& images) {
    BlockImageList flat;
    for (const BlockImage& image : images)
        flat.Add(image);
    return flat;
}

} // namespace

bool FileAccess::AppendLogEntry(EditLogRecord& entry, const std::vector<BlockImage>& images) {
    return AppendLogEntry(entry, Flat(images));
}

bool FileAccess::AppendLogEntry(EditLogRecord& entry, const BlockImageList& images) {
    if (IsReadOnly()) {
        m_impl->lastError = CString("cannot write to survey data file '" + m_impl->name.str() +
                                    "': it is open for reading only");
        return false;
    }
    if (!m_impl->store) {
        entry.id = static_cast<std::int64_t>(m_impl->memoryLog.size()) + 1;
        m_impl->memoryLog.push_back(entry);
        m_impl->memoryImages[entry.id] = images;
        return true;
    }
    if (!m_impl->store->InsertLogEntry(entry))
        return m_impl->Failed("write the edit log of");
    return m_impl->PutLogImages(entry.id, images);
}

bool FileAccess::ReadLog(std::vector<EditLogRecord>& entries, bool historyOnly) const {
    entries.clear();
    if (!m_impl->store) {
        for (const EditLogRecord& e : m_impl->memoryLog)
            if (!historyOnly || e.state != EditLogRecord::OFF)
                entries.push_back(e);
        return true;
    }
    if (!m_impl->store->ReadLogEntries(historyOnly, entries))
        return m_impl->Failed("read the edit log of");
    return true;
}

bool FileAccess::ReadLogImages(std::int64_t entry, std::vector<BlockImage>& images) const {
    BlockImageList flat;
    const bool read = ReadLogImages(entry, flat);
    images.resize(flat.size());
    for (std::size_t i = 0; i < flat.size(); ++i)
        flat.Get(i, images[i]);
    return read;
}

bool FileAccess::ReadLogImages(std::int64_t entry, BlockImageList& images) const {
    images.Clear();
    if (!m_impl->store) {
        auto it = m_impl->memoryImages.find(entry);
        if (it != m_impl->memoryImages.end())
            images = it->second;
        return true;
    }
    std::map<std::int64_t, CDataId> byKey;
    for (const auto& entryItem : m_impl->items)
        byKey[entryItem.second.key] = entryItem.first;
    bool known = true;
    const bool read = m_impl->store->ReadLogImages(
        entry, [&](std::int64_t key, double time, bool present, bool added, std::uint16_t status,
                   const double* values, std::size_t count) {
            auto it = byKey.find(key);
            const Item* item = it == byKey.end() ? nullptr : m_impl->Find(it->second);
            if (!item || (present && count != item->series.GetStride())) {
                known = false;
                return false;
            }
            images.Add(it->second, time, present, added, status, values, count);
            return true;
        });
    if (!known) {
        m_impl->lastError =
            CString("cannot read the edit log of survey data file '" + m_impl->name.str() +
                    "': it is damaged (an image does not fit its item)");
        return false;
    }
    if (!read)
        return m_impl->Failed("read the edit log of");
    return true;
}

bool FileAccess::UpdateLogEntry(std::int64_t entry, int state,
                                const std::vector<BlockImage>& images) {
    return UpdateLogEntry(entry, state, Flat(images));
}

bool FileAccess::UpdateLogEntry(std::int64_t entry, int state, const BlockImageList& images) {
    if (!m_impl->store) {
        for (EditLogRecord& e : m_impl->memoryLog)
            if (e.id == entry)
                e.state = state;
        if (state == EditLogRecord::OFF)
            m_impl->memoryImages.erase(entry);
        else
            m_impl->memoryImages[entry] = images;
        return true;
    }
    if (!m_impl->store->SetLogState(entry, state) || !m_impl->store->DeleteLogImages(entry))
        return m_impl->Failed("write the edit log of");
    if (state == EditLogRecord::OFF)
        return true;
    return m_impl->PutLogImages(entry, images);
}

} // namespace DAX
