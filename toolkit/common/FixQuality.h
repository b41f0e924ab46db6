#pragma once

#include <string>
#include <string_view>

namespace tavproc {

// The receiver's own account of a fix, kept as elements of the recorded position item after
// its latitude and longitude (or x and y): every field is a double, NaN where the log did not
// say it. The names are the element names in the survey data file, the export's column names
// and the names the rules compare.
class FixQuality {
public:
    enum Field {
        Quality,    // GGA fix quality 0..8 (1 for a fix of RMC, GLL or GNS alone)
        Satellites, // satellites in use (GGA, else GNS)
        Hdop,       // horizontal dilution (GGA, else GNS, else GSA)
        DiffAge,    // age of the differential corrections in seconds (GGA, else GNS)
        Pdop,       // GSA
        Vdop,       // GSA
        FixMode,    // GSA: 1 no fix, 2 two-dimensional, 3 three-dimensional
        Mode,       // RMC, else GNS mode indicator, numbered as GGA's quality (see ModeCode)
        Rms,        // GST: RMS of the pseudorange residuals
        SigmaLat,   // GST: standard deviation of latitude, metres
        SigmaLon,   // GST: standard deviation of longitude, metres
        SigmaAlt,   // GST: standard deviation of altitude, metres
        Count
    };

    static const char* Name(int field);
    // The field of an element or column name; -1 for none.
    static int Find(std::string_view name);
    // A mode indicator letter as a number in GGA's numbering: N 0, A 1, D 2, P 3, R 4, F 5,
    // E 6, M 7, S 8; -1 for another letter.
    static int ModeCode(char letter);
};

} // namespace tavproc
