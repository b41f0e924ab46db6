#include "toolkit/edit/EditPlanParser.h"

#include "toolkit/common/TimeText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace tavproc {

namespace {

bool Count(const std::vector<std::string>& words, std::size_t count, const char* usage,
           std::string& error) {
    if (words.size() == count + 1)
        return true;
    error = "'" + words[0] + "' takes " + std::to_string(count) +
            (count == 1 ? " argument: " : " arguments: ") + usage;
    return false;
}

// A count of blocks: digits only, at least 1.
bool ParseCount(const std::string& word, std::size_t& count) {
    if (word.empty() || word.size() > 15)
        return false;
    std::size_t n = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (n == 0)
        return false;
    count = n;
    return true;
}

bool Metres(const std::string& word, double& value, std::string& error) {
    if (TimeText::ParseNumber(word, value))
        return true;
    error = "'" + word + "' is not a number";
    return false;
}

} // namespace

bool EditPlanParser::ParseTime(const std::string& word, GivenTime& time, std::string& error) {
    time.text = word;
    // Half of the last digit written, once the digits go beyond the milliseconds.
    time.tolerance = 0.0005;
    const std::size_t point = word.rfind('.');
    if (point != std::string::npos) {
        std::size_t digits = 0;
        while (point + 1 + digits < word.size() &&
               std::isdigit(static_cast<unsigned char>(word[point + 1 + digits])))
            ++digits;
        for (std::size_t d = 3; d < digits && d < 15; ++d)
            time.tolerance /= 10.0;
    }
    double value = 0.0;
    if (!word.empty() && word[0] == '+' && TimeText::ParseNumber(word.substr(1), value) &&
        value >= 0.0) {
        time.kind = GivenTime::Kind::Relative;
        time.value = value;
        return true;
    }
    if (TimeText::ParseTimeOfDay(word, value)) {
        time.kind = GivenTime::Kind::TimeOfDay;
        time.value = value;
        return true;
    }
    if (TimeText::ParseTime(word, value)) {
        time.kind = GivenTime::Kind::Absolute;
        time.value = value;
        return true;
    }
    error =
        "'" + word + "' is not a time (seconds since 1970, 2010-10-05T12:30:00Z, 12:30:00 or +600)";
    return false;
}

bool EditPlanParser::ParseSelection(const std::vector<std::string>& words, SelectionPlan& selection,
                                    std::string& error) {
    if (words.empty()) {
        error = "no selection given (time, range, point, points or area)";
        return false;
    }
    const std::string& kind = words[0];
    SelectionPlan s;
    if (kind == "time" || kind == "point") {
        s.kind = kind == "time" ? SelectionPlan::Kind::Time : SelectionPlan::Kind::Point;
        if (!Count(words, 1, (kind + " T").c_str(), error) || !ParseTime(words[1], s.from, error))
            return false;
    } else if (kind == "range" || kind == "points") {
        s.kind = kind == "range" ? SelectionPlan::Kind::TimeRange : SelectionPlan::Kind::PointRange;
        if (!Count(words, 2, (kind + " T1 T2").c_str(), error) ||
            !ParseTime(words[1], s.from, error) || !ParseTime(words[2], s.to, error))
            return false;
        if (s.from.kind == s.to.kind && s.to.value < s.from.value) {
            error = "'" + kind + " " + words[1] + " " + words[2] + "' ends before it starts";
            return false;
        }
    } else if (kind == "area") {
        s.kind = SelectionPlan::Kind::Area;
        double v[4] = {};
        if (!Count(words, 4, "area X1 Y1 X2 Y2", error))
            return false;
        for (int i = 0; i < 4; ++i)
            if (!Metres(words[i + 1], v[i], error))
                return false;
        s.xmin = std::min(v[0], v[2]);
        s.xmax = std::max(v[0], v[2]);
        s.ymin = std::min(v[1], v[3]);
        s.ymax = std::max(v[1], v[3]);
    } else {
        error = "unknown selection '" + kind + "' (time, range, point, points or area)";
        return false;
    }
    selection = s;
    return true;
}

bool EditPlanParser::ParseProcessor(const std::vector<std::string>& words, ProcessorPlan& processor,
                                    std::string& error) {
    if (words.empty()) {
        error = "no edit given (delete, undelete, move, interpolate, smooth, fill-gaps or revert)";
        return false;
    }
    const std::string& kind = words[0];
    ProcessorPlan p;
    if (kind == "delete" || kind == "undelete" || kind == "smooth" || kind == "revert") {
        p.kind = kind == "delete"     ? ProcessorPlan::Kind::Delete
                 : kind == "undelete" ? ProcessorPlan::Kind::Undelete
                 : kind == "revert"   ? ProcessorPlan::Kind::Revert
                                      : ProcessorPlan::Kind::Smooth;
        if (!Count(words, 0, kind.c_str(), error))
            return false;
    } else if (kind == "fill-gaps") {
        p.kind = ProcessorPlan::Kind::FillGaps;
        // fill-gaps [MAX] [max N]: the longest gap to fill, the most blocks to add.
        const std::string usage =
            "'fill-gaps' takes MAX, the longest gap to fill (90, 90s, 2min, 1h), and 'max N', the "
            "most blocks it may add (default " +
            std::to_string(ProcessorPlan::DEFAULT_MAX_FILL) + ")";
        std::size_t i = 1;
        if (i < words.size() && words[i] != "max") {
            if (!ParseDuration(words[i], p.maxGap, error))
                return false;
            p.maxGapText = words[i];
            ++i;
        }
        if (i < words.size() &&
            (words[i] != "max" || i + 2 != words.size() || !ParseCount(words[i + 1], p.maxFill))) {
            error = usage;
            return false;
        }
    } else if (kind == "move") {
        p.kind = ProcessorPlan::Kind::Move;
        if (words.size() == 2) {
            p.valueMove = true;
            if (!Metres(words[1], p.dv, error))
                return false;
        } else if (words.size() == 3) {
            if (!Metres(words[1], p.dx, error) || !Metres(words[2], p.dy, error))
                return false;
        } else {
            error = "'move' takes DX DY (a position) or DV (a value)";
            return false;
        }
    } else if (kind == "interpolate") {
        p.kind = ProcessorPlan::Kind::Interpolate;
        if (words.size() > 2 ||
            (words.size() == 2 && words[1] != "linear" && words[1] != "cubic")) {
            error = "'interpolate' takes 'linear' (the default) or 'cubic'";
            return false;
        }
        p.linear = words.size() == 1 || words[1] == "linear";
    } else {
        error = "unknown edit '" + kind +
                "' (delete, undelete, move, interpolate, smooth, fill-gaps or revert)";
        return false;
    }
    processor = p;
    return true;
}

bool EditPlanParser::ParseDuration(const std::string& word, double& seconds, std::string& error) {
    struct Unit {
        const char* suffix;
        double seconds;
    };
    double scale = 1.0;
    std::string number = word;
    for (const Unit& unit : {Unit{"min", 60.0}, Unit{"s", 1.0}, Unit{"h", 3600.0}}) {
        const std::size_t n = std::char_traits<char>::length(unit.suffix);
        if (word.size() > n && word.compare(word.size() - n, n, unit.suffix) == 0) {
            number = word.substr(0, word.size() - n);
            scale = unit.seconds;
            break;
        }
    }
    double value = 0.0;
    if (!TimeText::ParseNumber(number, value) || !(value > 0.0) || !std::isfinite(value * scale)) {
        error = "'" + word +
                "' is not a duration (seconds, or a number with s, min or h: 90, "
                "90s, 2min, 1h)";
        return false;
    }
    seconds = value * scale;
    return true;
}

std::vector<std::string> EditPlanParser::SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                word += c;
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else if (c == '#') {
            break;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

} // namespace tavproc
