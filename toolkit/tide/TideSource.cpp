#include "toolkit/tide/TideSource.h"

#include "host/DataSearch.h"
#include "host/TideStationDataSource.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"

#include <cmath>
#include <sys/stat.h>

namespace tavproc {

namespace {

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool Exists(const std::string& path) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0;
}

bool FromStation(const std::string& path, TideRecord& record, std::string& error) {
    CString message;
    std::unique_ptr<TideStationDataSource> source =
        TideStationDataSource::Load(path.c_str(), message);
    if (!source) {
        error = message.str();
        return false;
    }
    record.source = path;
    for (std::size_t i = 0; i < source->GetRecordCount(); ++i) {
        double t = 0.0, h = 0.0;
        source->GetRecord(i, t, h);
        record.times.push_back(t);
        record.levels.push_back(h);
    }
    return true;
}

bool Search(const std::string& name, std::string& path, std::string& error) {
    CString full(name.c_str());
    if (!DataSearch::GetDataSearch().GetFullPath(DataSearch::CATEGORY_TIDE_STATION, full)) {
        error = "no tide-station file '" + name + "' in the tide search folders (" +
                DataSearch::TIDE_PATH_VARIABLE + ")";
        return false;
    }
    path = full.str();
    return true;
}

} // namespace

bool TideSource::FromItem(DAX::FileAccess& file, const std::string& item, const std::string& where,
                          TideRecord& record, std::string& error) {
    const CDataId id = SurveyLayout::FindItem(file, item, where, error);
    if (!id.IsValid())
        return false;
    Series s;
    if (!SeriesReader::Read(file, id, s, error))
        return false;
    if (s.position) {
        error = "'" + item + "' in " + where + " is a position, not a water level";
        return false;
    }
    record.source = where + " item '" + s.name + "'";
    for (std::size_t i = 0; i < s.Size(); ++i)
        if (!s.deleted[i] && std::isfinite(s.Value(i))) {
            record.times.push_back(s.times[i]);
            record.levels.push_back(s.Value(i));
        }
    if (record.Size() == 0) {
        error = record.source + " holds no level that is not deleted";
        return false;
    }
    return true;
}

bool TideSource::Load(const std::string& from, DAX::FileAccess& file, const std::string& filePath,
                      const std::string& item, const ImportOptions& import, TideRecord& record,
                      std::string& error) {
    record = TideRecord();
    if (from.rfind("item:", 0) == 0)
        return FromItem(file, from.substr(5), filePath, record, error);
    std::string path;
    if (from.rfind("station:", 0) == 0) {
        if (!Search(from.substr(8), path, error))
            return false;
        return FromStation(path, record, error);
    }
    if (!Exists(from)) {
        if (!Search(from, path, error)) {
            error = "cannot find the tide '" + from + "': no such file, and " + error;
            return false;
        }
        return FromStation(path, record, error);
    }
    if (SameFile(from, filePath))
        return FromItem(file, item, filePath, record, error);
    SurveyStore store;
    bool imported = false;
    std::string importError;
    if (store.ReadOrImport(from, import, imported, importError))
        return FromItem(*store.Access(), item, from, record, error);
    if (SurveyStore::IsSurveyFile(from)) {
        error = importError;
        return false;
    }
    // Not a log the importers read: perhaps a tide-station file (commas between the fields).
    std::string stationError;
    if (FromStation(from, record, stationError))
        return true;
    error = importError;
    return false;
}

} // namespace tavproc
