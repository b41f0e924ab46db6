#pragma once

#include "toolkit/common/OutputFile.h"
#include "toolkit/edit/CommandTable.h"
#include "toolkit/edit/EditPlan.h"
#include "toolkit/edit/EditRunner.h"
#include "toolkit/survey/SeriesReader.h"

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace tavproc {

class SurveyStore;

// The command language of editing sessions on one open survey data file: the commands of
// `tavproc shell`, of scripts run by `tavproc run` and of any other front-end that runs them.
// It keeps the item edits work on, the selection being built and the undo history (through
// EditRunner), and the state of each item before the session's first edit of it, for the
// comparison plots. Reading lines from a terminal is the front-end's business.
class CommandInterpreter {
public:
    CommandInterpreter(SurveyStore& store, std::ostream& out);
    CommandInterpreter(const CommandInterpreter&) = delete;
    CommandInterpreter& operator=(const CommandInterpreter&) = delete;
    virtual ~CommandInterpreter();

    // Runs one line (blank lines and comments do nothing). False with a message.
    bool ExecuteLine(const std::string& line, std::string& error);
    // Runs a script; stops at the first failing line with "NAME:LINE: message" on `err`.
    // Returns 0 or 1.
    int RunScript(std::istream& in, const std::string& name, std::ostream& err);

    // The plot and export commands never write over the file at `path` (the file the session
    // edits, the script it runs); `role` ends the refusal ("it is " + role).
    void Keep(const std::string& path, const std::string& role);

    // Edits, undos and redos join the caller's transaction (EditRunner::JoinTransaction).
    void JoinTransaction(bool join) { m_runner->JoinTransaction(join); }

    // Draw a progress line on `err` while an edit runs (null: none).
    void SetProgress(std::ostream* err) { m_progress = err; }

    bool QuitRequested() const { return m_quit; }
    const CommandTable& Commands() const { return m_commands; }

protected:
    std::ostream& Out() { return m_out; }

private:
    void AddCommands();
    bool Select(const std::vector<std::string>& words, bool add, std::string& error);
    bool Apply(const std::vector<std::string>& words, std::string& error);
    bool Plot(const std::vector<std::string>& words, std::string& error);
    // `where EXPR` and `find DETECTOR`: the plan's rule, told with what it picks.
    bool Rule(const std::vector<std::string>& words, std::string& error);
    bool Export(const std::vector<std::string>& words, std::string& error);
    // Keeps the item's blocks as they are before the session's first edit of it. False when
    // they cannot be read.
    bool Remember(const std::string& item, std::string& error);
    // Writes what `produce` makes to the file `path` (or, for "-", to the session's output).
    using Producer = std::function<bool(std::ostream&, std::string&)>;
    bool WriteOutput(const std::string& path, bool force, const Producer& produce,
                     std::string& error);

    SurveyStore& m_store;
    std::ostream& m_out;
    std::unique_ptr<EditRunner> m_runner;
    CommandTable m_commands;
    EditPlan m_plan; // item and selections being built; the processor comes with apply
    std::map<std::string, Series> m_before;
    OutputRules m_kept; // files the session's outputs never replace
    std::ostream* m_progress = nullptr;
    bool m_quit = false;
};

} // namespace tavproc
