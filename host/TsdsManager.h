#pragma once

#include "host/CString.h"
#include "host/HostExport.h"
#include "host/TideStationDataSource.h"

#include <map>
#include <memory>

// The one manager of open tide-station data sources. Opening a path that is open already gives
// the same source and counts the open; CloseFile gives one back.
class TAVHOST_API TsdsManager {
public:
    static TsdsManager& GetManager();

    TsdsManager(const TsdsManager&) = delete;
    TsdsManager& operator=(const TsdsManager&) = delete;

    // The source of the tide-station file at `path`, or null when it cannot be read as one;
    // GetLastError then says why, with the line number of a malformed line. A source kept from
    // an earlier open is made current with the file first.
    TideStationDataSource* OpenFile(const CString& path);
    // Gives one open of `source` back. When it was the last, `unload` true deletes the source;
    // false keeps it loaded for a later OpenFile of the same path. False for a source this
    // manager did not give (or has no open of).
    bool CloseFile(TideStationDataSource* source, bool unload);

    // How many opens of the path are outstanding (0 when it is not open).
    int GetOpenCount(const CString& path) const;
    // The reason the last failed OpenFile failed, naming the file.
    const CString& GetLastError() const { return m_lastError; }

private:
    TsdsManager() = default;
    ~TsdsManager();

    struct Entry {
        std::unique_ptr<TideStationDataSource> source;
        int count = 0;
    };

    std::map<CString, Entry> m_sources;
    CString m_lastError;
};
