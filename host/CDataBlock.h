#pragma once

#include "host/CDataId.h"
#include "host/HostExport.h"
#include "host/ItemSchema.h"

#include <vector>

// One block of one data item: a time stamp, a 16-bit status (0x80 deleted, 0x800 marked as
// changed in its data source) and the item's element values.
class TAVHOST_API CDataBlock {
public:
    static constexpr unsigned short STATUS_DELETED = 0x80;
    static constexpr unsigned short STATUS_SOURCE_CHANGED = 0x800;

    CDataBlock() = default;
    // An empty block of an item with the given schema: every value 0, status 0.
    CDataBlock(const CDataId& item, const ItemSchema& schema, double time = 0.0);

    // Time stamp in seconds, read and written directly.
    double m_time = 0.0;

    // The item of the block. A block read from a data-source item names the computation it
    // comes from, where the data source records one.
    CDataId GetDataId() const { return m_item; }
    void SetDataId(const CDataId& item) { m_item = item; }

    unsigned short GetStatus() const { return m_status; }
    void SetStatus(unsigned short status) { m_status = status; }
    bool IsDeleted() const { return (m_status & STATUS_DELETED) != 0; }

    // Reads element `element` as a double (an array element: its first entry). `status` receives
    // the block's status. False when the block has no such element.
    bool GetDataAsDouble(unsigned short element, double& value, unsigned short& status,
                         unsigned short count, bool flag) const;
    // Reads entry `entry` of the array held by element `element`.
    bool GetDataAsDouble(unsigned short element, unsigned short entry, double& value,
                         unsigned short& status, unsigned short count, bool flag) const;

    // Host API for builders: write an element value (or array entry). False when out of range.
    bool SetDataAsDouble(unsigned short element, double value);
    bool SetDataAsDouble(unsigned short element, unsigned short entry, double value);

    // The schema the values follow (null for a default block) and the flat value row.
    const ItemSchema* GetSchema() const { return m_schema; }
    const std::vector<double>& GetValues() const { return m_values; }
    // Replaces schema and values at once; used by the file access when it reads a block.
    void Assign(const ItemSchema* schema, const double* values);

private:
    bool Slot(unsigned short element, unsigned short entry, std::size_t& slot) const;

    CDataId m_item;
    unsigned short m_status = 0;
    const ItemSchema* m_schema = nullptr;
    std::vector<double> m_values;
};
