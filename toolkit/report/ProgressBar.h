#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace tavproc {

// A progress bar on a terminal's standard error for work that takes longer than a moment:
// nothing is drawn during the first half second, nor ever when the stream is not a terminal.
// Finish (or the destructor) clears the bar.
class ProgressBar {
public:
    // `enabled` false draws nothing (standard error is not a terminal, or quiet mode).
    ProgressBar(std::ostream& out, std::string label, bool enabled);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar();

    // The part done, 0..1.
    void Update(double fraction);
    void Finish();

    // True when standard error is a terminal.
    static bool StandardErrorIsTerminal();

private:
    std::ostream& m_out;
    std::string m_label;
    bool m_enabled;
    bool m_drawn = false;
    int m_lastPercent = -1;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace tavproc
