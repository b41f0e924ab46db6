// One plan on one file as one transaction (PlanJob, what `tavproc batch` runs per file): all of
// the plan's edits, undos and redos are in the file, or none of them and every byte as it was.
#include "ToolTestSupport.h"

#include "host/FileManager.h"
#include "toolkit/edit/EditPlanParser.h"
#include "toolkit/edit/EditRunner.h"
#include "toolkit/edit/PlanJob.h"
#include "toolkit/survey/SurveyStore.h"

#include <filesystem>
#include <functional>

using tooltest::ReadFile;
using tooltest::Result;
using tooltest::RunTool;
using tooltest::WriteFile;

namespace {

const double T0 = 1000000000.0;

// Ten fixes a second apart along X, a depth at each.
std::string Track() {
    return tooltest::StraightTrack(T0, 10, false);
}

// Deletes the first five fixes; moves every depth by -0.5, takes that back and makes it again.
const char* const PLAN = "select range +0 +4\n"
                         "apply delete\n"
                         "item depth\n"
                         "select range +0 +9\n"
                         "apply move -0.5\n"
                         "undo\n"
                         "redo\n";

class PlanJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(m_folder / "track.csv", Track());
        Result r = RunTool({"import", m_folder / "track.csv", "-o", m_file});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    tooltest::TempFolder m_folder;
    const std::string m_file = m_folder / "day.survey";
};

// The plan's result, checked against its arithmetic: the first five positions deleted, every
// depth 0.5 less.
void ExpectPlanDone(const std::string& path) {
    tavproc::SurveyStore store;
    std::string error;
    ASSERT_TRUE(store.OpenForReading(path, error)) << error;
    const DAX::FileAccess& file = *store.Access();
    tavproc::Series position = tooltest::ReadSeries(file, tooltest::FindItem(file, "position"));
    tavproc::Series depth = tooltest::ReadSeries(file, tooltest::FindItem(file, "depth"));
    ASSERT_EQ(position.Size(), 10u);
    ASSERT_EQ(depth.Size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(position.deleted[i] != 0, i < 5) << i;
        EXPECT_NEAR(depth.Value(i), 10.0 + 0.1 * static_cast<double>(i) - 0.5, 1e-9) << i;
        EXPECT_EQ(depth.deleted[i], 0) << i;
    }
}

} // namespace

TEST_F(PlanJobTest, ASurveyFileTakesTheWholePlan) {
    tavproc::PlanJobResult r = tavproc::PlanJob::Run(PLAN, "plan", m_file, {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, m_file);
    EXPECT_EQ(r.edits, 2u);
    EXPECT_EQ(r.changed, 5u + 10u);
    ExpectPlanDone(m_file);
}

TEST_F(PlanJobTest, AnInputFileIsImportedAndEditedIntoASurveyFile) {
    tavproc::PlanJobOptions options;
    options.outputDir = m_folder / "out";
    std::filesystem::create_directory(options.outputDir);
    tavproc::PlanJobResult r = tavproc::PlanJob::Run(PLAN, "plan", m_folder / "track.csv", options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, m_folder / "out/track.survey");
    ExpectPlanDone(r.output);
    // A second run leaves the file it made alone, unless forced.
    r = tavproc::PlanJob::Run(PLAN, "plan", m_folder / "track.csv", options);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("exists"), std::string::npos) << r.error;
    options.force = true;
    EXPECT_TRUE(tavproc::PlanJob::Run(PLAN, "plan", m_folder / "track.csv", options).ok);
}

// Whatever fails, after however many edits of the plan succeeded, the file keeps every byte and
// a log makes no file.
TEST_F(PlanJobTest, AFailingPlanLeavesTheFileByteForByte) {
    struct Case {
        const char* what;
        std::string plan;
        // Set on the file before the plan runs.
        std::function<void(DAX::FileAccess&)> arrange;
        std::string message;
    };
    const CDataId depth = tavproc::SurveyLayout::Edited(2);
    const Case cases[] = {
        {"a later line selects nothing", std::string(PLAN) + "select range +50 +60\napply delete\n",
         nullptr, "plan:9: 'range +50 +60' selects nothing in 'depth'"},
        {"a later line is no command", std::string(PLAN) + "explode\n", nullptr,
         "plan:8: unknown command 'explode'"},
        {"an undo with nothing to undo", std::string(PLAN) + "undo\nundo\nundo\n", nullptr,
         "plan:10: nothing to undo"},
        {"the second edit fails half-way", PLAN,
         [depth](DAX::FileAccess& f) {
             f.SetUpdateRefusal(
                 [depth](const CDataId& item, double t) { return item == depth && t == T0 + 7; });
         },
         "plan:5: the edit failed: move -0.5 on depth at range +0 +9"},
        {"the plan's commit is refused", PLAN,
         [](DAX::FileAccess& f) { f.SetCommitRefusal([] { return true; }); }, "day.survey"},
    };
    for (const Case& c : cases) {
        const std::string before = ReadFile(m_file);
        DAX::FileManager& manager = DAX::FileManager::GetFileManager();
        DAX::FileAccess* held = nullptr;
        if (c.arrange) {
            // The plan's open shares this access, and with it the refusal.
            held = manager.OpenFile(m_file.c_str(), true, nullptr, true);
            ASSERT_NE(held, nullptr) << manager.GetLastError();
            c.arrange(*held);
        }
        tavproc::PlanJobResult r = tavproc::PlanJob::Run(c.plan, "plan", m_file, {});
        if (held) {
            held->SetUpdateRefusal(nullptr);
            held->SetCommitRefusal(nullptr);
            manager.CloseFile(held);
        }
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": " << r.error;
        EXPECT_TRUE(ReadFile(m_file) == before) << c.what;

        // The same plan on the log: no survey file, no temporary file.
        if (c.arrange)
            continue;
        tavproc::PlanJobResult fromLog =
            tavproc::PlanJob::Run(c.plan, "plan", m_folder / "track.csv", {});
        EXPECT_FALSE(fromLog.ok) << c.what;
        EXPECT_EQ(fromLog.error, r.error) << c.what;
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
            files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 2u) << c.what; // track.csv, day.survey
    }
}

// Inside a caller's transaction an edit is not tried: its rollback would take the transaction's
// earlier edits with it.
TEST_F(PlanJobTest, NoTrialInsideAJoinedTransaction) {
    tavproc::SurveyStore store;
    std::string error;
    ASSERT_TRUE(store.Open(m_file, error)) << error;
    tavproc::EditRunner runner(*store.Access(), m_file);
    runner.JoinTransaction(true);
    store.Access()->HoldCommits(true);
    tavproc::EditPlan plan;
    ASSERT_TRUE(tavproc::EditPlanParser::ParseSelection({"range", "+0", "+4"},
                                                        plan.selections.emplace_back(), error));
    tavproc::EditReport report;
    ASSERT_TRUE(runner.Apply(plan, report, error)) << error;
    EXPECT_FALSE(runner.Try(plan, report, error));
    EXPECT_EQ(error, "an edit cannot be tried inside a larger transaction");
    const CDataId position = tavproc::SurveyLayout::PositionItem(*store.Access());
    EXPECT_EQ(store.Access()->GetDeletedCount(position), 5u);
    store.Access()->Rollback();
    EXPECT_EQ(store.Access()->GetDeletedCount(position), 0u);
    store.Access()->HoldCommits(false);
}
