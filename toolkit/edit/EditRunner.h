#pragma once

#include "host/CDataId.h"
#include "host/FileAccess.h"
#include "toolkit/edit/ChangeCount.h"
#include "toolkit/edit/ChangeListener.h"
#include "toolkit/edit/EditLog.h"
#include "toolkit/edit/EditPlan.h"
#include "toolkit/edit/PickRuns.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TavProc {
class TavDataProcessor;
class TavDataSelection;
class UndoRedoProcessing;
} // namespace TavProc

namespace tavproc {

struct GapScan;

// What a fill-gaps edit would add, found by walking its selection as the gap filling does.
struct FillEstimate {
    std::size_t blocks = 0; // new blocks in all
    std::size_t gaps = 0;   // gaps filled
    double interval = 0.0;  // the usual interval the gaps are filled at
    // The gap that takes the most blocks: the blocks around it and what it takes.
    double largestStart = 0.0, largestEnd = 0.0;
    std::size_t largestBlocks = 0;
    // The spans of the picked blocks the fill runs over, worked out once for the estimate and
    // the fill, and the intervals of the item's blocks there (GapFill).
    std::vector<std::pair<double, double>> spans;
    std::shared_ptr<const GapScan> scan;
};

// A plan with its item found and its times resolved against the data.
struct ResolvedPlan {
    CDataId item;
    bool position = false;       // the item has X and Y
    bool angle = false;          // its values are angles in degrees (SurveyLayout::IsAngle)
    unsigned short x = 0, y = 1; // element indices handed to the selection factory
    struct Selection {
        int type = 0;
        double timeMin = 0.0, timeMax = 0.0;
        double xmin = 0.0, ymin = 0.0, xmax = 0.0, ymax = 0.0;
    };
    std::vector<Selection> selections;
    int selectionType = 0; // 6 for a list
    int processorType = 0;
    FillEstimate fill; // for fill-gaps
    // The plan's rules: per rule what it picks (kept blocks, by time), and all of them joined.
    std::vector<std::vector<double>> rulePicks;
    std::vector<double> ruled;
};

// What one edit, undo or redo did.
struct EditReport {
    std::string what; // "delete on position at area ..."
    // What changed and the time window of the change notification: "changed 5 blocks of
    // 'position', A to B (4 s; window A' to B')", or "changed nothing".
    std::string changed;
    ChangeCount::Result count; // the blocks of the edited item that changed
    std::size_t notifications = 0;
    // The time window of the change notifications (windowKnown false when they named no item):
    // the span a view of the data redraws.
    bool windowKnown = false;
    double windowStart = 0.0, windowEnd = 0.0;
    bool kept = true; // false for an edit that changed nothing: it is not on the history
    // More lines for the user: for a fill, what it filled and the gaps it left open.
    std::vector<std::string> notes;
};

// Runs edits on one open survey data file as a host does: selections and processors made by
// type code through TavDataSelectionCreator and TavDataProcessorCreator, initialised with an
// attribute map, run, and handed to an UndoRedoProcessing history; the changed time window is
// read from the change notifications.
//
// Every edit, undo and redo is also written to the file's edit log (EditLog) in its own
// transaction, with the images of the blocks it changed, and the runner's undo history is the
// log's: the edits of earlier sessions are undone and redone from their images, the edits of
// this session through the library's history.
class EditRunner {
public:
    // `program` names the front-end in the log entries.
    EditRunner(DAX::FileAccess& file, std::string path, std::string program = "tavproc");
    EditRunner(const EditRunner&) = delete;
    EditRunner& operator=(const EditRunner&) = delete;
    ~EditRunner();

    // Finds the plan's item (default: the position) and resolves its times; checks that the
    // selections fit the item (spatial selections need a position, a position move needs two
    // amounts, a value move one) and that the item is an edited one (a recorded item only with
    // the plan's recordedOk). For fill-gaps it also counts the blocks the fill would add.
    bool Resolve(const EditPlan& plan, ResolvedPlan& resolved, std::string& error) const;
    // For a resolved fill-gaps plan: false, with a message, when the fill would add more blocks
    // than the plan allows.
    static bool CheckFillLimit(const EditPlan& plan, const ResolvedPlan& resolved,
                               std::string& error);

    // Runs one edit and puts it on the history. Fails, changing nothing, when a selection
    // selects nothing or a fill would add more blocks than allowed; an edit whose processor
    // fails is taken back and not kept. On a file on
    // disk the edit is committed on success and rolled back on failure, so that the file holds
    // either the whole edit or none of it. An edit that changed nothing succeeds and is not
    // kept on the history (report.kept is false).
    bool Apply(const EditPlan& plan, EditReport& report, std::string& error);
    // Runs the edit as Apply does, counts what it changes (report.count, report.changed) and
    // takes it back: on disk the transaction is rolled back, so the file stays byte for byte as
    // it was; nothing goes on the history. Fails where Apply would fail, with its reason.
    bool Try(const EditPlan& plan, EditReport& report, std::string& error);
    // The history's undo and redo of the newest edit, each one transaction on disk as an edit
    // is: when the step fails, or its changes cannot be committed, the file is rolled back and
    // the edit stays where it was on the history.
    bool Undo(EditReport& report, std::string& error);
    bool Redo(EditReport& report, std::string& error);
    bool CanUndo() const;
    bool CanRedo() const;
    // False, with the reason, when the file's history could not be read at the start (then
    // undo and redo reach only this session's edits).
    bool HistoryLoaded(std::string& error) const;

    // While joined, edits, undos and redos on disk are parts of a larger transaction that the
    // caller commits or rolls back (a whole plan): nothing is committed here, and a step that
    // fails rolls back everything pending since the caller's last commit, the earlier steps of
    // the transaction with it, so that the caller's transaction fails whole.
    void JoinTransaction(bool join) { m_joined = join; }

private:
    // Clears the listener and has it keep the records that name a computation's recorded item:
    // those the answer to an undo's "Data Source changed" reads (GapFill::AnswerSourceChanged).
    void ListenForAnswers();
    // The time of `time` resolved against the item, moved onto a block that lies within its
    // tolerance (the first such block for a start, the last for an end).
    double SnapToBlock(const CDataId& item, const GivenTime& time, double first, bool start) const;
    // Undo (true) or redo of the history's newest edit: through the library's history for an
    // edit of this session, else by putting back the blocks the log keeps for it.
    bool Step(bool undo, EditReport& report, std::string& error);
    // Fills the fields of a log entry that say what the plan was and what it resolved to.
    void Describe(const EditPlan& plan, const ResolvedPlan& resolved,
                  DAX::EditLogRecord& record) const;
    // The changed window of the notifications received, into the entry.
    void TakeWindow(DAX::EditLogRecord& record) const;
    // The start of Apply and ApplyRevert: the report's description and the log record of the
    // edit, and a commit of what was pending before it. False, with `error`, when that fails.
    bool OpenEdit(const EditPlan& plan, const ResolvedPlan& resolved, EditReport& report,
                  DAX::EditLogRecord& record, std::string& error);
    // Apply of a revert, the host's own edit (RevertEdit; EditRunnerRevert.cpp): one
    // transaction with its log entry, on the file's history and not the library's.
    bool ApplyRevert(const EditPlan& plan, const ResolvedPlan& resolved, EditReport& report,
                     std::string& error);
    // Makes the plan's processor, initialised: what the selections pick (PickRuns), cut into
    // runs, each run edited on a point range (a position) or time range (values) from its first
    // block to its last, with the kept blocks around it as neighbours; more than one run, or
    // blocks inside a run that must keep their values, make one composite, one undo step. Every
    // run reads the data as it was before the edit. Null with a reason when a selection selects
    // nothing or the edit cannot run; null with an empty error when the picked blocks hold
    // nothing the edit would change (a delete of deleted blocks, gap filling of single blocks).
    TavProc::TavDataProcessor* MakeEdit(const EditPlan& plan, const ResolvedPlan& resolved,
                                        std::string& error) const;
    // MakeEdit's picks (PickRuns::Collect) and the runs of those the edit changes
    // (PickRuns::Cut), counted into m_picked and m_changing. False with Collect's reason.
    bool PickAndCut(const EditPlan& plan, const ResolvedPlan& resolved,
                    std::vector<PickRuns::Run>& runs, std::string& error) const;
    // The time spans a fill looks for gaps in: the runs of what the selections pick (deleted
    // blocks included), each from its first block to its last; a run of one block picked by a
    // time or a point reaches to the blocks on either side of it. False, with a reason, when a
    // selection selects nothing.
    bool FillSpans(const EditPlan& plan, const ResolvedPlan& resolved,
                   std::vector<std::pair<double, double>>& spans, std::string& error) const;
    // Walks the plan's selection as the gap filling does and counts the blocks it would add.
    bool EstimateFill(const EditPlan& plan, const ResolvedPlan& resolved, FillEstimate& fill,
                      std::string& error) const;

    DAX::FileAccess& m_file;
    std::string m_path;
    bool m_trial = false; // Apply runs for Try
    std::unique_ptr<ChangeListener> m_listener;
    std::unique_ptr<TavProc::UndoRedoProcessing> m_history;
    // The time span of `resolved` that an edit can change: from the kept block before its
    // first time to the kept block after its last (the whole item for an area).
    void SpanOf(const ResolvedPlan& resolved, double& start, double& end) const;

    // The file's history over the library's: this session's edits are the newest on it.
    EditLog m_log;
    std::string m_loadError;
    // What the last MakeEdit picked: blocks and runs; and of the picked blocks those the edit
    // changes (the room its change journal is given).
    mutable std::size_t m_picked = 0, m_runs = 0, m_changing = 0;
    bool m_joined = false;
};

} // namespace tavproc
