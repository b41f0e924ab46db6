#include "toolkit/common/SurveyLayout.h"

#include "toolkit/common/MapProjection.h"
#include "toolkit/common/PrintableText.h"

#include <cctype>

namespace tavproc {

std::vector<CDataId> SurveyLayout::EditedItems(const DAX::FileAccess& file) {
    std::vector<CDataId> ids;
    for (const CDataId& id : file.GetItemIds())
        if (id.IsComputation())
            ids.push_back(id);
    return ids;
}

CDataId SurveyLayout::PositionItem(const DAX::FileAccess& file) {
    for (const CDataId& id : EditedItems(file)) {
        const ItemSchema* schema = file.GetItemSchema(id);
        if (schema && schema->HasPosition())
            return id;
    }
    return CDataId();
}

CDataId SurveyLayout::FindItem(const DAX::FileAccess& file, const std::string& name,
                               const std::string& path, std::string& error) {
    auto number = [](const std::string& text, int& n) {
        if (text.empty() || text.size() > 9)
            return false;
        n = 0;
        for (char c : text) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
            n = n * 10 + (c - '0');
        }
        return true;
    };
    const std::string missing = NoItem(file, name, path);
    int n = 0;
    CDataId id;
    if (number(name, n))
        id = Edited(n);
    else if (name.rfind("computation:", 0) == 0 && number(name.substr(12), n))
        id = Edited(n);
    else if (name.rfind("device:", 0) == 0 && number(name.substr(7), n))
        id = Recorded(n);
    else if (name.rfind("source:", 0) == 0 && number(name.substr(7), n))
        id = CDataId::DataSource(n);
    if (id.IsValid()) {
        if (file.HasItem(id))
            return id;
        error = missing;
        return CDataId();
    }
    // Names: an edited item before a recorded one, and never one of two of the same name.
    std::vector<CDataId> edited, others;
    for (const CDataId& candidate : file.GetItemIds())
        if (file.GetItemName(candidate) == name.c_str())
            (candidate.IsComputation() ? edited : others).push_back(candidate);
    const std::vector<CDataId>& found = edited.empty() ? others : edited;
    if (found.size() == 1)
        return found.front();
    if (found.empty()) {
        error = missing;
        return CDataId();
    }
    error = "'" + name + "' names " + std::to_string(found.size()) + " items in " + path + ": ";
    for (std::size_t i = 0; i < found.size(); ++i)
        error += (i ? ", " : "") + Describe(found[i]);
    error += " (name one by " +
             std::string(edited.empty() ? "its kind and number, " : "its number, ") + "such as '" +
             Reference(found.front()) + "')";
    return CDataId();
}

std::string SurveyLayout::Reference(const CDataId& id) {
    switch (id.GetKind()) {
    case CDataId::Kind::Device:
        return "device:" + std::to_string(id.GetNumber());
    case CDataId::Kind::Computation:
        return std::to_string(id.GetNumber());
    case CDataId::Kind::DataSource:
        return "source:" + std::to_string(id.GetNumber());
    case CDataId::Kind::None:
        break;
    }
    return "";
}

std::string SurveyLayout::Describe(const CDataId& id) {
    switch (id.GetKind()) {
    case CDataId::Kind::Device:
        return "device " + std::to_string(id.GetNumber());
    case CDataId::Kind::Computation:
        return "computation " + std::to_string(id.GetNumber());
    case CDataId::Kind::DataSource:
        return "data source " + std::to_string(id.GetNumber());
    case CDataId::Kind::None:
        break;
    }
    return "no item";
}

namespace {

const std::string ANGLES_KEY = "angles=";

// The quantity numbers of an item properties record's "angles=" field.
std::vector<int> AnglesOf(const std::string& record) {
    std::vector<int> numbers;
    std::size_t at = record.find(ANGLES_KEY);
    if (at == std::string::npos)
        return numbers;
    at += ANGLES_KEY.size();
    int n = -1;
    for (; at <= record.size(); ++at) {
        const char c = at < record.size() ? record[at] : ';';
        if (std::isdigit(static_cast<unsigned char>(c)) && n < 100000000) {
            n = (n < 0 ? 0 : n * 10) + (c - '0');
            continue;
        }
        if (n >= 0)
            numbers.push_back(n);
        n = -1;
        if (c != ',')
            break;
    }
    return numbers;
}

} // namespace

bool SurveyLayout::IsAngleName(const std::string& name) {
    std::string word;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        const char c = i < name.size() ? name[i] : ' ';
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            continue;
        }
        if (word == "course" || word == "heading" || word == "cog" || word == "hdg")
            return true;
        word.clear();
    }
    return false;
}

bool SurveyLayout::IsAngle(const DAX::FileAccess& file, const CDataId& item) {
    CString record;
    if (!file.GetParameterBlock(PROPERTIES_BLOCK, record))
        return IsAngleName(file.GetItemName(item).str());
    if (item.GetKind() != CDataId::Kind::Device && item.GetKind() != CDataId::Kind::Computation)
        return false;
    for (int n : AnglesOf(record.str()))
        if (n == item.GetNumber())
            return true;
    return false;
}

std::string SurveyLayout::PropertiesRecord(const std::vector<int>& angles) {
    std::string record = ANGLES_KEY;
    for (std::size_t i = 0; i < angles.size(); ++i)
        record += (i ? "," : "") + std::to_string(angles[i]);
    return record;
}

std::string SurveyLayout::ItemList(const DAX::FileAccess& file) {
    std::string list;
    for (const CDataId& id : EditedItems(file))
        list +=
            (list.empty() ? "'" : ", '") + PrintableText::Escape(file.GetItemName(id).str()) + "'";
    return list.empty() ? "no items" : list;
}

std::string SurveyLayout::NoItem(const DAX::FileAccess& file, const std::string& name,
                                 const std::string& path) {
    return "no item '" + name + "' in " + path + " (its items: " + ItemList(file) + ")";
}

std::optional<MapProjection> SurveyLayout::Projection(const DAX::FileAccess& file) {
    CString text;
    MapProjection projection;
    if (file.GetParameterBlock(MapProjection::PARAMETER_BLOCK, text) &&
        MapProjection::FromRecord(text.str(), projection))
        return projection;
    return std::nullopt;
}

} // namespace tavproc
