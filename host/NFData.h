#pragma once

#include "host/CDataId.h"
#include "host/CDataIdList.h"
#include "host/CString.h"
#include "host/NotificationInfo.h"
#include "host/Page.h"

#include <algorithm>
#include <utility>
#include <vector>

// Payload of the data-range-changed notification: change records and an operation code.
class TAVHOST_API NFData : public NotificationInfo {
public:
    // One change record: which time window of which items of which file changed. A record
    // naming one item, as a step's does, takes no memory beyond its own: the id is held in
    // place, and the file name is shared by every copy (CString).
    struct DataUpdate {
        double startTime = 0.0;
        double endTime = 0.0;
        CDataIdList dataIds;
        CString fileName;
        Page area;
    };

    NFData() = default;
    NFData(const NFData&) = default;
    NFData& operator=(const NFData&) = default;
    ~NFData() override;

    void Add(const DataUpdate& update) { m_updates.push_back(update); }
    void Add(DataUpdate&& update) { m_updates.push_back(std::move(update)); }
    // Makes room for `count` records in all, for a sender that knows how many it adds: their
    // storage is then not moved while they come. It grows as adding does (at least doubling),
    // so that many small reservations cost no more than the adds themselves.
    void Reserve(std::size_t count) {
        if (count > m_updates.capacity())
            m_updates.reserve(std::max(count, 2 * m_updates.capacity()));
    }
    void Clear() { m_updates.clear(); }
    const std::vector<DataUpdate>& GetUpdates() const { return m_updates; }

    // The edit's operation code; 0 until set.
    void SetOperation(int operation) { m_operation = operation; }
    int GetOperation() const { return m_operation; }

private:
    std::vector<DataUpdate> m_updates;
    int m_operation = 0;
};
