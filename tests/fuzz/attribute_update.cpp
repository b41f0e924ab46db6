// Fuzz target: attribute maps built from the input (the names the library writes, unknown names,
// repeated names, double and int values from the whole range) go through the map's copies and
// lookups and then to FileAccess::UpdateDataBlock on items of every layout, checked against the
// rules written down for the block update; then the same map drives a delete, undelete, position
// move or value move processor through the factories, whose run must do what the block update
// does (a move that would make a value infinite writes nothing) and whose undo must bring the
// block back exactly, status and every value.
#include "FuzzInput.h"

#include "host/AttributeNames.h"
#include "host/CAttributeMap.h"
#include "host/CDataBlock.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"
#include "host/FileManager.h"
#include "processor/TavDataProcessor.h"
#include "processor/TavDataProcessorCreator.h"
#include "selection/TavDataSelection.h"
#include "selection/TavDataSelectionCreator.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tavfuzz::FuzzInput;
using tavfuzz::SameDouble;

const char* const NAMES[] = {ATTR_SETDELETEFLAG, ATTR_SHIFTX,   ATTR_SHIFTY,     ATTR_SHIFTZ,
                             ATTR_VALUESHIFT,    ATTR_ELTINDEX, ATTR_ARRAYINDEX, ATTR_NOPOINTS};

CAttributeMap MakeMap(FuzzInput& in) {
    CAttributeMap map;
    for (unsigned n = in.Below(7); n > 0; --n) {
        std::string name = in.Below(8) == 0 ? in.Text(12) : NAMES[in.Below(8)];
        if (in.Bool()) {
            map.AppendNew(name.c_str(), CTavDouble(in.Number()));
        } else {
            int value =
                in.Below(4) == 0 ? static_cast<int>(in.Long()) : static_cast<int>(in.Below(6)) - 1;
            map.AppendNew(name.c_str(), CTavInt(value));
        }
    }
    return map;
}

// The first record of a name, as a double; false when absent.
bool Lookup(const CAttributeMap& map, const char* name, double& value) {
    for (std::size_t i = 0; i < map.GetCount(); ++i)
        if (map.GetRecord(i).GetName() == CString(name)) {
            value = map.GetRecord(i).GetValue()->AsDouble();
            return true;
        }
    return false;
}

// The lookups and copies of the map agree with a walk over its records.
void CheckMap(FuzzInput& in, CAttributeMap& map) {
    CAttributeMap copy(map);
    CAttributeMap assigned;
    assigned = copy;
    FUZZ_CHECK(copy.GetCount() == map.GetCount() && assigned.GetCount() == map.GetCount());
    for (const char* name : NAMES) {
        double want = 0, got = 0, fromCopy = 0;
        unsigned int index = 0;
        bool present = Lookup(map, name, want);
        FUZZ_CHECK(map.GetAttribValue(name, got, index) == present);
        FUZZ_CHECK(assigned.GetAttribValue(name, fromCopy, index) == present);
        FUZZ_CHECK(map.Contains(name) == present);
        if (present) {
            FUZZ_CHECK(SameDouble(got, want) && SameDouble(fromCopy, want));
            FUZZ_CHECK(map.GetRecord(index).GetName() == CString(name));
            int asInt = 0;
            FUZZ_CHECK(map.GetAttribValue(name, asInt, index));
        }
    }
    // A replaced value reaches the first record of the name, converted as its kind converts,
    // and not the copies.
    const char* name = NAMES[in.Below(8)];
    double value = in.Number();
    double before = 0;
    bool present = Lookup(map, name, before);
    FUZZ_CHECK(map.SetAttribValue(name, value, false, 0) == present);
    if (!present)
        return;
    unsigned int index = 0;
    double after = 0;
    FUZZ_CHECK(map.GetAttribValue(name, after, index));
    bool isInt = dynamic_cast<const CTavInt*>(map.GetRecord(index).GetValue()) != nullptr;
    FUZZ_CHECK(SameDouble(after, isInt ? CTavDouble(value).AsInt() : value));
    double inCopy = 0;
    FUZZ_CHECK(Lookup(copy, name, inCopy) && SameDouble(inCopy, before));
}

struct Expected {
    bool ok = false;
    unsigned short status = 0;
    std::vector<double> values;
};

// What the block update must make of `map` on a block with `schema`, `status` and `values`:
// the rules the host documents, written out here on their own.
Expected Apply(const ItemSchema& schema, unsigned short status, std::vector<double> values,
               const CAttributeMap& map) {
    Expected out;
    auto slotOf = [&](unsigned short element, unsigned entry, std::size_t& slot) {
        if (element >= schema.GetElementCount())
            return false;
        unsigned width = schema.GetElement(element).arrayLength;
        if (entry >= (width == 0 ? 1 : width))
            return false;
        slot = schema.GetSlotOffset(element) + entry;
        return true;
    };
    std::vector<std::pair<std::size_t, double>> shifts;
    double v = 0;
    const std::pair<const char*, unsigned short> axes[] = {
        {ATTR_SHIFTX, schema.GetX()}, {ATTR_SHIFTY, schema.GetY()}, {ATTR_SHIFTZ, schema.GetZ()}};
    for (const auto& axis : axes) {
        if (!Lookup(map, axis.first, v))
            continue;
        if (!std::isfinite(v))
            return out; // a shift that is not a number writes nothing
        if (axis.second == ItemSchema::NO_ELEMENT)
            continue; // no such element: ignored like an unknown name
        std::size_t slot = 0;
        if (!slotOf(axis.second, 0, slot))
            return out;
        shifts.emplace_back(slot, v);
    }
    if (Lookup(map, ATTR_VALUESHIFT, v)) {
        if (!std::isfinite(v))
            return out;
        unsigned element = schema.GetValueElement();
        double e = 0;
        if (Lookup(map, ATTR_ELTINDEX, e)) {
            if (!(e >= 0 && e < 65535))
                return out;
            element = static_cast<unsigned>(e);
        }
        unsigned entry = 0;
        double a = 0;
        if (Lookup(map, ATTR_ARRAYINDEX, a)) {
            // Read as an int: NaN as 0, the range clamped, fractions cut.
            double cut = std::isnan(a) ? 0 : std::trunc(a);
            if (cut < 0 || cut > 65535)
                return out;
            entry = cut == 65535 ? 0 : static_cast<unsigned>(cut);
        }
        std::size_t slot = 0;
        if (element == ItemSchema::NO_ELEMENT ||
            !slotOf(static_cast<unsigned short>(element), entry, slot))
            return out;
        shifts.emplace_back(slot, v);
    }
    if (Lookup(map, ATTR_SETDELETEFLAG, v))
        status =
            v != 0 ? (status | CDataBlock::STATUS_DELETED) : (status & ~CDataBlock::STATUS_DELETED);
    const std::vector<double> old = values;
    for (const auto& s : shifts)
        values[s.first] += s.second;
    // A finite value may not become infinite; one that was not finite may stay so.
    for (const auto& s : shifts)
        if (std::isfinite(old[s.first]) && !std::isfinite(values[s.first]))
            return out;
    out.ok = true;
    out.status = status;
    out.values = values;
    return out;
}

struct Item {
    CDataId id;
    ItemSchema schema;
};

bool ReadBlock(DAX::FileAccess& file, const CDataId& id, double t, CDataBlock& out) {
    bool found = false;
    file.ForEachBlock(id, [&](const CDataBlock& b) {
        if (b.m_time == t) {
            out = b;
            found = true;
        }
        return b.m_time < t;
    });
    return found;
}

void CheckUpdate(FuzzInput& in, DAX::FileAccess& file, const Item& item, const CAttributeMap& map) {
    double t = in.Below(4) == 0 ? in.Number() : static_cast<double>(in.Below(3));
    CDataBlock before;
    bool exists = ReadBlock(file, item.id, t, before);
    Expected want;
    if (exists)
        want = Apply(item.schema, before.GetStatus(), before.GetValues(), map);
    file.ClearEditIdSet();
    FUZZ_CHECK(file.UpdateDataBlock(item.id, t, map) == want.ok);
    std::vector<CDataId> edited;
    file.GetEditIds(edited);
    FUZZ_CHECK(edited.size() == (want.ok ? 1u : 0u));
    if (!exists)
        return;
    CDataBlock after;
    FUZZ_CHECK(ReadBlock(file, item.id, t, after));
    const std::vector<double>& expect = want.ok ? want.values : before.GetValues();
    FUZZ_CHECK(after.GetStatus() == (want.ok ? want.status : before.GetStatus()));
    for (std::size_t i = 0; i < expect.size(); ++i)
        FUZZ_CHECK(SameDouble(after.GetValues()[i], expect[i]));
}

// The bits of two blocks' statuses and values are the same.
bool SameBlock(const CDataBlock& a, const CDataBlock& b) {
    return a.GetStatus() == b.GetStatus() && a.GetValues().size() == b.GetValues().size() &&
           std::memcmp(a.GetValues().data(), b.GetValues().data(),
                       a.GetValues().size() * sizeof(double)) == 0;
}

// The map as the parameters of an edit processor on a time selection: run, then undo. The run
// writes the map as the block update would (the one block update of a one-block selection); the
// undo, which needs the attributes its kind reads, puts the block back as it was, whatever else
// the map changed.
void CheckEdit(FuzzInput& in, const CString& fileName, DAX::FileAccess& file, const Item& item,
               const CAttributeMap& map) {
    enum { DELETE = 1, UNDELETE = 2, POSITION_MOVE = 3, VALUE_MOVE = 4 };
    int type = 1 + static_cast<int>(in.Below(4));
    double t = static_cast<double>(in.Below(3));
    std::unique_ptr<TavProc::TavDataSelection> selection(
        TavProc::TavDataSelectionCreator().MakeSelection(
            TavProc::TavDataSelection::TIME, fileName, item.id, 0, item.schema.GetY(),
            TavProc::TavDataSelection::NO_ARRAY_INDEX));
    selection->SetTimeMin(t);
    std::unique_ptr<TavProc::TavDataProcessor> processor(
        TavProc::TavDataProcessorCreator().MakeProcessor(type));
    processor->Init(*selection, map);
    CDataBlock before;
    FUZZ_CHECK(ReadBlock(file, item.id, t, before));
    Expected want = Apply(item.schema, before.GetStatus(), before.GetValues(), map);

    bool done = processor->DoProcessing();
    FUZZ_CHECK(done == want.ok);
    CDataBlock mid;
    FUZZ_CHECK(ReadBlock(file, item.id, t, mid));
    FUZZ_CHECK(mid.GetStatus() == (want.ok ? want.status : before.GetStatus()));
    const std::vector<double>& expect = want.ok ? want.values : before.GetValues();
    for (std::size_t i = 0; i < expect.size(); ++i)
        FUZZ_CHECK(SameDouble(mid.GetValues()[i], expect[i]));

    double v = 0;
    bool required = false;
    switch (type) {
    case DELETE:
    case UNDELETE:
        required = Lookup(map, ATTR_SETDELETEFLAG, v);
        break;
    case POSITION_MOVE:
        required = Lookup(map, ATTR_SHIFTX, v) && Lookup(map, ATTR_SHIFTY, v);
        break;
    default:
        required = Lookup(map, ATTR_VALUESHIFT, v);
        break;
    }
    bool undone = processor->UndoProcessing();
    FUZZ_CHECK(undone == required);
    CDataBlock after;
    FUZZ_CHECK(ReadBlock(file, item.id, t, after));
    if (!SameBlock(after, undone ? before : mid)) {
        std::fprintf(stderr, "type %d: the undo left status %u:", type, after.GetStatus());
        for (double value : after.GetValues())
            std::fprintf(stderr, " %.17g", value);
        std::fprintf(stderr, "; map:");
        for (std::size_t r = 0; r < map.GetCount(); ++r)
            std::fprintf(stderr, " %s=%.17g", static_cast<const char*>(map.GetRecord(r).GetName()),
                         map.GetRecord(r).GetValue()->AsDouble());
        std::fprintf(stderr, "\n");
    }
    FUZZ_CHECK(SameBlock(after, undone ? before : mid));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const CString name("mem:fuzz-attribute-update");
    DAX::FileManager& manager = DAX::FileManager::GetFileManager();
    DAX::FileAccess* file = manager.CreateFile(name);
    FUZZ_CHECK(file != nullptr);

    // One item of each layout, blocks at 0, 1 and 2 with values from the input.
    std::vector<Item> items;
    for (unsigned k = 0; k < 4; ++k) {
        Item item{CDataId::Device(static_cast<int>(k) + 1), tavfuzz::SchemaNumber(k)};
        FUZZ_CHECK(file->DefineItem(item.id, "item", item.schema));
        for (int t = 0; t < 3; ++t) {
            CDataBlock block(item.id, item.schema, t);
            for (unsigned short e = 0; e < item.schema.GetElementCount(); ++e)
                for (unsigned short j = 0; j < item.schema.GetSlotWidth(e); ++j)
                    block.SetDataAsDouble(e, j, in.Below(8) == 0 ? in.Number() : e + j + t);
            block.SetStatus(in.Bool() ? CDataBlock::STATUS_DELETED : 0);
            FUZZ_CHECK(file->AddDataBlock(block));
        }
        items.push_back(item);
    }

    for (int rounds = 0; rounds < 64 && !in.Empty(); ++rounds) {
        CAttributeMap map = MakeMap(in);
        CheckMap(in, map);
        const Item& item = items[in.Below(4)];
        if (in.Below(3) == 0)
            CheckEdit(in, name, *file, item, map);
        else
            CheckUpdate(in, *file, item, map);
    }
    manager.CloseFile(file);
    return 0;
}
