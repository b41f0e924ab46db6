#pragma once

#include "host/CDataId.h"
#include "host/FileAccess.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tavproc {

// Every block of one item read into columns, deleted ones included, in time order: the shape
// the info report, the export and the plots work on.
struct Series {
    CDataId id;
    std::string name;
    bool position = false; // X and Y elements, else a value element
    std::vector<std::string> elements;
    unsigned short x = 0, y = 1, value = 0; // element indices
    std::size_t width = 0;                  // elements per block
    std::vector<double> times;
    std::vector<double> values; // `width` per block
    std::vector<unsigned char> deleted;
    std::vector<unsigned char> filled; // 1 for a block a gap fill added

    std::size_t Size() const { return times.size(); }
    double At(std::size_t block, unsigned short element) const {
        return values[block * width + element];
    }
    double X(std::size_t block) const { return At(block, x); }
    double Y(std::size_t block) const { return At(block, y); }
    double Value(std::size_t block) const { return At(block, value); }
    std::size_t DeletedCount() const;
    std::size_t FilledCount() const;
};

// Reading never hides a failure: an item whose blocks the file cannot give (a damaged file)
// fails the read with a message naming the file, the item and the damage, instead of reading as
// an item without blocks.
class SeriesReader {
public:
    // The item's blocks. False, with `error` saying why, for an unknown item or one that cannot
    // be read.
    static bool Read(const DAX::FileAccess& file, const CDataId& item, Series& series,
                     std::string& error);
    // Whether the item's blocks can be read, as Read would read them, without taking a copy.
    static bool Check(const DAX::FileAccess& file, const CDataId& item, std::string& error);
    // The values as recorded of an edited item (its linked device item), in the edited item's
    // shape: for a position recorded as latitude and longitude, projected with the file's
    // projection. Nothing in it is marked deleted; the copies gap fills added to the recorded
    // item (SurveyLayout::STATUS_FILLED) are left out, as they were never recorded. False when
    // there is no such record or it cannot be read.
    static bool ReadRecorded(const DAX::FileAccess& file, const CDataId& item, Series& series,
                             std::string& error);
};

} // namespace tavproc
