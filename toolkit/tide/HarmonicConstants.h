#pragma once

#include "toolkit/tide/TideAstronomy.h"

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace tavproc {

// The harmonic constants of one tide station as NOAA publishes them: a table with the header
// "No Name Ampl Epoch Speed" (the words "Amplitude" and "Phase" are taken for Ampl and Epoch),
// one constituent a line: its number, its name, the amplitude, the phase lag (epoch) in degrees
// and the speed in degrees per hour. Lines before the header are free text; blank lines and
// lines starting with '#' are skipped anywhere.
//
// The phases are those of one time meridian. A line before the table may say which:
//   Time meridian: GMT          (or UTC, Greenwich, 0)
//   Time meridian: 75W          (degrees west or east; "75 W", "-75" for west)
// ("Time zone:" is read the same way). The file's meridian, or the one given to Read, is
// turned into Greenwich phases: G = kappa' + a S / 15, with a the speed in degrees per hour
// and S the meridian in degrees west (Schureman, Manual of Harmonic Analysis and Prediction of
// Tides, 1958, equation for the modified epoch).
struct HarmonicConstants {
    struct Entry {
        const TideAstronomy::Constituent* constituent = nullptr;
        double amplitude = 0.0; // in the units of the file (NOAA: metres or feet)
        double phase = 0.0;     // Greenwich phase lag G, degrees
        double speed = 0.0;     // degrees per hour, as in the file
        std::size_t line = 0;
    };
    std::string source;
    std::vector<Entry> entries;
    double meridianWest = 0.0; // the meridian of the file's phases, degrees west of Greenwich
    std::string meridianFrom;  // "the file" or "--meridian"

    // Reads the file at `path`. `meridian` (a text as after "Time meridian:") is used when the
    // file says none, and must agree with one it says. False with `error` naming the file and,
    // for a bad line, its number and what is wrong.
    static bool Read(const std::string& path, const std::string& meridian, HarmonicConstants& out,
                     std::string& error);
    static bool Parse(std::istream& in, const std::string& source, const std::string& meridian,
                      HarmonicConstants& out, std::string& error);
    // A meridian text to degrees west; false when it is not one.
    static bool ParseMeridian(const std::string& text, double& west);
};

} // namespace tavproc
