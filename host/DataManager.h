#pragma once

#include "host/CDataId.h"
#include "host/Compform.h"
#include "host/HostExport.h"

#include <map>
#include <memory>

namespace DAX {
class FileAccess;
}

// The application's view of the computations of one survey data file. Owned by its file access.
class TAVHOST_API DataManager {
public:
    explicit DataManager(DAX::FileAccess& file) : m_file(file) {}
    DataManager(const DataManager&) = delete;
    DataManager& operator=(const DataManager&) = delete;
    ~DataManager();

    // The form of the computation `item`, or null when the file declares no such computation.
    Compform* FindComputation(const CDataId& item);

private:
    DAX::FileAccess& m_file;
    std::map<CDataId, std::unique_ptr<Compform>> m_forms;
};
