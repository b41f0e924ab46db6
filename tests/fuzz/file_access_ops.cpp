// Fuzz target: a small interpreter that drives one in-memory survey data file with operations
// read from the input (items, blocks and runs of blocks, searches in every mode, deleted marks,
// status writes, edit ids, parameter blocks, computations) and checks every answer against a
// plain model: a sorted map of blocks per item, the item's position and its include-deleted
// switch. Long runs make the block store split its chunks; raw doubles bring NaN and infinite
// times.
#include "FuzzInput.h"

#include "host/AttributeNames.h"
#include "host/CAttributeMap.h"
#include "host/CDataBlock.h"
#include "host/CTavDouble.h"
#include "host/FileManager.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

using tavfuzz::FuzzInput;
using tavfuzz::SameDouble;

struct ModelBlock {
    unsigned short status;
    std::vector<double> values;
    CDataId origin; // a data source's block: the computation it comes from
};

struct ModelItem {
    CDataId id;
    const ItemSchema* schema;
    std::map<double, ModelBlock> blocks;
    bool includeDeleted = false;
    bool hasPosition = false;
    double position = 0.0;
};

CDataId IdFrom(FuzzInput& in) {
    static const CDataId::Kind kinds[] = {CDataId::Kind::Device, CDataId::Kind::Computation,
                                          CDataId::Kind::DataSource, CDataId::Kind::None};
    CDataId::Kind kind = kinds[in.Below(4)];
    int number = static_cast<int>(in.Below(3));
    return CDataId(kind, number);
}

class Interpreter {
public:
    explicit Interpreter(DAX::FileAccess& file) : m_file(file) {}

    void Run(FuzzInput& in) {
        for (int steps = 0; steps < 2000 && !in.Empty(); ++steps) {
            switch (in.Below(14)) {
            case 0:
                Define(in);
                break;
            case 1:
                AddBlock(in);
                break;
            case 2:
                AddRun(in);
                break;
            case 3:
                AddSourceBlock(in);
                break;
            case 4:
                IncludeDeleted(in);
                break;
            case 5:
            case 6:
            case 7:
                Search(in);
                break;
            case 8:
                SetDeleteFlag(in);
                break;
            case 9:
                WriteStatus(in);
                break;
            case 10:
                EditIds(in);
                break;
            case 11:
                CompareAll();
                break;
            case 12:
                ParameterBlock(in);
                break;
            default:
                Computation(in);
                break;
            }
        }
        CompareAll();
    }

private:
    // A defined item most of the time, else any id (usually unknown to the file).
    ModelItem* PickItem(FuzzInput& in, CDataId& id) {
        if (!m_items.empty() && in.Below(8) != 0) {
            ModelItem& item = m_items[in.Below(static_cast<unsigned>(m_items.size()))];
            id = item.id;
            return &item;
        }
        id = IdFrom(in);
        return Find(id);
    }
    ModelItem* Find(const CDataId& id) {
        for (ModelItem& item : m_items)
            if (item.id == id)
                return &item;
        return nullptr;
    }

    void RecordEdit(const CDataId& id) {
        if (std::find(m_editIds.begin(), m_editIds.end(), id) == m_editIds.end())
            m_editIds.push_back(id);
    }

    void Define(FuzzInput& in) {
        CDataId id = IdFrom(in);
        ItemSchema schema = in.Below(16) == 0 ? ItemSchema() : tavfuzz::SchemaNumber(in.Byte());
        bool want = id.IsValid() && !Find(id) && schema.GetElementCount() > 0;
        FUZZ_CHECK(m_file.DefineItem(id, "item", schema) == want);
        if (want) {
            m_items.push_back(ModelItem{id, m_file.GetItemSchema(id), {}, false, false, 0.0});
            FUZZ_CHECK(m_items.back().schema && *m_items.back().schema == schema);
        }
    }

    // A block of the item (or of a wrong schema, now and then) at `time`.
    CDataBlock MakeBlock(FuzzInput& in, const CDataId& id, const ModelItem* item, double time) {
        if (!item || in.Below(16) == 0) {
            ItemSchema other = tavfuzz::SchemaNumber(in.Byte());
            return CDataBlock(id, other, time);
        }
        CDataBlock block(id, *item->schema, time);
        for (unsigned short e = 0; e < item->schema->GetElementCount(); ++e)
            for (unsigned short k = 0; k < item->schema->GetSlotWidth(e); ++k)
                block.SetDataAsDouble(e, k, in.Number());
        unsigned short status = in.Bool() ? CDataBlock::STATUS_DELETED : 0;
        if (in.Below(8) == 0)
            status |= in.Word();
        block.SetStatus(status);
        return block;
    }

    bool Fits(const ModelItem* item, const CDataBlock& block, double time) {
        return item && block.GetSchema() && *block.GetSchema() == *item->schema &&
               std::isfinite(time);
    }

    void Put(ModelItem& item, const CDataBlock& block, const CDataId& origin) {
        item.blocks[block.m_time] = ModelBlock{block.GetStatus(), block.GetValues(), origin};
        RecordEdit(item.id);
    }

    void AddBlock(FuzzInput& in) {
        CDataId id;
        ModelItem* item = PickItem(in, id);
        CDataBlock block = MakeBlock(in, id, item, in.Number());
        bool want = Fits(item, block, block.m_time);
        FUZZ_CHECK(m_file.AddDataBlock(block) == want);
        if (want)
            Put(*item, block, CDataId());
    }

    // Many blocks at evenly stepped times, to fill and split the store's chunks.
    void AddRun(FuzzInput& in) {
        CDataId id;
        ModelItem* item = PickItem(in, id);
        double start = static_cast<double>(static_cast<std::int16_t>(in.Word()));
        double step = (1 + in.Below(4)) * 0.5;
        if (in.Bool())
            step = -step;
        // Two runs into one item are enough to split a chunk; the cap keeps each input fast.
        unsigned count = 1 + in.Below(300);
        if (item && item->blocks.size() > 2000)
            count = 1;
        unsigned deletedEvery = in.Below(5);
        unsigned deletedRun = in.Below(300);
        for (unsigned i = 0; i < count; ++i) {
            double time = start + i * step;
            CDataBlock block = item ? CDataBlock(id, *item->schema, time)
                                    : CDataBlock(id, ItemSchema::Position(), time);
            block.SetDataAsDouble(0, i);
            bool deleted = (deletedEvery && i % deletedEvery == 0) || i < deletedRun;
            block.SetStatus(deleted ? CDataBlock::STATUS_DELETED : 0);
            bool want = Fits(item, block, time);
            FUZZ_CHECK(m_file.AddDataBlock(block) == want);
            if (want)
                Put(*item, block, CDataId());
        }
    }

    void AddSourceBlock(FuzzInput& in) {
        CDataId id;
        ModelItem* item = PickItem(in, id);
        CDataBlock block = MakeBlock(in, id, item, in.Number());
        if (in.Bool())
            block.SetDataId(CDataId::Computation(static_cast<int>(in.Below(3))));
        bool want = Fits(item, block, block.m_time) && id.IsDataSource();
        FUZZ_CHECK(m_file.AddSourceBlock(id, block) == want);
        if (want)
            Put(*item, block, block.GetDataId() == id ? CDataId() : block.GetDataId());
    }

    void IncludeDeleted(FuzzInput& in) {
        CDataId id;
        ModelItem* item = PickItem(in, id);
        bool include = in.Bool();
        FUZZ_CHECK(m_file.SetIncludeDeleted(id, include) == (item != nullptr));
        if (item)
            item->includeDeleted = include;
    }

    // The model's answer to a search: the time of the block sought, or false.
    static bool Expect(const ModelItem& item, int mode, double time, double& found) {
        auto usable = [&](const std::pair<const double, ModelBlock>& b) {
            return item.includeDeleted || (b.second.status & CDataBlock::STATUS_DELETED) == 0;
        };
        auto firstFrom = [&](std::map<double, ModelBlock>::const_iterator it) {
            for (; it != item.blocks.end(); ++it)
                if (usable(*it)) {
                    found = it->first;
                    return true;
                }
            return false;
        };
        auto lastBefore = [&](std::map<double, ModelBlock>::const_iterator it) {
            while (it != item.blocks.begin()) {
                --it;
                if (usable(*it)) {
                    found = it->first;
                    return true;
                }
            }
            return false;
        };
        // No block lies at, before or after a time that is not a number.
        bool nan = std::isnan(time);
        switch (mode) {
        case DAX::SEARCH_FIRST:
            return firstFrom(item.blocks.begin());
        case DAX::SEARCH_NEXT:
            return item.hasPosition && firstFrom(item.blocks.upper_bound(item.position));
        case DAX::SEARCH_PREVIOUS:
            return item.hasPosition && lastBefore(item.blocks.lower_bound(item.position));
        case DAX::SEARCH_AT_OR_AFTER:
            return !nan && firstFrom(item.blocks.lower_bound(time));
        case DAX::SEARCH_AFTER:
            return !nan && firstFrom(item.blocks.upper_bound(time));
        case DAX::SEARCH_BEFORE:
            return !nan && lastBefore(item.blocks.lower_bound(time));
        case DAX::SEARCH_AT_OR_BEFORE:
            return !nan && lastBefore(item.blocks.upper_bound(time));
        default:
            return false;
        }
    }

    void Search(FuzzInput& in) {
        static const int modes[] = {
            DAX::SEARCH_FIRST, DAX::SEARCH_NEXT,   DAX::SEARCH_PREVIOUS,    DAX::SEARCH_AT_OR_AFTER,
            DAX::SEARCH_AFTER, DAX::SEARCH_BEFORE, DAX::SEARCH_AT_OR_BEFORE};
        CDataId id;
        ModelItem* item = PickItem(in, id);
        int mode = in.Below(16) == 0 ? static_cast<int>(static_cast<std::int8_t>(in.Byte()))
                                     : modes[in.Below(7)];
        int form = static_cast<int>(in.Below(3));
        double time = in.Number();
        if (item && !item->blocks.empty() && in.Bool()) {
            // Near a block that exists, so that the timed modes meet exact hits.
            auto it = item->blocks.begin();
            std::advance(it, in.Below(static_cast<unsigned>(item->blocks.size())));
            time = it->first + (static_cast<int>(in.Below(3)) - 1) * 0.25;
        }
        bool timed =
            mode != DAX::SEARCH_FIRST && mode != DAX::SEARCH_NEXT && mode != DAX::SEARCH_PREVIOUS;
        if (form == 0 && timed)
            form = 1; // the form without a time serves modes 2, 4 and 5 only

        double wantTime = 0.0;
        bool want = item && Expect(*item, mode, time, wantTime);

        CDataBlock block;
        block.m_time = -12345.0;
        unsigned short status = 0xBEEF;
        double t = time;
        bool got = false;
        if (form == 0) {
            got = m_file.GetDataBlock(id, mode, block, status, in.Bool());
        } else if (form == 1) {
            got = m_file.GetDataBlock(id, mode, t, block, status, in.Bool());
        } else {
            got = m_file.GetDataTime(id, mode, t, in.Bool());
        }
        if (got != want)
            std::fprintf(
                stderr,
                "mode %d form %d time %.17g include %d position %d %.17g: %s, model %s %.17g\n",
                mode, form, time, item && item->includeDeleted, item && item->hasPosition,
                item ? item->position : 0.0, got ? "found" : "none", want ? "found" : "none",
                wantTime);
        FUZZ_CHECK(got == want);
        if (!got) {
            // Nothing found leaves the time and the block as they were.
            FUZZ_CHECK(SameDouble(t, time));
            FUZZ_CHECK(block.m_time == -12345.0 && status == 0xBEEF);
            return;
        }
        item->hasPosition = true;
        item->position = wantTime;
        const ModelBlock& m = item->blocks.at(wantTime);
        if (form != 0)
            FUZZ_CHECK(t == wantTime);
        if (form != 2) {
            FUZZ_CHECK(block.m_time == wantTime);
            FUZZ_CHECK(status == m.status && block.GetStatus() == m.status);
            FUZZ_CHECK(block.GetDataId() == (m.origin.IsValid() ? m.origin : id));
            CheckValues(block, m);
        }
    }

    static void CheckValues(const CDataBlock& block, const ModelBlock& m) {
        FUZZ_CHECK(block.GetValues().size() == m.values.size());
        for (std::size_t i = 0; i < m.values.size(); ++i)
            FUZZ_CHECK(SameDouble(block.GetValues()[i], m.values[i]));
    }

    void SetDeleteFlag(FuzzInput& in) {
        CDataId id;
        ModelItem* item = PickItem(in, id);
        double time = in.Number();
        if (item && !item->blocks.empty() && in.Below(4) != 0) {
            auto it = item->blocks.begin();
            std::advance(it, in.Below(static_cast<unsigned>(item->blocks.size())));
            time = it->first;
        }
        bool mark = in.Bool();
        CAttributeMap map;
        map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(mark ? 1.0 : 0.0));
        // A map lookup of NaN would stop at the first block; no block stands at NaN.
        auto it = item && !std::isnan(time) ? item->blocks.find(time)
                                            : std::map<double, ModelBlock>::iterator();
        bool want = item && !std::isnan(time) && it != item->blocks.end();
        FUZZ_CHECK(m_file.UpdateDataBlock(id, time, map) == want);
        if (want) {
            unsigned short& s = it->second.status;
            s = mark ? (s | CDataBlock::STATUS_DELETED) : (s & ~CDataBlock::STATUS_DELETED);
            RecordEdit(id);
        }
    }

    void WriteStatus(FuzzInput& in) {
        CDataId id;
        ModelItem* item = PickItem(in, id);
        unsigned short status = in.Bool() ? CDataBlock::STATUS_DELETED : in.Word();
        bool want = item && item->hasPosition;
        FUZZ_CHECK(m_file.UpdateDataStatus(id, status) == want);
        if (want) {
            item->blocks.at(item->position).status = status;
            RecordEdit(id);
        }
    }

    void EditIds(FuzzInput& in) {
        std::vector<CDataId> ids;
        m_file.GetEditIds(ids);
        FUZZ_CHECK(ids == m_editIds);
        if (in.Bool()) {
            m_file.ClearEditIdSet();
            m_editIds.clear();
        }
    }

    void CompareAll() {
        for (const ModelItem& item : m_items) {
            FUZZ_CHECK(m_file.GetBlockCount(item.id) == item.blocks.size());
            std::size_t deleted = 0;
            auto it = item.blocks.begin();
            bool ok = m_file.ForEachBlock(item.id, [&](const CDataBlock& b) {
                FUZZ_CHECK(it != item.blocks.end());
                FUZZ_CHECK(b.m_time == it->first);
                FUZZ_CHECK(b.GetStatus() == it->second.status);
                FUZZ_CHECK(b.GetDataId() ==
                           (it->second.origin.IsValid() ? it->second.origin : item.id));
                CheckValues(b, it->second);
                deleted += (b.GetStatus() & CDataBlock::STATUS_DELETED) != 0;
                ++it;
                return true;
            });
            FUZZ_CHECK(ok && it == item.blocks.end());
            FUZZ_CHECK(m_file.GetDeletedCount(item.id) == deleted);
        }
    }

    void ParameterBlock(FuzzInput& in) {
        int index = static_cast<int>(static_cast<std::int8_t>(in.Byte()));
        if (in.Bool()) {
            CString text(in.Text(40));
            FUZZ_CHECK(m_file.SetParameterBlock(index, text, in.Bool()));
            m_parameters[index] = text;
        } else {
            CString text("unchanged");
            auto it = m_parameters.find(index);
            FUZZ_CHECK(m_file.GetParameterBlock(index, text) == (it != m_parameters.end()));
            FUZZ_CHECK(text == (it != m_parameters.end() ? it->second : CString("unchanged")));
        }
    }

    void Computation(FuzzInput& in) {
        CDataId computation = IdFrom(in);
        CDataId device = IdFrom(in);
        if (in.Bool()) {
            bool want = computation.IsComputation() && Find(computation) && Find(device);
            FUZZ_CHECK(m_file.DefineComputation(computation, device) == want);
            if (want)
                m_links[computation] = device;
        } else {
            CDataId linked;
            auto it = m_links.find(computation);
            FUZZ_CHECK(m_file.GetLinkedDevice(computation, linked) == (it != m_links.end()));
            FUZZ_CHECK(it == m_links.end() || linked == it->second);
        }
    }

    DAX::FileAccess& m_file;
    std::vector<ModelItem> m_items;
    std::vector<CDataId> m_editIds;
    std::map<int, CString> m_parameters;
    std::map<CDataId, CDataId> m_links;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DAX::FileManager& manager = DAX::FileManager::GetFileManager();
    DAX::FileAccess* file = manager.CreateFile("mem:fuzz-file-access");
    FUZZ_CHECK(file != nullptr);
    FuzzInput in(data, size);
    Interpreter(*file).Run(in);
    manager.CloseFile(file);
    return 0;
}
