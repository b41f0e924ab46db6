#include "toolkit/edit/CommandTable.h"

#include <algorithm>

namespace tavproc {

void CommandTable::Add(Command command) {
    m_commands.push_back(std::move(command));
}

void CommandTable::AddAlias(const std::string& alias, const std::string& name) {
    m_aliases.emplace_back(alias, name);
}

const CommandTable::Command* CommandTable::Find(const std::string& name) const {
    std::string target = name;
    for (const auto& alias : m_aliases)
        if (alias.first == name)
            target = alias.second;
    for (const Command& c : m_commands)
        if (c.name == target)
            return &c;
    return nullptr;
}

bool CommandTable::Execute(const std::vector<std::string>& words, std::string& error) const {
    if (words.empty())
        return true;
    const Command* command = Find(words[0]);
    if (!command) {
        error = "unknown command '" + words[0] + "' (help lists the commands)";
        return false;
    }
    return command->handler(words, error);
}

std::string CommandTable::Help() const {
    std::size_t width = 0;
    for (const Command& c : m_commands)
        width = std::max(width, c.usage.size());
    std::string text;
    for (const Command& c : m_commands)
        text += "  " + c.usage + std::string(width - c.usage.size() + 2, ' ') + c.help + "\n";
    return text;
}

bool CommandTable::Help(const std::string& name, std::string& text) const {
    const Command* c = Find(name);
    if (!c)
        return false;
    text = "  " + c->usage + "\n    " + c->help + "\n";
    return true;
}

} // namespace tavproc
