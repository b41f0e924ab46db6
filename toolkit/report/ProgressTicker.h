#pragma once

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace tavproc {

// A progress line for work that reports no progress of its own (an edit runs inside the library
// to its end): a thread of its own draws the time taken so far and a moving marker on a
// terminal's standard error while the caller's thread works. Nothing is drawn during the first
// half second, nor ever when disabled. Stop (or the destructor) ends the thread and clears the
// line.
class ProgressTicker {
public:
    // `enabled` false starts no thread and draws nothing.
    ProgressTicker(std::ostream& out, std::string label, bool enabled);
    ProgressTicker(const ProgressTicker&) = delete;
    ProgressTicker& operator=(const ProgressTicker&) = delete;
    ~ProgressTicker();

    void Stop();

    // How many times the line was drawn (for tests).
    int Draws() const { return m_draws; }

private:
    void Tick();

    std::ostream& m_out;
    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    int m_draws = 0;
    std::thread m_thread;
};

} // namespace tavproc
