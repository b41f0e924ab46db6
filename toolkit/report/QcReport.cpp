#include "toolkit/report/QcReport.h"
#include "toolkit/common/Wording.h"

#include "toolkit/common/PrintableText.h"
#include "toolkit/common/TimeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavproc {

namespace {

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

std::vector<QcRule> QcReport::DefaultRules(const QcData& data) {
    const Series& s = data.series;
    std::vector<double> steps;
    std::size_t last = s.Size();
    for (std::size_t i = 0; i < s.Size(); ++i) {
        if (s.deleted[i])
            continue;
        if (last < s.Size())
            steps.push_back(s.position ? std::hypot(s.X(i) - s.X(last), s.Y(i) - s.Y(last))
                                       : std::fabs(s.Value(i) - s.Value(last)));
        last = i;
    }
    double step = 0.0;
    if (!steps.empty()) {
        std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
        step = steps[steps.size() / 2];
    }
    QcRule spikes, jumps, repeats, stuck;
    spikes.kind = QcRule::Kind::Spikes;
    spikes.amount = QcRule::SPIKE_K;
    jumps.kind = QcRule::Kind::Jumps;
    // Rounded to two significant digits, so that the report names a plain distance.
    double d = std::max(1.0, JUMP_STEPS * step);
    const double scale = std::pow(10.0, std::floor(std::log10(d)) - 1);
    jumps.amount = std::ceil(d / scale) * scale;
    repeats.kind = QcRule::Kind::Repeats;
    stuck.kind = QcRule::Kind::Stuck;
    stuck.amount = STUCK_BLOCKS;
    return {spikes, jumps, repeats, stuck};
}

bool QcReport::Make(const QcData& data, const std::vector<QcRule>& rules, QcReport& report,
                    std::string& error) {
    const Series& s = data.series;
    report.blocks = s.Size();
    report.deleted = s.DeletedCount();
    report.item = s.name;
    report.entries.clear();
    std::vector<unsigned char> any(s.Size(), 0);
    for (const QcRule& rule : rules) {
        QcFinding f;
        if (!QcRules::Find(data, rule, f, error))
            return false;
        Entry e;
        e.rule = rule;
        std::vector<Case> cases;
        for (std::size_t i = 0; i < s.Size(); ++i) {
            if (!f.picked[i])
                continue;
            any[i] = 1;
            ++e.count;
            if (e.first.size() < LISTED)
                e.first.push_back(s.times[i]);
            cases.push_back({s.times[i], f.score[i]});
        }
        if (rule.kind != QcRule::Kind::Where && rule.kind != QcRule::Kind::Repeats) {
            const std::size_t n = std::min(LISTED, cases.size());
            std::partial_sort(cases.begin(), cases.begin() + static_cast<std::ptrdiff_t>(n),
                              cases.end(), [](const Case& a, const Case& b) {
                                  return a.score > b.score ||
                                         (a.score == b.score && a.time < b.time);
                              });
            e.worst.assign(cases.begin(), cases.begin() + static_cast<std::ptrdiff_t>(n));
            e.unit = rule.kind == QcRule::Kind::Stuck ? " blocks" : s.position ? " m" : "";
        }
        report.entries.push_back(std::move(e));
    }
    report.picked = static_cast<std::size_t>(std::count(any.begin(), any.end(), 1));
    return true;
}

std::string QcReport::Text() const {
    std::string text = "qc of " + PrintableText::Escape(path) + ": '" +
                       PrintableText::Escape(item) + "', " + std::to_string(blocks) + " blocks, " +
                       std::to_string(deleted) + " deleted\n";
    for (const Entry& e : entries) {
        text += "  " + e.rule.Describe() + ": " + std::to_string(e.count) +
                (e.count == 1 ? " block" : " blocks") + "\n";
        if (e.count == 0)
            continue;
        text += "    first:";
        for (std::size_t i = 0; i < e.first.size(); ++i)
            text += (i ? ", " : " ") + TimeText::FormatIso(e.first[i]);
        text += e.count > e.first.size() ? ", ...\n" : "\n";
        if (!e.worst.empty()) {
            text += "    worst:";
            for (std::size_t i = 0; i < e.worst.size(); ++i)
                text += std::string(i ? ", " : " ") + Wording::Short(e.worst[i].score) + e.unit +
                        " at " + TimeText::FormatIso(e.worst[i].time);
            text += "\n";
        }
    }
    text += "  picked by any: " + std::to_string(picked) + (picked == 1 ? " block\n" : " blocks\n");
    return text;
}

std::string QcReport::Json() const {
    std::string j = "{\"file\": " + JsonText(path) + ", \"item\": " + JsonText(item) +
                    ", \"blocks\": " + std::to_string(blocks) +
                    ", \"deleted\": " + std::to_string(deleted) + ", \"rules\": [";
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        j += std::string(k ? ", " : "") + "{\"rule\": " + JsonText(e.rule.Describe()) +
             ", \"count\": " + std::to_string(e.count) + ", \"first\": [";
        for (std::size_t i = 0; i < e.first.size(); ++i)
            j += std::string(i ? ", " : "") + JsonText(TimeText::FormatIso(e.first[i]));
        j += "], \"worst\": [";
        for (std::size_t i = 0; i < e.worst.size(); ++i)
            j += std::string(i ? ", " : "") +
                 "{\"time\": " + JsonText(TimeText::FormatIso(e.worst[i].time)) +
                 ", \"score\": " + Wording::Short(e.worst[i].score) + "}";
        j += "]}";
    }
    j += "], \"picked\": " + std::to_string(picked) + "}\n";
    return j;
}

} // namespace tavproc
