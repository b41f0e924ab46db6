#pragma once

#include "tavproc/CommandTable.h"
#include "tavproc/EditPlan.h"
#include "tavproc/EditRunner.h"
#include "tavproc/SeriesReader.h"

#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace tavproc {

class SurveyStore;

// An editing session on one open survey data file: the commands of `tavproc shell` and of
// scripts run by `tavproc run`. It keeps the item edits work on, the selection being built and
// the undo history (through EditRunner), and the state of each item before the session's
// first edit of it, for the comparison plots.
class ShellSession {
public:
    ShellSession(SurveyStore& store, std::ostream& out);
    ShellSession(const ShellSession&) = delete;
    ShellSession& operator=(const ShellSession&) = delete;
    ~ShellSession();

    // Runs one line (blank lines and comments do nothing). False with a message.
    bool ExecuteLine(const std::string& line, std::string& error);
    // Reads commands until the end or quit; each error is reported on `err` and the session
    // goes on. A prompt is written before each line when `prompt` is set. Returns 0, or 1 when
    // a command failed and standard input is not a terminal.
    int RunInteractive(std::istream& in, std::ostream& err, bool prompt);
    // Runs a script; stops at the first failing line with "NAME:LINE: message" on `err`.
    // Returns 0 or 1.
    int RunScript(std::istream& in, const std::string& name, std::ostream& err);

    // Draw a progress line on `err` while an edit runs (null: none).
    void SetProgress(std::ostream* err) { m_progress = err; }

    bool QuitRequested() const { return m_quit; }
    const CommandTable& Commands() const { return m_commands; }

private:
    void AddCommands();
    bool Select(const std::vector<std::string>& words, bool add, std::string& error);
    bool Apply(const std::vector<std::string>& words, std::string& error);
    bool Plot(const std::vector<std::string>& words, std::string& error);
    bool Export(const std::vector<std::string>& words, std::string& error);
    // Keeps the item's blocks as they are before the session's first edit of it. False when
    // they cannot be read.
    bool Remember(const std::string& item, std::string& error);

    SurveyStore& m_store;
    std::ostream& m_out;
    std::unique_ptr<EditRunner> m_runner;
    CommandTable m_commands;
    EditPlan m_plan; // item and selections being built; the processor comes with apply
    std::map<std::string, Series> m_before;
    std::ostream* m_progress = nullptr;
    bool m_quit = false;
};

} // namespace tavproc
