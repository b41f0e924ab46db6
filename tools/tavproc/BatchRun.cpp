#include "tools/tavproc/BatchRun.h"

#include "toolkit/common/PrintableText.h"
#include "toolkit/report/ProgressBar.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <sstream>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavproc {

namespace {

// The most a child reports: more than any message, and within a pipe's buffer, so that a child
// never waits for its parent to read.
constexpr std::size_t REPORT_LIMIT = 16 * 1024;

// A result through the pipe: "OK EDITS CHANGED\n", then the output and the error, each ended
// by a NUL.
std::string Encode(const PlanJobResult& r) {
    std::string error = r.error.substr(0, REPORT_LIMIT / 2);
    std::string output = r.output.substr(0, REPORT_LIMIT / 4);
    return std::to_string(r.ok ? 1 : 0) + " " + std::to_string(r.edits) + " " +
           std::to_string(r.changed) + "\n" + output + '\0' + error + '\0';
}

bool Decode(const std::string& text, PlanJobResult& r) {
    std::istringstream in(text);
    int ok = 0;
    if (!(in >> ok >> r.edits >> r.changed) || in.get() != '\n')
        return false;
    if (!std::getline(in, r.output, '\0') || !std::getline(in, r.error, '\0'))
        return false;
    r.ok = ok == 1;
    return true;
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string Pad(const std::string& text, std::size_t width, bool right = false) {
    if (text.size() >= width)
        return text;
    std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

} // namespace

BatchRun::BatchRun(std::ostream& out, std::ostream& err, bool progress)
    : m_out(out), m_err(err), m_progress(progress) {}

unsigned BatchRun::Cores() {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

std::string BatchRun::Table(const std::vector<PlanJobResult>& results) {
    std::size_t width = 4;
    for (const PlanJobResult& r : results)
        width = std::max(width, PrintableText::Escape(r.file).size());
    std::ostringstream out;
    out << Pad("file", width) << "  result  " << Pad("edits", 5, true) << "  "
        << Pad("changed", 9, true) << "  output or error\n";
    std::size_t failed = 0;
    for (const PlanJobResult& r : results) {
        failed += r.ok ? 0 : 1;
        out << Pad(PrintableText::Escape(r.file), width) << "  " << (r.ok ? "ok    " : "failed")
            << "  " << Pad(r.ok ? std::to_string(r.edits) : "-", 5, true) << "  "
            << Pad(r.ok ? std::to_string(r.changed) : "-", 9, true) << "  "
            << PrintableText::Escape(r.ok ? r.output : r.error) << "\n";
    }
    out << results.size() << (results.size() == 1 ? " file: " : " files: ")
        << results.size() - failed << " ok, " << failed << " failed\n";
    return out.str();
}

int BatchRun::Run(const std::string& plan, const std::string& planName,
                  const std::vector<std::string>& files, const PlanJobOptions& options,
                  unsigned jobs) {
    std::vector<PlanJobResult> results(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        results[i].file = files[i];
        results[i].output = PlanJob::OutputFor(files[i], options);
    }
    struct Child {
        std::size_t index;
        int pipe;
    };
    std::map<pid_t, Child> running;
    std::size_t next = 0, finished = 0;
    if (jobs == 0)
        jobs = 1;
    // What the children inherit of these buffers would be written twice.
    m_out.flush();
    m_err.flush();
    ProgressBar bar(m_err, "batch of " + std::to_string(files.size()) + " files", m_progress);
    while (finished < files.size()) {
        while (running.size() < jobs && next < files.size()) {
            int fds[2];
            if (::pipe(fds) != 0) {
                results[next].error =
                    std::string("cannot start its process: ") + std::strerror(errno);
                ++next;
                ++finished;
                continue;
            }
            pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[0]);
                PlanJobResult r = PlanJob::Run(plan, planName, files[next], options);
                WriteAll(fds[1], Encode(r));
                ::close(fds[1]);
                ::_exit(0);
            }
            ::close(fds[1]);
            if (pid < 0) {
                ::close(fds[0]);
                results[next].error =
                    std::string("cannot start its process: ") + std::strerror(errno);
                ++finished;
            } else {
                running[pid] = Child{next, fds[0]};
            }
            ++next;
        }
        if (running.empty())
            continue;
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        auto it = running.find(pid);
        if (it == running.end())
            continue;
        PlanJobResult& r = results[it->second.index];
        const std::string report = ReadAll(it->second.pipe);
        ::close(it->second.pipe);
        PlanJobResult decoded;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && Decode(report, decoded)) {
            decoded.file = r.file;
            r = decoded;
        } else if (WIFSIGNALED(status)) {
            r.error = "its process ended by signal " + std::to_string(WTERMSIG(status)) +
                      "; the file keeps its state before the plan";
        } else {
            r.error = "its process ended without a report (status " +
                      std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
        }
        running.erase(it);
        ++finished;
        bar.Update(static_cast<double>(finished) / static_cast<double>(files.size()));
    }
    bar.Finish();
    m_out << Table(results);
    for (const PlanJobResult& r : results)
        if (!r.ok)
            return 1;
    return 0;
}

} // namespace tavproc
