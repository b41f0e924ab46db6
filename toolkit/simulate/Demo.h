#pragma once

#include <ostream>
#include <string>

namespace tavproc {

// `tavproc demo`: the road of a user's edit on a simulated survey. It simulates a vessel's
// GNSS log and a tide record (SurveySimulator), imports both into one survey data file, then
// deletes the spikes by area and by point, interpolates a run of bad fixes, smooths the track,
// fills the dropouts, undoes and redoes, and writes the survey file, a CSV and before/after
// plots, saying what it did and where the files are.
class Demo {
public:
    Demo(std::ostream& out, std::ostream& err, bool progress)
        : m_out(out), m_err(err), m_progress(progress) {}

    // Replace the files of an earlier demo in the folder; without it a folder that holds any of
    // them is refused before anything is written.
    void SetForce(bool force) { m_force = force; }

    // False with a reason when the simulation or a file cannot be written. Steps that this
    // build cannot carry out are reported and passed over.
    bool Run(const std::string& folder, std::string& error);

private:
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_progress;
    bool m_force = false;
};

} // namespace tavproc
