#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace tavproc {

class EditRunner;
class SurveyStore;
struct Series;

// Runs every call it is given on one thread of its own, one after the other, whatever thread
// gives it: the library and the host are only ever called from that thread.
class SerialExecutor {
public:
    SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;
    ~SerialExecutor();
    // Runs `work` on the executor's thread and waits for it.
    void Run(const std::function<void()>& work);

private:
    void Loop();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

// The editor in the browser: an HTTP server on the loopback address that serves the page (built
// into the program) and an API over one survey data file open for editing. Every request must
// carry the session's token (query `token` or header X-Tavproc-Token) and a Host header naming
// the loopback address and the port, or it is refused 403; bodies over MAX_BODY are refused 413,
// bodies that are not JSON 400. Edits, undos and redos go through EditRunner, each committed as
// it is done; their errors are the command line's messages.
class EditServer {
public:
    static constexpr std::size_t MAX_BODY = 256 * 1024;

    // `store` holds the file open for editing, and must outlive the server.
    explicit EditServer(SurveyStore& store);
    EditServer(const EditServer&) = delete;
    EditServer& operator=(const EditServer&) = delete;
    ~EditServer();

    // Binds 127.0.0.1:`port` (0: a free port) and answers on threads of its own. False with a
    // reason when the port cannot be bound.
    bool Start(int port, std::string& error);
    void Stop();
    int Port() const { return m_port; }
    const std::string& Token() const { return m_token; }
    std::string Url() const;

    // A token of 128 random bits from /dev/urandom, as hex. Empty when it cannot be read.
    static std::string MakeToken();

private:
    struct Answer {
        int status = 200;
        std::string body; // JSON
    };
    using Route = std::function<Answer(const httplib::Request&)>;
    void Serve(const std::string& pattern, bool post, Route route);
    bool Admit(const httplib::Request& request, httplib::Response& response) const;

    Answer Info();
    Answer Panel(const httplib::Request& request);
    Answer Plan(const httplib::Request& request);
    Answer Picks(const std::string& body);
    Answer Edit(const std::string& body);
    Answer Step(bool undo);
    Answer History();

    // The item's blocks as they are now, read once after each change; with `recorded`, its
    // values as recorded (SeriesReader::ReadRecorded).
    const Series* Read(const std::string& item, std::string& error, bool recorded = false);
    // A measure of the track (TrackMeasures) per block of it, computed once after each change.
    const std::vector<double>* Measure(int measure, std::string& error, bool recorded = false);
    double IntervalOf(const std::string& key, const Series& series);
    void Forget();

    SurveyStore& m_store;
    std::unique_ptr<EditRunner> m_runner;
    std::unique_ptr<httplib::Server> m_http;
    SerialExecutor m_executor;
    std::thread m_listener;
    std::string m_token;
    int m_port = 0;
    std::map<std::string, std::unique_ptr<Series>> m_cache;
    std::map<std::string, std::vector<double>> m_measures;
    std::map<std::string, double> m_intervals;
    // What was done and undone in this session, newest last, as the history holds it.
    std::vector<std::string> m_done, m_undone;
};

} // namespace tavproc
