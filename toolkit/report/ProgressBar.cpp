#include "toolkit/report/ProgressBar.h"

#include <algorithm>
#include <unistd.h>

namespace tavproc {

namespace {
constexpr auto DELAY = std::chrono::milliseconds(500);
constexpr int WIDTH = 30;
} // namespace

ProgressBar::ProgressBar(std::ostream& out, std::string label, bool enabled)
    : m_out(out), m_label(std::move(label)), m_enabled(enabled),
      m_start(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    Finish();
}

bool ProgressBar::StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void ProgressBar::Update(double fraction) {
    if (!m_enabled)
        return;
    if (!m_drawn && std::chrono::steady_clock::now() - m_start < DELAY)
        return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    int percent = static_cast<int>(fraction * 100.0);
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    int filled = static_cast<int>(fraction * WIDTH);
    m_out << "\r" << m_label << " [" << std::string(filled, '#') << std::string(WIDTH - filled, ' ')
          << "] " << percent << "%" << std::flush;
    m_drawn = true;
}

void ProgressBar::Finish() {
    if (!m_drawn)
        return;
    m_out << "\r" << std::string(m_label.size() + WIDTH + 8, ' ') << "\r" << std::flush;
    m_drawn = false;
}

} // namespace tavproc
