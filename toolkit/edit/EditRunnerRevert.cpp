// EditRunner's apply of a revert: the host's own edit, run as the library's edits are (one
// transaction with its log entry, the changed window told by a change notification), and put on
// the file's history, from which it is undone and redone by its images.
#include "toolkit/edit/EditRunner.h"

#include "host/NFData.h"
#include "host/ProcessingSubKeys.h"
#include "host/SubscriptionManager.h"
#include "toolkit/common/PrintableText.h"
#include "toolkit/edit/ChangeCount.h"
#include "toolkit/edit/RevertEdit.h"

#include <utility>

namespace tavproc {

bool EditRunner::ApplyRevert(const EditPlan& plan, const ResolvedPlan& resolved, EditReport& report,
                             std::string& error) {
    if (!RevertEdit::Check(m_file, resolved.item, error))
        return false;
    std::vector<PickRuns::Block> picked;
    bool whole = false;
    if (!PickRuns::Collect(m_file, plan, resolved, picked, error, &whole))
        return false;
    m_picked = picked.size();
    m_runs = PickRuns::Cut(m_file, resolved.item, picked, PickRuns::Join::Nothing,
                           whole ? &picked : nullptr)
                 .size();
    DAX::EditLogRecord record;
    if (!OpenEdit(plan, resolved, report, record, error))
        return false;
    const bool persistent = m_file.IsPersistent();
    ChangeCount count;
    {
        double start = 0.0, end = 0.0;
        SpanOf(resolved, start, end);
        count.Mark(m_file, resolved.item, start, end);
    }
    const bool held = m_file.CommitsHeld();
    m_file.HoldCommits(true);
    m_listener->Clear();
    m_file.StartJournal();
    RevertEdit::Result result;
    std::string why;
    const bool done = RevertEdit::Run(m_file, resolved.item, picked, result, why);
    if (done && result.changed > 0) {
        NFData::DataUpdate update;
        update.fileName = m_file.GetFileName();
        update.startTime = result.first;
        update.endTime = result.last;
        update.dataIds = {resolved.item};
        NFData data;
        data.Add(std::move(update));
        SubscriptionManager::Instance().Notify(
            NOTIFY_DATARANGE_CODE, ProcessingSubKeys::DATARANGE_CHANGED, &data, nullptr);
    }
    DAX::BlockImageList journal;
    m_file.TakeJournal(journal);
    // In memory, which keeps no earlier state, a failure puts the blocks back from a copy.
    const DAX::BlockImageList written = persistent ? DAX::BlockImageList() : journal;
    std::vector<std::uint8_t> differs;
    if (done)
        report.count = count.Compare(m_file, journal, &differs);
    const bool changed = done && result.changed > 0;
    TakeWindow(record);
    const bool logged =
        done && (m_trial || !changed ||
                 m_log.RecordEdit(record, journal, changed, false, report.what, why, &differs));
    const bool committed = logged && (m_trial || !persistent || m_joined || m_file.Commit());
    // A trial, and an edit that failed, leave the file as it was: rolled back on disk; in
    // memory, which keeps no earlier state, the blocks written go back one by one.
    if (!committed || m_trial) {
        if (!committed) {
            if (why.empty())
                why = m_file.GetLastError().str();
            error = "the edit failed: " + report.what + (why.empty() ? "" : " (" + why + ")");
            m_log.Forget();
        }
        if (persistent) {
            m_file.Rollback();
        } else {
            for (std::size_t i = 0; i < written.size(); ++i)
                if (!written[i].added)
                    m_file.PutBlockImage(written, i);
        }
    }
    m_file.HoldCommits(held);
    if (!committed)
        return false;
    m_log.Accept();
    report.changed = m_listener->Describe(
        report.count, PrintableText::Escape(m_file.GetItemName(resolved.item).str()));
    if (result.unrecorded > 0)
        report.changed += "; " + std::to_string(result.unrecorded) +
                          (result.unrecorded == 1 ? " block" : " blocks") +
                          " without a recorded block left as they are";
    report.notifications = m_listener->Notifications();
    report.kept = changed && !m_trial;
    return true;
}

} // namespace tavproc
