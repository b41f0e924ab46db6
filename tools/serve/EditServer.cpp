#include "tools/serve/EditServer.h"

#include "toolkit/common/SurveyLayout.h"
#include "toolkit/edit/EditPlanParser.h"
#include "toolkit/edit/EditRunner.h"
#include "toolkit/edit/PickRuns.h"
#include "toolkit/report/InfoReport.h"
#include "toolkit/report/QcRules.h"
#include "toolkit/report/TrackMeasures.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"
#include "tools/serve/PanelData.h"
#include "tools/serve/WebFiles.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <limits>

namespace tavproc {

using nlohmann::json;

SerialExecutor::SerialExecutor() : m_thread([this] { Loop(); }) {}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialExecutor::Run(const std::function<void()>& work) {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.emplace_back([&task] { task(); });
    }
    m_wake.notify_one();
    done.get(); // an exception of the work is thrown again here
}

void SerialExecutor::Loop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
    }
}

namespace {

json Error(const std::string& message) {
    return json{{"error", message}};
}

// A number of the query, or `fallback` when it is not there; false when it is not a number.
bool QueryNumber(const httplib::Request& request, const char* name, double fallback,
                 double& value) {
    if (!request.has_param(name)) {
        value = fallback;
        return true;
    }
    const std::string text = request.get_param_value(name);
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(value);
}

// Compares two strings in a time that does not depend on where they differ.
bool SameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

json Points(const std::vector<PanelData::Point>& points) {
    json out = json::array();
    for (const PanelData::Point& p : points) {
        if (p.gap)
            out.push_back(nullptr);
        out.push_back(json::array({p.t, p.a, p.b}));
    }
    return out;
}

} // namespace

EditServer::EditServer(SurveyStore& store) : m_store(store), m_token(MakeToken()) {
    m_executor.Run([this] {
        m_runner = std::make_unique<EditRunner>(*m_store.Access(), m_store.Path(), "tavproc serve");
    });
}

EditServer::~EditServer() {
    Stop();
    m_executor.Run([this] {
        m_runner.reset();
        m_cache.clear();
    });
}

std::string EditServer::MakeToken() {
    std::ifstream random("/dev/urandom", std::ios::binary);
    unsigned char bytes[16];
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes))
        return std::string();
    std::string token;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        token += hex;
    }
    return token;
}

std::string EditServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/?token=" + m_token;
}

bool EditServer::Admit(const httplib::Request& request, httplib::Response& response) const {
    const std::string host = request.get_header_value("Host");
    const std::string port = ":" + std::to_string(m_port);
    std::string token = request.get_header_value("X-Tavproc-Token");
    if (token.empty() && request.has_param("token"))
        token = request.get_param_value("token");
    std::string why;
    if (host != "127.0.0.1" + port && host != "localhost" + port)
        why = "this server answers only to 127.0.0.1" + port + " or localhost" + port;
    else if (m_token.empty() || !SameSecret(token, m_token))
        why = "no valid token (open the address tavproc serve printed)";
    if (why.empty())
        return true;
    response.status = 403;
    response.set_content(Error(why).dump(), "application/json");
    return false;
}

void EditServer::Serve(const std::string& pattern, bool post, Route route) {
    auto handler = [route](const httplib::Request& request, httplib::Response& response) {
        Answer answer;
        try {
            answer = route(request);
        } catch (const json::exception& e) {
            // Malformed JSON or a field of the wrong type.
            std::string what = e.what();
            const std::size_t close = what.find("] ");
            answer = {400, Error("malformed JSON: " +
                                 (close == std::string::npos ? what : what.substr(close + 2)))
                               .dump()};
        } catch (const std::exception& e) {
            answer = {500, Error(e.what()).dump()};
        }
        response.status = answer.status;
        response.set_header("Cache-Control", "no-store");
        response.set_content(answer.body, "application/json");
    };
    if (post)
        m_http->Post(pattern, handler);
    else
        m_http->Get(pattern, handler);
}

bool EditServer::Start(int port, std::string& error) {
    if (m_token.empty()) {
        error = "cannot read /dev/urandom for the session's token";
        return false;
    }
    m_http = std::make_unique<httplib::Server>();
    m_http->set_payload_max_length(MAX_BODY);
    m_http->set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            return Admit(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                            : httplib::Server::HandlerResponse::Handled;
        });
    m_http->Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_header("Content-Security-Policy",
                            "default-src 'self'; script-src 'unsafe-inline'; style-src "
                            "'unsafe-inline'; connect-src 'self'; img-src 'self' data:");
        response.set_content(WebFiles::Page(), "text/html; charset=utf-8");
    });
    auto serial = [this](std::function<Answer()> work) {
        Answer answer;
        m_executor.Run([&] { answer = work(); });
        return answer;
    };
    Serve("/api/info", false,
          [=](const httplib::Request&) { return serial([this] { return Info(); }); });
    Serve("/api/history", false,
          [=](const httplib::Request&) { return serial([this] { return History(); }); });
    Serve("/api/panel", false,
          [=](const httplib::Request& r) { return serial([this, &r] { return Panel(r); }); });
    Serve("/api/plan", false,
          [=](const httplib::Request& r) { return serial([this, &r] { return Plan(r); }); });
    Serve("/api/picks", true,
          [=](const httplib::Request& r) { return serial([this, &r] { return Picks(r.body); }); });
    Serve("/api/edit", true,
          [=](const httplib::Request& r) { return serial([this, &r] { return Edit(r.body); }); });
    Serve("/api/undo", true,
          [=](const httplib::Request&) { return serial([this] { return Step(true); }); });
    Serve("/api/redo", true,
          [=](const httplib::Request&) { return serial([this] { return Step(false); }); });
    m_port = port == 0 ? m_http->bind_to_any_port("127.0.0.1")
                       : (m_http->bind_to_port("127.0.0.1", port) ? port : -1);
    if (m_port <= 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) +
                " (the port is taken or not allowed)";
        m_port = 0;
        return false;
    }
    m_listener = std::thread([this] { m_http->listen_after_bind(); });
    return true;
}

void EditServer::Stop() {
    if (!m_http)
        return;
    m_http->stop();
    if (m_listener.joinable())
        m_listener.join();
}

void EditServer::Forget() {
    m_cache.clear();
    m_measures.clear();
    m_intervals.clear();
}

const Series* EditServer::Read(const std::string& item, std::string& error, bool recorded) {
    const std::string key = (recorded ? "recorded:" : "") + item;
    auto found = m_cache.find(key);
    if (found != m_cache.end())
        return found->second.get();
    const DAX::FileAccess& file = *m_store.Access();
    CDataId id = item.empty() ? SurveyLayout::PositionItem(file)
                              : SurveyLayout::FindItem(file, item, m_store.Path(), error);
    if (!id.IsValid()) {
        if (item.empty())
            error = SurveyLayout::NoItem(file, "position", m_store.Path());
        return nullptr;
    }
    auto series = std::make_unique<Series>();
    if (recorded ? !SeriesReader::ReadRecorded(file, id, *series, error)
                 : !SeriesReader::Read(file, id, *series, error))
        return nullptr;
    return (m_cache[key] = std::move(series)).get();
}

const std::vector<double>* EditServer::Measure(int measure, std::string& error, bool recorded) {
    const std::string prefix = recorded ? "recorded:" : "";
    auto found = m_measures.find(prefix + TrackMeasures::Name(measure));
    if (found != m_measures.end())
        return &found->second;
    const Series* track = Read("", error, recorded);
    if (!track)
        return nullptr;
    // Every measure at once: one panel of them is seldom asked for alone.
    TrackMeasures measures = TrackMeasures::Compute(*track);
    for (int m = 0; m < TrackMeasures::Count; ++m)
        m_measures[prefix + TrackMeasures::Name(m)] = std::move(measures.values[m]);
    return &m_measures[prefix + TrackMeasures::Name(measure)];
}

double EditServer::IntervalOf(const std::string& key, const Series& series) {
    auto found = m_intervals.find(key);
    if (found != m_intervals.end())
        return found->second;
    return m_intervals[key] = InfoReport::Analyse(series).interval;
}

EditServer::Answer EditServer::Info() {
    const DAX::FileAccess& file = *m_store.Access();
    json items = json::array();
    const CDataId position = SurveyLayout::PositionItem(file);
    for (const CDataId& id : SurveyLayout::EditedItems(file)) {
        std::string error;
        const bool isPosition = id == position;
        const std::string key = isPosition ? std::string() : SurveyLayout::Reference(id);
        const Series* s = Read(key, error);
        if (!s)
            return {500, Error(error).dump()};
        if (!isPosition && s->position)
            continue; // a second position item: the page shows the first
        json item{{"item", key},
                  {"name", file.GetItemName(id).str()},
                  {"position", isPosition},
                  {"blocks", s->Size()},
                  {"deleted", s->DeletedCount()}};
        if (s->Size() > 0) {
            item["first"] = s->times.front();
            item["last"] = s->times.back();
            item["interval"] = IntervalOf(key, *s);
        }
        items.push_back(item);
    }
    json answer{{"path", m_store.Path()}, {"items", items}};
    answer["history"] = json::parse(History().body);
    return {200, answer.dump()};
}

EditServer::Answer EditServer::History() {
    return {200,
            json{{"done", m_done},
                 {"undone", json(std::vector<std::string>(m_undone.rbegin(), m_undone.rend()))},
                 {"canUndo", m_runner->CanUndo()},
                 {"canRedo", m_runner->CanRedo()}}
                .dump()};
}

EditServer::Answer EditServer::Panel(const httplib::Request& request) {
    const std::string panel = request.get_param_value("panel");
    std::string error;
    const Series* series = nullptr;
    std::vector<double> values;
    const int measure = TrackMeasures::Find(panel);
    std::string key;
    const bool recorded = request.get_param_value("recorded") == "1";
    if (panel == "x" || panel == "y") {
        series = Read("", error, recorded);
    } else if (measure >= 0) {
        // The measure on the track's own blocks (NaN where it has none), so that the deleted
        // ones stay marks.
        series = Read("", error, recorded);
        const std::vector<double>* measured = series ? Measure(measure, error, recorded) : nullptr;
        if (!measured)
            return {422, Error(error).dump()};
        values = *measured;
    } else if (panel.rfind("item:", 0) == 0) {
        key = panel.substr(5);
        series = Read(key, error, recorded);
        if (series && series->position) {
            error = "'" + series->name + "' is a position: its panels are x and y";
            series = nullptr;
        }
    } else {
        error = "no panel '" + panel + "' (x, y, smg, cmg, interval or item:NAME)";
        return {400, Error(error).dump()};
    }
    if (!series)
        return {422, Error(error).dump()};
    if (measure < 0) {
        values.resize(series->Size());
        for (std::size_t i = 0; i < series->Size(); ++i)
            values[i] = panel == "x"   ? series->X(i)
                        : panel == "y" ? series->Y(i)
                                       : series->Value(i);
    }
    const double first = series->Size() ? series->times.front() : 0.0;
    const double last = series->Size() ? series->times.back() : 0.0;
    double from = 0.0, to = 0.0, columns = 0.0;
    if (!QueryNumber(request, "from", first, from) || !QueryNumber(request, "to", last, to) ||
        !QueryNumber(request, "columns", 1000, columns) || columns < 1 || columns > 10000)
        return {400, Error("from, to and columns (1 to 10000) are numbers").dump()};
    const Series& track = *series;
    PanelData data = PanelData::ForTime(
        track, values,
        IntervalOf(measure >= 0 || panel == "x" || panel == "y" ? std::string() : key, track), from,
        to, static_cast<std::size_t>(columns));
    json answer{{"panel", panel},
                {"name", track.name},
                {"from", from},
                {"to", to},
                {"full", data.full},
                {"kept", Points(data.kept)},
                {"deleted", Points(data.deleted)}};
    return {200, answer.dump()};
}

EditServer::Answer EditServer::Plan(const httplib::Request& request) {
    std::string error;
    // The track as recorded (recorded=1), for the overlay under the edited one.
    const bool recorded = request.get_param_value("recorded") == "1";
    const Series* track = Read("", error, recorded);
    if (!track)
        return {422, Error(error).dump()};
    const double first = track->Size() ? track->times.front() : 0.0;
    const double last = track->Size() ? track->times.back() : 0.0;
    double from = 0, to = 0, columns = 0, xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!QueryNumber(request, "from", first, from) || !QueryNumber(request, "to", last, to) ||
        !QueryNumber(request, "columns", 800, columns) || columns < 1 || columns > 10000 ||
        !QueryNumber(request, "xmin", nan, xmin) || !QueryNumber(request, "ymin", nan, ymin) ||
        !QueryNumber(request, "xmax", nan, xmax) || !QueryNumber(request, "ymax", nan, ymax))
        return {400, Error("from, to, columns (1 to 10000) and the box are numbers").dump()};
    if (std::isnan(xmin) || std::isnan(ymin) || std::isnan(xmax) || std::isnan(ymax)) {
        // No box: the box of the kept blocks of the window.
        xmin = ymin = std::numeric_limits<double>::max();
        xmax = ymax = -xmin;
        for (std::size_t i = 0; i < track->Size(); ++i) {
            if (track->deleted[i] || track->times[i] < from || track->times[i] > to)
                continue;
            xmin = std::min(xmin, track->X(i));
            xmax = std::max(xmax, track->X(i));
            ymin = std::min(ymin, track->Y(i));
            ymax = std::max(ymax, track->Y(i));
        }
        if (xmin > xmax)
            xmin = ymin = xmax = ymax = 0.0;
    }
    PanelData data = PanelData::ForPlan(*track, IntervalOf("", *track), from, to, xmin, ymin, xmax,
                                        ymax, static_cast<std::size_t>(columns));
    json answer{{"name", track->name},
                {"from", from},
                {"to", to},
                {"box", {xmin, ymin, xmax, ymax}},
                {"full", data.full},
                {"cell", data.cell},
                {"kept", Points(data.kept)},
                {"deleted", Points(data.deleted)}};
    return {200, answer.dump()};
}

namespace {

// The plan of a request body: {"item": "", "selections": ["area X1 Y1 X2 Y2", ...],
// "rules": ["spikes"], "edit": "interpolate cubic"}; the words are the shell's. False with the
// parser's message.
bool PlanOf(const json& body, bool withEdit, EditPlan& plan, std::string& error) {
    if (!body.is_object()) {
        error = "the request is a JSON object";
        return false;
    }
    plan.item = body.value("item", std::string());
    for (const json& words : body.at("selections")) {
        SelectionPlan selection;
        if (!EditPlanParser::ParseSelection(EditPlanParser::SplitWords(words.get<std::string>()),
                                            selection, error))
            return false;
        plan.selections.push_back(selection);
    }
    // Rules of the QC ("spikes", "where hdop > 5"): the suspects they pick, within the
    // selections where there are any.
    for (const json& words : body.value("rules", json::array())) {
        QcRule rule;
        if (!QcRules::Parse(EditPlanParser::SplitWords(words.get<std::string>()), rule, error))
            return false;
        plan.rules.push_back(rule);
    }
    if (plan.selections.empty() && plan.rules.empty()) {
        error = "nothing selected (select first, or give a rule)";
        return false;
    }
    if (withEdit &&
        !EditPlanParser::ParseProcessor(
            EditPlanParser::SplitWords(body.at("edit").get<std::string>()), plan.processor, error))
        return false;
    return true;
}

json ReportOf(const EditReport& report) {
    json answer{{"what", report.what},
                {"changed", report.changed},
                {"kept", report.kept},
                {"notes", report.notes},
                {"window", nullptr}};
    if (report.windowKnown)
        answer["window"] = json::array({report.windowStart, report.windowEnd});
    return answer;
}

} // namespace

EditServer::Answer EditServer::Picks(const std::string& body) {
    EditPlan plan;
    std::string error;
    ResolvedPlan resolved;
    std::vector<PickRuns::Block> picked;
    if (!PlanOf(json::parse(body), false, plan, error) ||
        !m_runner->Resolve(plan, resolved, error) ||
        !PickRuns::Collect(*m_store.Access(), plan, resolved, picked, error))
        return {422, Error(error).dump()};
    // The picked blocks as runs of blocks next to each other in the item, for the highlight.
    std::vector<PickRuns::Run> runs =
        PickRuns::Cut(*m_store.Access(), resolved.item, picked, PickRuns::Join::Nothing);
    json out = json::array();
    for (const PickRuns::Run& run : runs)
        out.push_back(json::array({run.first, run.last, run.picked}));
    return {200, json{{"blocks", picked.size()}, {"runs", out}}.dump()};
}

EditServer::Answer EditServer::Edit(const std::string& body) {
    EditPlan plan;
    std::string error;
    if (!PlanOf(json::parse(body), true, plan, error))
        return {422, Error(error).dump()};
    EditReport report;
    if (!m_runner->Apply(plan, report, error))
        return {422, Error(error).dump()};
    Forget();
    if (report.kept) {
        m_done.push_back(report.what);
        m_undone.clear();
    }
    json answer = ReportOf(report);
    answer["history"] = json::parse(History().body);
    return {200, answer.dump()};
}

EditServer::Answer EditServer::Step(bool undo) {
    EditReport report;
    std::string error;
    if (!(undo ? m_runner->Undo(report, error) : m_runner->Redo(report, error)))
        return {422, Error(error).dump()};
    Forget();
    // The history lists this session's edits; an undo may also reach the edits of an earlier
    // session, which the file's log keeps.
    std::vector<std::string>& from = undo ? m_done : m_undone;
    std::vector<std::string>& to = undo ? m_undone : m_done;
    if (!from.empty())
        from.pop_back();
    to.push_back(report.what);
    json answer = ReportOf(report);
    answer["history"] = json::parse(History().body);
    return {200, answer.dump()};
}

} // namespace tavproc
