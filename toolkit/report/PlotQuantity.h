#pragma once

#include "host/CDataId.h"
#include "host/FileAccess.h"

#include <string>

namespace tavproc {

// What a plot knows of the quantity on its value axis: its unit where the import knows it, and
// how its axis runs.
struct Quantity {
    std::string name;
    // "m", "m/s", "°"; empty where the import did not know (a CSV column, a tide record whose
    // file does not say metres or feet).
    std::string unit;
    bool angle = false;    // degrees round a circle (course, heading): the line breaks at 0/360
    bool downward = false; // a depth: the axis grows downwards

    // "speed (m/s)", "water level".
    std::string AxisLabel() const;
};

class PlotQuantity {
public:
    // The quantity of an item of a survey data file: an angle as the edits take it
    // (SurveyLayout::IsAngle: the file's item properties, else the name), a depth by its name,
    // the unit from what its import defines (degrees for an item the properties mark an angle). The
    // NMEA import gives speed in m/s (converted from knots or km/h), course in degrees, altitude
    // and depth in metres; the position is in metres in every file. Other imports record no units,
    // and none is made up for them.
    static Quantity Of(const DAX::FileAccess& file, const CDataId& item);
    // Angle and depth by name alone, without a unit: a name with the word "course", "heading",
    // "cog" or "hdg" is an angle (SurveyLayout::IsAngleName), one with the word "depth" a depth
    // (words split at anything but letters and digits, any case; " as recorded" is dropped).
    static Quantity FromName(const std::string& name);
};

} // namespace tavproc
