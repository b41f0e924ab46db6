#include "toolkit/report/PlotQuantity.h"

#include "toolkit/common/SurveyLayout.h"

#include <cctype>
#include <vector>

namespace tavproc {

namespace {

// The name of a recorded item is its quantity's name with this after it.
const std::string RECORDED_SUFFIX = " as recorded";
// The import record's format of an NMEA import (the NMEA importer's format name).
const std::string NMEA_FORMAT = "NMEA 0183";

std::string Base(const std::string& name) {
    if (name.size() > RECORDED_SUFFIX.size() &&
        name.compare(name.size() - RECORDED_SUFFIX.size(), RECORDED_SUFFIX.size(),
                     RECORDED_SUFFIX) == 0)
        return name.substr(0, name.size() - RECORDED_SUFFIX.size());
    return name;
}

std::vector<std::string> Words(const std::string& name) {
    std::vector<std::string> words(1);
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            words.back() += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!words.back().empty())
            words.emplace_back();
    }
    return words;
}

// The value of `key` in an import record "source=...; format=NMEA 0183; ...".
std::string RecordField(const std::string& record, const std::string& key) {
    std::size_t at = 0;
    while (at < record.size()) {
        std::size_t end = record.find(';', at);
        if (end == std::string::npos)
            end = record.size();
        std::string field = record.substr(at, end - at);
        std::size_t start = field.find_first_not_of(' ');
        if (start != std::string::npos && field.compare(start, key.size() + 1, key + "=") == 0)
            return field.substr(start + key.size() + 1);
        at = end + 1;
    }
    return "";
}

} // namespace

std::string Quantity::AxisLabel() const {
    return unit.empty() ? name : name + " (" + unit + ")";
}

Quantity PlotQuantity::FromName(const std::string& name) {
    Quantity q;
    q.name = Base(name);
    q.angle = SurveyLayout::IsAngleName(q.name);
    for (const std::string& word : Words(q.name))
        q.downward = q.downward || word == "depth";
    return q;
}

Quantity PlotQuantity::Of(const DAX::FileAccess& file, const CDataId& item) {
    Quantity q = FromName(file.GetItemName(item).str());
    const ItemSchema* schema = file.GetItemSchema(item);
    if (schema && schema->HasPosition()) {
        q.unit = "m";
        q.angle = false;
        return q;
    }
    // The same rule as the edits': the file's item properties, else the name.
    q.angle = SurveyLayout::IsAngle(file, item);
    CString properties;
    if (q.angle && file.GetParameterBlock(SurveyLayout::PROPERTIES_BLOCK, properties))
        q.unit = "°"; // the properties record marks angles in degrees
    CString record;
    if (!file.GetParameterBlock(SurveyLayout::IMPORT_BLOCK, record) ||
        RecordField(record.str(), "format") != NMEA_FORMAT)
        return q;
    if (q.name == "speed")
        q.unit = "m/s";
    else if (q.name == "course")
        q.unit = "°";
    else if (q.name == "altitude" || q.name == "depth")
        q.unit = "m";
    return q;
}

} // namespace tavproc
