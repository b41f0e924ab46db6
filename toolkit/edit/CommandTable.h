#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavproc {

// The commands of the shell and of scripts: a name, a usage line, a help text and a handler
// that gets the words of the line (the name first). One table, so that help and dispatch never
// disagree.
class CommandTable {
public:
    using Handler = std::function<bool(const std::vector<std::string>& words, std::string& error)>;

    struct Command {
        std::string name;
        std::string usage; // "select KIND ARGS"
        std::string help;  // one line
        Handler handler;
    };

    void Add(Command command);
    // Another name for a command added before ("exit" for "quit").
    void AddAlias(const std::string& alias, const std::string& name);
    const Command* Find(const std::string& name) const;

    // Runs the command the first word names. False with a message for an unknown command or
    // when the handler fails.
    bool Execute(const std::vector<std::string>& words, std::string& error) const;

    // Every command's usage and help, or one command's.
    std::string Help() const;
    bool Help(const std::string& name, std::string& text) const;

private:
    std::vector<Command> m_commands;
    std::vector<std::pair<std::string, std::string>> m_aliases;
};

} // namespace tavproc
