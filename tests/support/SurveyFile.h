#pragma once

#include "host/CDataId.h"
#include "host/FileAccess.h"
#include "host/ItemSchema.h"
#include "host/Point.h"

#include <string>
#include <vector>

namespace tavtest {

// One row of a position item: time, X, Y and whether the block is deleted.
struct PositionRow {
    double t;
    double x;
    double y;
    bool deleted = false;
};

// One row of a value item: time, value and whether the block is deleted.
struct ValueRow {
    double t;
    double v;
    bool deleted = false;
};

// A survey data file held in memory for one test, made under a fresh name and closed when the
// object goes. Items are made in a line: AddPositions(1, {{0, 1, 2}, {1, 2, 3, true}}).
class SurveyFile {
public:
    SurveyFile();
    explicit SurveyFile(const std::string& name);
    SurveyFile(const SurveyFile&) = delete;
    SurveyFile& operator=(const SurveyFile&) = delete;
    ~SurveyFile();

    DAX::FileAccess& Access() { return *m_access; }
    const std::string& Name() const { return m_name; }

    // A device item with elements X (0) and Y (1), or of the given kind.
    CDataId AddPositions(int number, const std::vector<PositionRow>& rows,
                         CDataId::Kind kind = CDataId::Kind::Device);
    // A device item with one value element (0).
    CDataId AddValues(int number, const std::vector<ValueRow>& rows);
    // Appends blocks to an item that exists; the rows give the first one or two values.
    void AddBlock(const CDataId& item, double t, double a, double b = 0.0, bool deleted = false);

    // Reading back, by exact time; a missing block fails the current test.
    Point PositionAt(const CDataId& item, double t) const;
    double ValueAt(const CDataId& item, double t, unsigned short element = 0) const;
    unsigned short StatusAt(const CDataId& item, double t) const;
    bool HasBlockAt(const CDataId& item, double t) const;
    std::vector<double> Times(const CDataId& item) const;

    static std::string UniqueName();

private:
    std::string m_name;
    DAX::FileAccess* m_access = nullptr;
};

} // namespace tavtest
