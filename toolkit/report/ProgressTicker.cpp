#include "toolkit/report/ProgressTicker.h"

#include <chrono>
#include <cstdio>

namespace tavproc {

namespace {
constexpr auto DELAY = std::chrono::milliseconds(500);
constexpr auto PERIOD = std::chrono::milliseconds(100);
constexpr int WIDTH = 30;
constexpr int MARKER = 4;
} // namespace

ProgressTicker::ProgressTicker(std::ostream& out, std::string label, bool enabled)
    : m_out(out), m_label(std::move(label)) {
    if (enabled)
        m_thread = std::thread([this] { Tick(); });
}

ProgressTicker::~ProgressTicker() {
    Stop();
}

void ProgressTicker::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ProgressTicker::Tick() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_wake.wait_for(lock, DELAY, [this] { return m_stop; }))
        return;
    int step = 0;
    do {
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The marker runs to and fro across the bar.
        int span = WIDTH - MARKER;
        int at = step % (2 * span);
        if (at > span)
            at = 2 * span - at;
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.1f s", seconds);
        m_out << "\r" << m_label << " [" << std::string(at, ' ') << std::string(MARKER, '=')
              << std::string(span - at, ' ') << "] " << elapsed << std::flush;
        ++m_draws;
        ++step;
    } while (!m_wake.wait_for(lock, PERIOD, [this] { return m_stop; }));
    m_out << "\r" << std::string(m_label.size() + WIDTH + 16, ' ') << "\r" << std::flush;
}

} // namespace tavproc
