#include "host/DataManager.h"

#include "host/FileAccess.h"

DataManager::~DataManager() = default;

Compform* DataManager::FindComputation(const CDataId& item) {
    CDataId device;
    if (!m_file.GetLinkedDevice(item, device))
        return nullptr;
    std::unique_ptr<Compform>& form = m_forms[item];
    if (!form)
        form = std::make_unique<Compform>(item, device);
    else
        form->SetLinkedDevice(device);
    return form.get();
}
