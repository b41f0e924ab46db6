#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace tavproc {

// The command line of tavproc: CLI11 parses it, and each command hands its work to the tool's
// classes. Streams are given so that tests can run commands in process. Exit status: 0 done,
// 1 the command failed (one line on `err` says what and why), 2 bad arguments.
class ToolApp {
public:
    ToolApp(std::istream& in, std::ostream& out, std::ostream& err);

    int Run(int argc, const char* const* argv);
    // The same with the arguments after the program name.
    int Run(const std::vector<std::string>& args);

    // Draw progress bars on `err` (off unless standard error is a terminal).
    void SetProgress(bool enabled) { m_progress = enabled; }
    // Treat `in` as a terminal: prompt in the shell.
    void SetInteractive(bool interactive) { m_interactive = interactive; }

private:
    std::istream& m_in;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_progress = false;
    bool m_interactive = false;
};

} // namespace tavproc
