#pragma once

#include <string>
#include <vector>

namespace tavproc {

// Makes the logs of a realistic survey: a vessel running parallel survey lines at 1 Hz, its
// GNSS receiver's NMEA output (GGA, RMC, VTG with checksums, a ZDA a minute) with receiver
// noise, position spikes, a run of bad fixes, two dropouts (one with no-fix epochs, one with
// no output), a few damaged lines, a sounder's depth (DPT), and the tide gauge record of the
// same hours. The same seed gives the same logs.
class SurveySimulator {
public:
    struct Options {
        double duration = 7200.0;   // seconds of logging
        double lineLength = 1500.0; // metres
        double lineSpacing = 50.0;  // metres
        double speed = 2.5;         // metres per second along a line
        double noise = 0.4;         // receiver noise, metres (one sigma)
        int spikes = 36;            // single bad fixes
        unsigned seed = 20240611;
        double latitude = 54.45; // start of the first line
        double longitude = 10.25;
        int year = 2024, month = 6, day = 11, hour = 8; // start, UTC
    };

    // What the simulation put in, so that the demo can find it again.
    struct Truth {
        double start = 0.0;                        // time of the first epoch
        std::vector<double> spikes;                // times of single spikes
        std::vector<double> ghosts;                // times of fixes thrown to a multipath ghost
        double ghostX = 0.0, ghostY = 0.0;         // centre of the ghost, UTM metres
        double badRunStart = 0.0, badRunEnd = 0.0; // a run of offset fixes
        std::vector<std::pair<double, double>> dropouts; // last fix before, first fix after
        std::size_t checksumErrors = 0, garbled = 0, noFix = 0;
    };

    explicit SurveySimulator(const Options& options) : m_options(options) {}
    SurveySimulator() : SurveySimulator(Options()) {}

    // The receiver's log (NMEA 0183 text).
    std::string MakeNmea(Truth& truth) const;
    // The tide gauge record of the hours around the survey: "YYYY-MM-DD hh:mm:ss level" every
    // six minutes.
    std::string MakeTide() const;

private:
    Options m_options;
};

} // namespace tavproc
