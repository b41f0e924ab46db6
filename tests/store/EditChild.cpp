#include "store/EditChild.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tavtest::store {

EditChild::EditChild(const std::string& file, const std::string& edit, double t0, double t1,
                     long stop, std::size_t chunk, std::size_t held) {
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    char name[] = "/tmp/tavproc-edit-child-XXXXXX";
    int errors = ::mkstemp(name);
    if (errors >= 0)
        m_errors = name;
    auto number = [](double v) {
        std::ostringstream text;
        text.precision(17);
        text << v;
        return text.str();
    };
    const std::string from = number(t0), to = number(t1), stopText = std::to_string(stop);
    const std::string chunkText = std::to_string(chunk), heldText = std::to_string(held);
    const bool tuned = chunk != 0 || held != 0;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        if (errors >= 0)
            ::dup2(errors, STDERR_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        if (tuned)
            ::execl(STORE_EDIT_CHILD, STORE_EDIT_CHILD, file.c_str(), edit.c_str(), from.c_str(),
                    to.c_str(), stopText.c_str(), chunkText.c_str(), heldText.c_str(),
                    static_cast<char*>(nullptr));
        else
            ::execl(STORE_EDIT_CHILD, STORE_EDIT_CHILD, file.c_str(), edit.c_str(), from.c_str(),
                    to.c_str(), stopText.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (errors >= 0)
        ::close(errors);
    ::close(fds[1]);
    m_out = fds[0];
}

EditChild::~EditChild() {
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        Wait();
    }
    if (m_out >= 0)
        ::close(m_out);
    if (!m_errors.empty())
        std::remove(m_errors.c_str());
}

bool EditChild::WaitFor(const std::string& line) {
    std::string current;
    char c = 0;
    while (::read(m_out, &c, 1) == 1) {
        if (c != '\n') {
            current += c;
            continue;
        }
        if (current == line)
            return true;
        current.clear();
    }
    return false;
}

bool EditChild::WaitStopped() {
    int status = 0;
    return ::waitpid(m_pid, &status, WUNTRACED) == m_pid && WIFSTOPPED(status);
}

void EditChild::Continue() {
    ::kill(m_pid, SIGCONT);
}

void EditChild::Kill() {
    ::kill(m_pid, SIGKILL);
}

int EditChild::Wait() {
    int status = 0;
    if (::waitpid(m_pid, &status, 0) != m_pid)
        return -1;
    m_reaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string EditChild::Errors() const {
    std::ifstream in(m_errors);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace tavtest::store
