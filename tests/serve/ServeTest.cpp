// The editor in the browser at the HTTP level: a server on a free loopback port over a survey
// data file on disk, asked with httplib's client as the page asks.
#include "tools/ToolTestSupport.h"

#include "toolkit/import/ImportWriter.h"
#include "toolkit/survey/SurveyStore.h"
#include "tools/serve/EditServer.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

using nlohmann::json;
using tooltest::ReadFile;
using tooltest::Result;
using tooltest::RunTool;
using tooltest::WriteFile;

namespace {

const double T0 = 1000000000.0;

// Ten fixes a second apart along X, a spike in Y at the sixth, a depth at each.
std::string Track() {
    return tooltest::StraightTrack(T0, 10, true);
}

// The program run as another process would run it: its status and what it wrote.
Result RunProgram(const std::string& args) {
    // Under a time limit: a server that started by mistake would never end by itself.
    std::string command = "timeout 60 " + std::string(TAVPROC_EXE) + " " + args + " 2>&1";
    Result result{0, "", ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {-1, "", "cannot run " + command};
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A server over a file on disk, with a client that sends the token and the Host header.
class Serve : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(m_folder / "track.csv", Track());
        Result r = RunTool({"import", m_folder / "track.csv", "-o", m_file});
        ASSERT_EQ(r.status, 0) << r.err;
        Open();
    }
    void TearDown() override { Close(); }

    void Open() {
        std::string error;
        ASSERT_TRUE(m_store.Open(m_file, error)) << error;
        m_server = std::make_unique<tavproc::EditServer>(m_store);
        ASSERT_TRUE(m_server->Start(0, error)) << error;
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->Port());
    }
    void Close() {
        m_client.reset();
        m_server.reset();
        m_store.Close();
    }

    httplib::Headers Token() const { return {{"X-Tavproc-Token", m_server->Token()}}; }
    httplib::Result Get(const std::string& path) { return m_client->Get(path, Token()); }
    httplib::Result Post(const std::string& path, const json& body) {
        return m_client->Post(path, Token(), body.dump(), "application/json");
    }
    // The answer of a request that must succeed, as JSON.
    json Ok(const httplib::Result& r) {
        EXPECT_TRUE(r);
        if (!r)
            return json();
        EXPECT_EQ(r->status, 200) << r->body;
        return json::parse(r->body);
    }

    tooltest::TempFolder m_folder;
    const std::string m_file = m_folder / "day.survey";
    tavproc::SurveyStore m_store;
    std::unique_ptr<tavproc::EditServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
};

} // namespace

TEST_F(Serve, RefusesRequestsWithoutTheTokenOrFromAnotherHost) {
    const std::string port = std::to_string(m_server->Port());
    std::string wrong = m_server->Token();
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    struct Case {
        const char* what;
        httplib::Headers headers;
        std::string query;
        int status;
    };
    const Case cases[] = {
        {"no token", {}, "", 403},
        {"a wrong token", {{"X-Tavproc-Token", wrong}}, "", 403},
        {"a wrong token in the query", {}, "?token=" + wrong, 403},
        {"a token cut short", {{"X-Tavproc-Token", m_server->Token().substr(1)}}, "", 403},
        {"a foreign Host",
         {{"X-Tavproc-Token", m_server->Token()}, {"Host", "evil.example"}},
         "",
         403},
        {"a foreign Host with the port",
         {{"X-Tavproc-Token", m_server->Token()}, {"Host", "evil.example:" + port}},
         "",
         403},
        {"the loopback on another port",
         {{"X-Tavproc-Token", m_server->Token()}, {"Host", "127.0.0.1:1"}},
         "",
         403},
        {"the token in the header", {{"X-Tavproc-Token", m_server->Token()}}, "", 200},
        {"the token in the query", {}, "?token=" + m_server->Token(), 200},
        {"localhost",
         {{"X-Tavproc-Token", m_server->Token()}, {"Host", "localhost:" + port}},
         "",
         200},
    };
    for (const Case& c : cases) {
        for (const char* path : {"/", "/api/info"}) {
            auto r = m_client->Get(std::string(path) + c.query, c.headers);
            ASSERT_TRUE(r) << c.what;
            EXPECT_EQ(r->status, c.status) << c.what << " " << path << ": " << r->body;
        }
    }
    // An edit without the token is refused before it runs.
    const std::string before = ReadFile(m_file);
    auto r = m_client->Post("/api/edit", {},
                            json{{"selections", {"range +0 +9"}}, {"edit", "delete"}}.dump(),
                            "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_TRUE(ReadFile(m_file) == before);
    // The page is the one built in, and its address carries the token.
    auto page = m_client->Get("/?token=" + m_server->Token());
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<canvas id=\"plan\">"), std::string::npos);
    EXPECT_EQ(page->body.find("/*SCRIPT*/"), std::string::npos);
    EXPECT_EQ(m_server->Url(), "http://127.0.0.1:" + port + "/?token=" + m_server->Token());
    EXPECT_EQ(m_server->Token().size(), 32u);
}

TEST_F(Serve, RefusesOversizedAndMalformedBodies) {
    const std::string before = ReadFile(m_file);
    auto big =
        m_client->Post("/api/edit", Token(), std::string(tavproc::EditServer::MAX_BODY + 1, ' '),
                       "application/json");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    struct Case {
        std::string body;
        std::string message;
    };
    const Case cases[] = {
        {"{bad", "malformed JSON: parse error at line 1, column 2"},
        {"", "malformed JSON: parse error at line 1, column 1"},
        {"{\"selections\": [\"range +0 +9\"], \"edit\": \"delete\"", "malformed JSON: parse error"},
        {"{\"selections\": [1], \"edit\": \"delete\"}", "malformed JSON: type must be string"},
        {"{\"edit\": \"delete\"}", "malformed JSON: key 'selections' not found"},
    };
    for (const Case& c : cases) {
        auto r = m_client->Post("/api/edit", Token(), c.body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << c.body;
        EXPECT_NE(json::parse(r->body).value("error", "").find(c.message), std::string::npos)
            << c.body << ": " << r->body;
    }
    EXPECT_TRUE(ReadFile(m_file) == before);
}

// The refusals of the command line, word for word, and the file byte for byte as it was.
TEST_F(Serve, EditsThatFailLeaveTheFileAndSayWhyAsTheCommandLineDoes) {
    const std::string before = ReadFile(m_file);
    struct Case {
        std::string item;
        std::vector<std::string> selections;
        std::string edit;
        std::string message;
    };
    const Case cases[] = {
        {"", {"range +0 +9"}, "explode", "unknown edit 'explode'"},
        {"", {"range +5 +1"}, "delete", "ends before"},
        {"", {"time yesterday"}, "delete", "'yesterday' is not a time"},
        {"", {"time +100"}, "delete", "'time +100' selects nothing in 'position'"},
        {"", {"range +0 +1", "time +100"}, "delete", "'time +100' selects nothing in 'position'"},
        {"nothing", {"time +1"}, "delete", "no item 'nothing'"},
        {"depth", {"area 0 0 1 1"}, "delete", "needs a position"},
        {"", {}, "delete", "nothing selected"},
        {"", {"range +1 +8"}, "fill-gaps soon", "'soon' is not a duration"},
    };
    for (const Case& c : cases) {
        auto r =
            Post("/api/edit", {{"item", c.item}, {"selections", c.selections}, {"edit", c.edit}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 422) << c.message;
        const std::string error = json::parse(r->body).value("error", "");
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(ReadFile(m_file) == before) << c.message;
    }
    // The same words on the command line give the same message.
    Result line = RunTool({"edit", m_file, "--time", "+100", "delete"});
    EXPECT_NE(line.err.find("'time +100' selects nothing in 'position'"), std::string::npos);
    // Nothing to undo or redo.
    for (const char* step : {"/api/undo", "/api/redo"}) {
        auto r = Post(step, json::object());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 422) << r->body;
    }
    EXPECT_TRUE(ReadFile(m_file) == before);
}

TEST_F(Serve, ASecondEditorIsRefusedAndReadersStillRead) {
    for (const char* args : {" edit FILE --time +1 delete", " shell FILE", " serve FILE"}) {
        std::string command = args;
        command.replace(command.find("FILE"), 4, m_file);
        Result r = RunProgram(command + " </dev/null");
        EXPECT_EQ(r.status, 1) << command << ": " << r.out;
        EXPECT_NE(r.out.find("open for editing"), std::string::npos) << r.out;
    }
    Result info = RunProgram(" info " + m_file);
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("blocks: 10, deleted: 0"), std::string::npos) << info.out;
}

// Each edit is committed as it is done: another program reads it at once. The answer carries
// the window of the change notification: the changed blocks and the kept block on either side.
TEST_F(Serve, EditsUndoAndRedoAreCommittedAndAnswerWithTheNotificationWindow) {
    struct Step {
        const char* path;
        json body;
        std::size_t deleted; // position blocks deleted after the step, as the file holds them
    };
    const json edit = {
        {"item", ""}, {"selections", {"point +2", "points +3 +4"}}, {"edit", "delete"}};
    const Step steps[] = {
        {"/api/edit", edit, 3},
        {"/api/undo", json::object(), 0},
        {"/api/redo", json::object(), 3},
    };
    for (const Step& s : steps) {
        json answer = Ok(Post(s.path, s.body));
        ASSERT_TRUE(answer["window"].is_array()) << answer.dump();
        EXPECT_DOUBLE_EQ(answer["window"][0].get<double>(), T0 + 1) << s.path;
        EXPECT_DOUBLE_EQ(answer["window"][1].get<double>(), T0 + 5) << s.path;
        EXPECT_NE(answer["changed"].get<std::string>().find("changed 3 blocks of 'position'"),
                  std::string::npos)
            << answer.dump();
        Result info = RunProgram(" info " + m_file);
        EXPECT_NE(info.out.find("blocks: 10, deleted: " + std::to_string(s.deleted)),
                  std::string::npos)
            << s.path << ": " << info.out;
    }
    json history = Ok(Get("/api/history"));
    EXPECT_EQ(history["done"], json({"delete on position at point +2 + points +3 +4"}))
        << history.dump();
    EXPECT_TRUE(history["canUndo"].get<bool>());
    EXPECT_FALSE(history["canRedo"].get<bool>());

    // The panels show it: the deleted blocks as marks, the line broken nowhere but kept round
    // them (a gap of 4 s is over 1.5 intervals of 1 s).
    json x = Ok(Get("/api/panel?panel=x"));
    EXPECT_TRUE(x["full"].get<bool>());
    std::vector<double> kept, deleted;
    bool gapBefore6 = false;
    for (std::size_t i = 0; i < x["kept"].size(); ++i) {
        if (x["kept"][i].is_null()) {
            gapBefore6 = x["kept"][i + 1][0].get<double>() == T0 + 5;
            continue;
        }
        kept.push_back(x["kept"][i][0].get<double>() - T0);
        EXPECT_DOUBLE_EQ(x["kept"][i][1].get<double>(), 1000 + kept.back());
    }
    for (const json& p : x["deleted"])
        deleted.push_back(p[0].get<double>() - T0);
    EXPECT_EQ(kept, (std::vector<double>{0, 1, 5, 6, 7, 8, 9}));
    EXPECT_EQ(deleted, (std::vector<double>{2, 3, 4}));
    EXPECT_TRUE(gapBefore6);

    // Picks are the library's selections: what an area picks, as runs of blocks.
    json picks = Ok(Post("/api/picks", {{"selections", {"area 1004.5 2040 1005.5 2060"}}}));
    EXPECT_EQ(picks["blocks"], 1);
    EXPECT_EQ(picks["runs"], json::array({json::array({T0 + 5, T0 + 5, 1})}));
    auto none = Post("/api/picks", {{"selections", {"area 0 0 1 1"}}});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 422);
    EXPECT_NE(none->body.find("selects nothing in 'position'"), std::string::npos) << none->body;
}

// The suspects of a QC rule are picked as the command line's rule picks them, and an edit on
// them changes those blocks only.
TEST_F(Serve, RulesPickTheSuspectsAndEditThem) {
    json picks = Ok(Post("/api/picks", {{"selections", json::array()}, {"rules", {"spikes"}}}));
    EXPECT_EQ(picks["runs"], json::array({json::array({T0 + 5, T0 + 5, 1})})) << picks.dump();
    // Within a selection: only the suspects it holds.
    auto none = Post("/api/picks", {{"selections", {"points +0 +3"}}, {"rules", {"spikes"}}});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 422);
    EXPECT_NE(none->body.find("selects nothing in 'position' within the selections"),
              std::string::npos)
        << none->body;
    auto bad = Post("/api/picks", {{"selections", json::array()}, {"rules", {"spooks"}}});
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 422);
    json answer = Ok(Post(
        "/api/edit", {{"selections", json::array()}, {"rules", {"spikes"}}, {"edit", "delete"}}));
    EXPECT_NE(answer["changed"].get<std::string>().find("changed 1 block of 'position'"),
              std::string::npos)
        << answer.dump();
    json x = Ok(Get("/api/panel?panel=y"));
    ASSERT_EQ(x["deleted"].size(), 1u) << x.dump();
    EXPECT_EQ(x["deleted"][0], json::array({T0 + 5, 2050.0, 0.0}));
}

// The values as recorded stay under the edited ones: an interpolation over the spike moves the
// edited value onto the line between its neighbours (2000, 2000), the recorded one stays 2050.
TEST_F(Serve, PanelsOfTheValuesAsRecordedStayAsRecorded) {
    Ok(Post("/api/edit", {{"selections", {"points +5 +5"}}, {"edit", "interpolate linear"}}));
    json now = Ok(
        Get("/api/panel?panel=y&from=" + std::to_string(T0 + 5) + "&to=" + std::to_string(T0 + 5)));
    json recorded = Ok(Get("/api/panel?panel=y&recorded=1&from=" + std::to_string(T0 + 5) +
                           "&to=" + std::to_string(T0 + 5)));
    auto at5 = [](const json& answer) {
        for (const json& p : answer["kept"])
            if (!p.is_null() && p[0].get<double>() == T0 + 5)
                return p[1].get<double>();
        return -1.0;
    };
    EXPECT_DOUBLE_EQ(at5(now), 2000.0) << now.dump();
    EXPECT_DOUBLE_EQ(at5(recorded), 2050.0) << recorded.dump();
}

// The plan of the track as recorded (the overlay under the edited track): after a move of the
// whole track by 10 m east the edited plan has moved, the recorded one not.
TEST_F(Serve, ThePlanAsRecordedStaysAsRecorded) {
    json before = Ok(Get("/api/plan"));
    Ok(Post("/api/edit", {{"selections", {"range +0 +9"}}, {"edit", "move 10 0"}}));
    json now = Ok(Get("/api/plan"));
    json recorded = Ok(Get("/api/plan?recorded=1"));
    auto xs = [](const json& answer) {
        std::vector<double> x;
        for (const json& p : answer["kept"])
            if (!p.is_null())
                x.push_back(p[1].get<double>());
        return x;
    };
    const std::vector<double> x0 = xs(before), x1 = xs(now), xr = xs(recorded);
    ASSERT_FALSE(x0.empty());
    // The track runs along x = 1000 + i for its ten fixes.
    ASSERT_EQ(x0.size(), 10u);
    for (std::size_t i = 0; i < x0.size(); ++i)
        EXPECT_NEAR(x0[i], 1000.0 + static_cast<double>(i), 1e-6) << i;
    ASSERT_EQ(x1.size(), x0.size());
    ASSERT_EQ(xr.size(), x0.size());
    for (std::size_t i = 0; i < x0.size(); ++i) {
        EXPECT_NEAR(x1[i], x0[i] + 10.0, 1e-6) << i;
        EXPECT_NEAR(xr[i], x0[i], 1e-3) << i; // as recorded, projected back (millimetres)
    }
}

// A panel of a large file gets what its pixels can show: per column the lowest and highest
// value, every block once zoomed in far enough.
TEST(ServeLarge, PanelsOfALargeFileAreDecimatedPerPixelColumn) {
    const std::size_t n = 300000;
    tavproc::ImportData data;
    tavproc::ImportSeries track;
    track.name = "position";
    track.position = true;
    track.elements = {"x", "y"};
    auto xAt = [](std::size_t i) { return 1000.0 * std::sin(static_cast<double>(i) / 5000.0); };
    // A ramp with a zigzag of 5 m between fixes (a track too dense for lines when seen whole)
    // and a spike every 997 fixes.
    auto yAt = [](std::size_t i) {
        return i % 997 == 0 ? 60.0 : 0.01 * static_cast<double>(i) + (i % 2 ? 5.0 : 0.0);
    };
    for (std::size_t i = 0; i < n; ++i) {
        track.times.push_back(T0 + static_cast<double>(i));
        track.values.push_back(xAt(i));
        track.values.push_back(yAt(i));
        track.deleted.push_back(0);
        track.filled.push_back(0);
    }
    data.series.push_back(track);
    tooltest::TempFolder folder;
    const std::string path = folder / "large.survey";
    {
        tavproc::SurveyStore store;
        std::string error;
        ASSERT_TRUE(store.Create(path, false, error)) << error;
        ASSERT_TRUE(tavproc::ImportWriter::Write(data, *store.Access(), error)) << error;
        ASSERT_TRUE(store.Commit(error)) << error;
    }
    tavproc::SurveyStore store;
    std::string error;
    ASSERT_TRUE(store.Open(path, error)) << error;
    tavproc::EditServer server(store);
    ASSERT_TRUE(server.Start(0, error)) << error;
    httplib::Client client("127.0.0.1", server.Port());
    const httplib::Headers token{{"X-Tavproc-Token", server.Token()}};

    struct Case {
        std::string query;
        std::size_t most; // points in all: two a column and the block on either side (time
                          // panels), eight a column (plan)
        bool full;
        double from, to;
    };
    const Case cases[] = {
        {"/api/panel?panel=y&columns=800", 1602, false, T0, T0 + n - 1},
        {"/api/panel?panel=x&columns=1000", 2002, false, T0, T0 + n - 1},
        {"/api/plan?columns=800", 6400, false, T0, T0 + n - 1},
        {"/api/plan?columns=800&from=" + std::to_string(T0 + 1000) +
             "&to=" + std::to_string(T0 + 1999),
         6400, true, T0 + 1000, T0 + 1999},
        {"/api/panel?panel=y&columns=800&from=" + std::to_string(T0 + 1000) +
             "&to=" + std::to_string(T0 + 1999),
         1002, true, T0 + 1000, T0 + 1999},
    };
    for (const Case& c : cases) {
        auto r = client.Get(c.query, token);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        json answer = json::parse(r->body);
        const json& kept = answer["kept"];
        EXPECT_LE(kept.size(), c.most) << c.query;
        EXPECT_GT(kept.size(), c.most / 20) << c.query;
        EXPECT_EQ(answer["full"].get<bool>(), c.full) << c.query;
        // Every point is a block as the file holds it, and the spikes of the window are there.
        const bool plan = c.query.find("plan") != std::string::npos;
        const bool yPanel = c.query.find("panel=y") != std::string::npos;
        double highest = -1e300;
        std::size_t shown = 0;
        const double cell = answer.value("cell", 0.0);
        if (plan && cell > 0.0) {
            // Too dense for lines at 800 pixels: the cells the track covers, each standing for
            // its first block there, and every block of the track in one of them.
            const double xmin = answer["box"][0].get<double>();
            const double ymin = answer["box"][1].get<double>();
            std::set<std::pair<long long, long long>> cells;
            for (const json& p : kept) {
                const auto i = static_cast<std::size_t>(p[0].get<double>() - T0);
                EXPECT_LE(std::abs(p[1].get<double>() - xAt(i)), cell / 2 + 1e-6);
                EXPECT_LE(std::abs(p[2].get<double>() - yAt(i)), cell / 2 + 1e-6);
                cells.insert({static_cast<long long>(std::floor((xAt(i) - xmin) / cell)),
                              static_cast<long long>(std::floor((yAt(i) - ymin) / cell))});
            }
            EXPECT_EQ(cells.size(), kept.size());
            std::size_t outside = 0;
            for (std::size_t i = 0; i < n; ++i)
                outside += cells.count({static_cast<long long>(std::floor((xAt(i) - xmin) / cell)),
                                        static_cast<long long>(std::floor((yAt(i) - ymin) / cell))})
                               ? 0
                               : 1;
            EXPECT_EQ(outside, 0u);
            continue;
        }
        EXPECT_FALSE(plan && !c.full) << "the dense plan is drawn as cells";
        for (const json& p : kept) {
            if (p.is_null())
                continue;
            const double t = p[0].get<double>();
            const auto i = static_cast<std::size_t>(t - T0);
            if (t < c.from || t > c.to)
                continue; // the block on either side that takes the line to the edge
            ++shown;
            const double v = p[1].get<double>();
            EXPECT_DOUBLE_EQ(v, plan || !yPanel ? xAt(i) : yAt(i)) << c.query << " at " << i;
            if (plan) {
                EXPECT_DOUBLE_EQ(p[2].get<double>(), yAt(i));
            }
            highest = std::max(highest, v);
        }
        if (c.full) {
            EXPECT_EQ(shown, 1000u);
        }
        if (yPanel) {
            // The highest y of the window: a spike of 60 or the end of the ramp.
            double truth = -1e300;
            for (auto i = static_cast<std::size_t>(c.from - T0);
                 i <= static_cast<std::size_t>(c.to - T0); ++i)
                truth = std::max(truth, yAt(i));
            EXPECT_DOUBLE_EQ(highest, truth) << c.query;
        }
    }
}

// Whatever threads give it work, the executor runs it on one thread of its own, one at a time.
TEST(SerialExecutor, RunsEveryCallOnOneThreadOneAtATime) {
    tavproc::SerialExecutor executor;
    std::mutex mutex;
    std::set<std::thread::id> ran;
    int inside = 0, most = 0, calls = 0;
    std::vector<std::thread> callers;
    for (int c = 0; c < 8; ++c)
        callers.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                executor.Run([&] {
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        ran.insert(std::this_thread::get_id());
                        most = std::max(most, ++inside);
                    }
                    std::this_thread::yield();
                    std::lock_guard<std::mutex> lock(mutex);
                    --inside;
                    ++calls;
                });
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(calls, 400);
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_EQ(most, 1);
    EXPECT_EQ(ran.count(std::this_thread::get_id()), 0u);
    // An exception of the work reaches the caller.
    EXPECT_THROW(executor.Run([] { throw std::runtime_error("no"); }), std::runtime_error);
}

// Requests from many clients at once while edits run: every answer whole, the history as the
// edits left it.
TEST_F(Serve, ManyClientsAtOnceWhileEditsRun) {
    std::vector<std::thread> readers;
    std::atomic<int> good{0}, bad{0};
    for (int c = 0; c < 6; ++c)
        readers.emplace_back([&] {
            httplib::Client client("127.0.0.1", m_server->Port());
            for (int i = 0; i < 20; ++i) {
                auto r = client.Get(i % 2 ? "/api/panel?panel=x" : "/api/plan", Token());
                (r && r->status == 200 && json::parse(r->body)["kept"].size() >= 7 ? good : bad)++;
            }
        });
    const json edit = {{"selections", {"points +2 +4"}}, {"edit", "delete"}};
    for (int i = 0; i < 5; ++i) {
        Ok(Post("/api/edit", edit));
        Ok(Post("/api/undo", json::object()));
    }
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(good, 120);
    EXPECT_EQ(bad, 0);
    json history = Ok(Get("/api/history"));
    EXPECT_TRUE(history["done"].empty()) << history.dump();
    EXPECT_EQ(history["undone"].size(), 1u) << history.dump();
}
