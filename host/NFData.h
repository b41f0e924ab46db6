#pragma once

#include "host/CDataId.h"
#include "host/CString.h"
#include "host/NotificationInfo.h"
#include "host/Page.h"

#include <vector>

// Payload of the data-range-changed notification: change records and an operation code.
class TAVHOST_API NFData : public NotificationInfo {
public:
    // One change record: which time window of which items of which file changed.
    struct DataUpdate {
        double startTime = 0.0;
        double endTime = 0.0;
        std::vector<CDataId> dataIds;
        CString fileName;
        Page area;
    };

    NFData() = default;
    NFData(const NFData&) = default;
    NFData& operator=(const NFData&) = default;
    ~NFData() override;

    void Add(const DataUpdate& update) { m_updates.push_back(update); }
    void Clear() { m_updates.clear(); }
    const std::vector<DataUpdate>& GetUpdates() const { return m_updates; }

    // The edit's operation code; 0 until set.
    void SetOperation(int operation) { m_operation = operation; }
    int GetOperation() const { return m_operation; }

private:
    std::vector<DataUpdate> m_updates;
    int m_operation = 0;
};
