#include "toolkit/edit/EditLog.h"

#include "toolkit/common/PrintableText.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/edit/ChangeCount.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/time.h>

namespace tavproc {

namespace {

// The rules of an entry joined as EditPlan::Describe joins them.
std::string RulesText(const DAX::EditLogRecord& e) {
    std::string text;
    std::size_t from = 0;
    while (from < e.rules.size()) {
        std::size_t end = e.rules.find('\n', from);
        if (end == std::string::npos)
            end = e.rules.size();
        text += (text.empty() ? "" : " + ") + e.rules.substr(from, end - from);
        from = end + 1;
    }
    return text;
}

// "delete on position at range ... and where hdop > 5", as EditPlan::Describe.
std::string Describe(const DAX::EditLogRecord& e) {
    const std::string rules = RulesText(e);
    return e.edit + " on " + e.itemName + " at " + e.selection +
           (rules.empty() ? "" : (e.selection.empty() ? "" : " and ") + rules);
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string JsonNumber(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string ItemText(const DAX::EditLogRecord& e) {
    if (!e.item.IsValid())
        return e.itemName;
    const char* kind = e.item.IsDevice()        ? "device"
                       : e.item.IsComputation() ? "computation"
                                                : "source";
    return e.itemName + " (" + kind + ":" + std::to_string(e.item.GetNumber()) + ")";
}

} // namespace

EditLog::EditLog(DAX::FileAccess& file, std::string program)
    : m_file(file), m_program(std::move(program)) {}

bool EditLog::Load(std::string& error) {
    m_done.clear();
    m_undone.clear();
    std::vector<DAX::EditLogRecord> entries;
    if (!m_file.ReadLog(entries, true)) {
        error = m_file.GetLastError().str();
        return false;
    }
    for (const DAX::EditLogRecord& e : entries) {
        if (e.action != "edit")
            continue;
        Step step{e, Describe(e), false};
        if (e.state == DAX::EditLogRecord::DONE)
            m_done.push_back(step);
        else if (e.state == DAX::EditLogRecord::UNDONE)
            m_undone.insert(m_undone.begin(), step);
    }
    if (m_done.size() > DEPTH)
        m_done.erase(m_done.begin(), m_done.end() - DEPTH);
    return true;
}

std::string EditLog::UserName() {
    for (const char* name : {"USER", "LOGNAME"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "unknown";
}

DAX::EditLogRecord EditLog::NewRecord(const std::string& action) const {
    DAX::EditLogRecord record;
    struct timeval now {};
    ::gettimeofday(&now, nullptr);
    // To the millisecond, as the tool prints times.
    record.when =
        std::floor(static_cast<double>(now.tv_sec) * 1000.0 + now.tv_usec / 1000) / 1000.0;
    record.program = m_program;
    record.user = UserName();
    record.action = action;
    return record;
}

bool EditLog::RecordEdit(DAX::EditLogRecord& record, DAX::BlockImageList& journal, bool kept,
                         bool library, const std::string& what, std::string& error,
                         const std::vector<std::uint8_t>* changed) {
    m_pending = Pending::None;
    auto failed = [&]() {
        error = m_file.GetLastError().str();
        return false;
    };
    // The blocks as the undo puts them back: each changed block as it was (compared bit for
    // bit: a block put back is the very block that was there). Of the blocks a fill added, as
    // the undo of a fill leaves them: the edited item's go (the host recomputes them from the
    // recorded ones), the recorded copies stay, marked as changed in their source. The journal
    // is filtered into them in place.
    std::int64_t blocks = 0;
    std::size_t images = 0;
    DAX::BlockImage after;
    const bool told = changed && changed->size() == journal.size();
    for (std::size_t i = 0; i < journal.size(); ++i) {
        const DAX::BlockImageList::Image j = journal[i];
        const std::uint8_t known = told ? (*changed)[i] : std::uint8_t{ChangeCount::UNREAD};
        if (known == ChangeCount::UNCHANGED)
            continue;
        if (!j.added && known == ChangeCount::CHANGED) {
            journal.Rewrite(images++, j.item, j.time, j.present, false, j.status, journal.Values(i),
                            j.count);
            ++blocks;
            continue;
        }
        if (!m_file.GetBlockImage(j.item, j.time, after))
            return failed();
        if (!j.added) {
            if (!journal.Same(i, after)) {
                journal.Rewrite(images++, j.item, j.time, j.present, false, j.status,
                                journal.Values(i), j.count);
                ++blocks;
            }
            continue;
        }
        if (!after.present)
            continue;
        ++blocks;
        // A block added holds the item's slots in the journal and after: its image fits.
        if (j.item.IsComputation())
            journal.Rewrite(images++, j.item, j.time, false, true, 0, nullptr, 0);
        else
            journal.Rewrite(images++, j.item, j.time, true, true,
                            static_cast<std::uint16_t>((after.status & 0x3F) |
                                                       CDataBlock::STATUS_SOURCE_CHANGED),
                            after.values.data(),
                            std::min<std::size_t>(after.values.size(), j.count));
    }
    journal.Truncate(kept ? images : 0);
    record.blocks = blocks;
    record.state = kept ? DAX::EditLogRecord::DONE : DAX::EditLogRecord::OFF;
    m_pendingDropped = 0;
    if (kept) {
        // A new edit ends the redo of the undone ones; the oldest beyond the depth go.
        for (const Step& s : m_undone)
            if (!m_file.UpdateLogEntry(s.entry.id, DAX::EditLogRecord::OFF, DAX::BlockImageList()))
                return failed();
        if (m_done.size() + 1 > DEPTH)
            m_pendingDropped = m_done.size() + 1 - DEPTH;
        for (std::size_t i = 0; i < m_pendingDropped; ++i)
            if (!m_file.UpdateLogEntry(m_done[i].entry.id, DAX::EditLogRecord::OFF,
                                       DAX::BlockImageList()))
                return failed();
    }
    if (!m_file.AppendLogEntry(record, journal))
        return failed();
    if (kept) {
        m_pending = Pending::Edit;
        m_pendingStep = Step{record, what.empty() ? Describe(record) : what, library};
    }
    return true;
}

bool EditLog::ReadImages(bool undo, DAX::BlockImageList& images, std::string& error) const {
    if (!m_file.ReadLogImages(Next(undo).entry.id, images)) {
        error = m_file.GetLastError().str();
        return false;
    }
    return true;
}

bool EditLog::RecordStep(bool undo, DAX::EditLogRecord& record, const DAX::BlockImageList& images,
                         DAX::BlockImageList& standing, std::string& error,
                         const std::vector<std::uint8_t>* changed) {
    m_pending = Pending::None;
    const Step& step = Next(undo);
    std::int64_t blocks = 0;
    const std::size_t count = std::min(images.size(), standing.size());
    const bool told = changed && changed->size() == standing.size();
    standing.Truncate(count);
    DAX::BlockImage now;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t known = told ? (*changed)[i] : std::uint8_t{ChangeCount::UNREAD};
        if (known != ChangeCount::UNREAD) {
            blocks += known == ChangeCount::CHANGED ? 1 : 0;
            standing.SetAdded(i, images[i].added);
            continue;
        }
        if (!m_file.GetBlockImage(standing[i].item, standing[i].time, now)) {
            error = m_file.GetLastError().str();
            return false;
        }
        blocks += standing.Same(i, now) ? 0 : 1;
        standing.SetAdded(i, images[i].added);
    }
    record.blocks = blocks;
    record.item = step.entry.item;
    record.itemName = step.entry.itemName;
    record.selection = step.entry.selection;
    record.rules = step.entry.rules;
    record.resolved = step.entry.resolved;
    record.edit = step.entry.edit;
    record.target = step.entry.id;
    record.state = DAX::EditLogRecord::OFF;
    if (!m_file.UpdateLogEntry(step.entry.id,
                               undo ? DAX::EditLogRecord::UNDONE : DAX::EditLogRecord::DONE,
                               standing) ||
        !m_file.AppendLogEntry(record, DAX::BlockImageList())) {
        error = m_file.GetLastError().str();
        return false;
    }
    m_pending = undo ? Pending::Undo : Pending::Redo;
    return true;
}

void EditLog::Accept() {
    switch (m_pending) {
    case Pending::None:
        break;
    case Pending::Edit:
        m_undone.clear();
        m_done.erase(m_done.begin(),
                     m_done.begin() + static_cast<std::ptrdiff_t>(m_pendingDropped));
        m_done.push_back(m_pendingStep);
        break;
    case Pending::Undo:
        m_undone.push_back(m_done.back());
        m_done.pop_back();
        break;
    case Pending::Redo:
        m_done.push_back(m_undone.back());
        m_undone.pop_back();
        break;
    }
    m_pending = Pending::None;
}

void EditLog::Forget() {
    m_pending = Pending::None;
}

std::string EditLog::Text(const std::vector<DAX::EditLogRecord>& entries) {
    if (entries.empty())
        return "no edits logged\n";
    std::string out;
    for (const DAX::EditLogRecord& entry : entries) {
        // Names and texts may hold control characters (an item's name, the user's): escaped, so
        // that every entry keeps its lines. JSON escapes them in its strings.
        DAX::EditLogRecord e = entry;
        for (std::string* text : {&e.program, &e.user, &e.action, &e.itemName, &e.selection,
                                  &e.resolved, &e.edit, &e.rules})
            *text = PrintableText::Escape(*text);
        out += "#" + std::to_string(e.id) + " " + TimeText::FormatIso(e.when) + " " + e.action;
        if (e.target > 0)
            out += " of #" + std::to_string(e.target);
        out += " by " + e.user + " (" + e.program + ")";
        if (e.action == "edit")
            out += e.state == DAX::EditLogRecord::DONE     ? ", can be undone"
                   : e.state == DAX::EditLogRecord::UNDONE ? ", undone (can be redone)"
                                                           : "";
        const std::string rules = RulesText(e);
        out += "\n  " + e.edit + " on " + ItemText(e) + " at " + e.selection +
               (rules.empty() ? "" : (e.selection.empty() ? "" : " and ") + rules) + "\n";
        out += "  resolved: " + e.resolved + "\n  ";
        if (e.changed)
            out += "changed " + TimeText::FormatIso(e.changedFrom) + " to " +
                   TimeText::FormatIso(e.changedTo) + " (" +
                   TimeText::FormatDuration(e.changedTo - e.changedFrom) + "), ";
        else
            out += "changed nothing, ";
        out += std::to_string(e.blocks) + (e.blocks == 1 ? " block\n" : " blocks\n");
    }
    return out;
}

std::string EditLog::Json(const std::vector<DAX::EditLogRecord>& entries) {
    static const char* const kStates[] = {"done", "undone", "off"};
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DAX::EditLogRecord& e = entries[i];
        out += i ? ",\n " : "\n ";
        out += "{\"id\": " + std::to_string(e.id) +
               ", \"time\": " + JsonString(TimeText::FormatIso(e.when)) +
               ", \"program\": " + JsonString(e.program) + ", \"user\": " + JsonString(e.user) +
               ", \"action\": " + JsonString(e.action);
        if (e.target > 0)
            out += ", \"target\": " + std::to_string(e.target);
        out += ", \"item\": " + JsonString(e.itemName);
        if (e.item.IsValid())
            out += ", \"item_kind\": " + std::to_string(static_cast<int>(e.item.GetKind())) +
                   ", \"item_number\": " + std::to_string(e.item.GetNumber());
        std::string rules = "[";
        for (std::size_t from = 0; from < e.rules.size();) {
            std::size_t end = e.rules.find('\n', from);
            if (end == std::string::npos)
                end = e.rules.size();
            rules += (rules.size() > 1 ? ", " : "") + JsonString(e.rules.substr(from, end - from));
            from = end + 1;
        }
        rules += "]";
        out += ", \"selection\": " + JsonString(e.selection) + ", \"rules\": " + rules +
               ", \"resolved\": " + JsonString(e.resolved) + ", \"edit\": " + JsonString(e.edit);
        if (e.changed)
            out += ", \"changed_from\": " + JsonNumber(e.changedFrom) +
                   ", \"changed_to\": " + JsonNumber(e.changedTo);
        out += ", \"blocks\": " + std::to_string(e.blocks) + ", \"state\": " +
               JsonString(e.state >= 0 && e.state <= 2 ? kStates[e.state] : "off") + "}";
    }
    return out + (entries.empty() ? "]\n" : "\n]\n");
}

} // namespace tavproc
