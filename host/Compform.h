#pragma once

#include "host/CDataId.h"
#include "host/HostExport.h"

// The application's form of one computation: its identifier and its linked device, the data
// item the computation takes its input from.
class TAVHOST_API Compform {
public:
    Compform(const CDataId& computation, const CDataId& device)
        : m_computation(computation), m_device(device) {}

    // The computation's identifier; true when it names a computation.
    bool GetCompId(CDataId& id) const {
        id = m_computation;
        return m_computation.IsComputation();
    }
    CDataId GetLinkedDevice() const { return m_device; }
    void SetLinkedDevice(const CDataId& device) { m_device = device; }

private:
    CDataId m_computation;
    CDataId m_device;
};
