#include "toolkit/survey/SeriesReader.h"

#include "host/CDataBlock.h"
#include "toolkit/common/MapProjection.h"
#include "toolkit/common/SurveyLayout.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace tavproc {

std::size_t Series::DeletedCount() const {
    std::size_t n = 0;
    for (unsigned char d : deleted)
        n += d ? 1 : 0;
    return n;
}

std::size_t Series::FilledCount() const {
    std::size_t n = 0;
    for (unsigned char f : filled)
        n += f ? 1 : 0;
    return n;
}

bool SeriesReader::Read(const DAX::FileAccess& file, const CDataId& item, Series& series,
                        std::string& error) {
    Series s;
    s.id = item;
    const ItemSchema* schema = file.GetItemSchema(item);
    if (!schema) {
        error = "no item " + SurveyLayout::Describe(item) + " in survey data file '" +
                file.GetFileName().str() + "'";
        return false;
    }
    s.name = file.GetItemName(item).str();
    s.position = schema->HasPosition();
    for (const ItemSchema::Element& e : schema->GetElements())
        s.elements.push_back(e.name.str());
    if (s.position) {
        s.x = schema->GetX();
        s.y = schema->GetY();
    }
    s.value = schema->GetValueElement() != ItemSchema::NO_ELEMENT ? schema->GetValueElement() : 0;
    s.width = schema->GetElementCount();
    // Where each element's value (the first entry of an array) lies in a block's values; none
    // for an element without entries.
    std::vector<std::size_t> slots(s.width);
    bool sameRows = schema->GetSlotCount() == s.width;
    for (unsigned short e = 0; e < s.width; ++e) {
        slots[e] =
            schema->GetSlotWidth(e) > 0 ? schema->GetSlotOffset(e) : static_cast<std::size_t>(-1);
        sameRows = sameRows && slots[e] == e;
    }
    // The blocks in one read, the values straight into the columns where a block's values are
    // its elements' in order.
    const double all = std::numeric_limits<double>::infinity();
    std::vector<std::uint16_t> statuses;
    std::vector<double> rows;
    const bool read =
        file.ReadBlocks(item, -all, all, s.times, statuses, sameRows ? s.values : rows);
    if (read && !sameRows) {
        const std::size_t stride = schema->GetSlotCount();
        s.values.resize(s.times.size() * s.width);
        for (std::size_t i = 0; i < s.times.size(); ++i)
            for (unsigned short e = 0; e < s.width; ++e)
                s.values[i * s.width + e] = slots[e] < stride ? rows[i * stride + slots[e]] : 0.0;
    }
    s.deleted.resize(statuses.size());
    s.filled.resize(statuses.size());
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        s.deleted[i] = (statuses[i] & CDataBlock::STATUS_DELETED) ? 1 : 0;
        s.filled[i] = (statuses[i] & SurveyLayout::STATUS_FILLED) ? 1 : 0;
    }
    if (!read) {
        // The file access names the file, the item and the damage.
        error = file.GetLastError().str();
        if (error.empty())
            error = "cannot read item '" + s.name + "' of survey data file '" +
                    file.GetFileName().str() + "'";
        return false;
    }
    series = std::move(s);
    return true;
}

bool SeriesReader::Check(const DAX::FileAccess& file, const CDataId& item, std::string& error) {
    if (!file.GetItemSchema(item)) {
        error = "no item " + SurveyLayout::Describe(item) + " in survey data file '" +
                file.GetFileName().str() + "'";
        return false;
    }
    // The file access reads the item's blocks on the first visit.
    if (file.ForEachBlock(item, [](const CDataBlock&) { return false; }))
        return true;
    error = file.GetLastError().str();
    if (error.empty())
        error = "cannot read item '" + file.GetItemName(item).str() + "' of survey data file '" +
                file.GetFileName().str() + "'";
    return false;
}

bool SeriesReader::ReadRecorded(const DAX::FileAccess& file, const CDataId& item, Series& series,
                                std::string& error) {
    CDataId device;
    std::string name = file.GetItemName(item).str();
    if (!file.GetLinkedDevice(item, device) || !file.HasItem(device)) {
        error = "'" + name + "' has no recorded values";
        return false;
    }
    Series edited, raw;
    if (!Read(file, item, edited, error) || !Read(file, device, raw, error))
        return false;
    // The copies a gap fill added to the recorded item were never recorded.
    if (raw.FilledCount() > 0) {
        Series recorded = raw;
        recorded.times.clear();
        recorded.values.clear();
        recorded.deleted.clear();
        recorded.filled.clear();
        for (std::size_t i = 0; i < raw.Size(); ++i) {
            if (raw.filled[i])
                continue;
            recorded.times.push_back(raw.times[i]);
            recorded.values.insert(recorded.values.end(), raw.values.begin() + i * raw.width,
                                   raw.values.begin() + (i + 1) * raw.width);
            recorded.deleted.push_back(raw.deleted[i]);
            recorded.filled.push_back(0);
        }
        raw = std::move(recorded);
    }
    series = edited;
    series.times = raw.times;
    series.values.assign(raw.Size() * edited.width, 0.0);
    series.deleted.assign(raw.Size(), 0);
    series.filled.assign(raw.Size(), 0);
    auto find = [&raw](const char* element) {
        for (std::size_t e = 0; e < raw.elements.size(); ++e)
            if (raw.elements[e] == element)
                return static_cast<int>(e);
        return -1;
    };
    std::optional<MapProjection> projection = SurveyLayout::Projection(file);
    int lat = find("latitude"), lon = find("longitude"), x = find("x"), y = find("y");
    if (edited.position && lat >= 0 && lon >= 0 && !projection) {
        error = "'" + name +
                "' was recorded as latitude and longitude but the file records no "
                "projection";
        return false;
    }
    for (std::size_t i = 0; i < raw.Size(); ++i) {
        double* row = &series.values[i * edited.width];
        if (edited.position && lat >= 0 && lon >= 0) {
            projection->Forward(raw.At(i, static_cast<unsigned short>(lat)),
                                raw.At(i, static_cast<unsigned short>(lon)), row[edited.x],
                                row[edited.y]);
        } else if (edited.position && x >= 0 && y >= 0) {
            row[edited.x] = raw.At(i, static_cast<unsigned short>(x));
            row[edited.y] = raw.At(i, static_cast<unsigned short>(y));
        } else {
            for (std::size_t e = 0; e < edited.width && e < raw.width; ++e)
                row[e] = raw.At(i, static_cast<unsigned short>(e));
        }
    }
    return true;
}

} // namespace tavproc
