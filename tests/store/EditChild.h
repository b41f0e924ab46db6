#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace tavtest::store {

// A running store_edit_child (tests/store/child): another program editing a survey data file,
// with its standard output read through a pipe. It runs `edit` (delete or smooth) on the
// blocks of Device(1) from t0 to t1; `stop` >= 0 makes it stop itself (SIGSTOP) after that many
// updates, -1 runs it to the end, -2 ends it after the updates without a commit. `chunk` and
// `held`, where not 0, set its store's blocks per chunk and the values it holds before writing
// its held chunks ahead of the commit. Killed when the object goes, unless it has ended.
class EditChild {
public:
    EditChild(const std::string& file, const std::string& edit, double t0, double t1, long stop,
              std::size_t chunk = 0, std::size_t held = 0);
    EditChild(const EditChild&) = delete;
    EditChild& operator=(const EditChild&) = delete;
    ~EditChild();

    bool Started() const { return m_pid > 0; }

    // Reads lines until `line` comes; false at the end of the output.
    bool WaitFor(const std::string& line);
    // True once the child has stopped itself.
    bool WaitStopped();
    // Lets a stopped child go on.
    void Continue();
    void Kill();
    // The exit status once the child has ended: its exit code, or 128 + the signal.
    int Wait();
    // What the child wrote on standard error (its reason for failing), once it has ended.
    std::string Errors() const;

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_reaped = false;
    std::string m_errors; // the file its standard error goes to
};

} // namespace tavtest::store
