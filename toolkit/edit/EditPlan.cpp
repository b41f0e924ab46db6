#include "toolkit/edit/EditPlan.h"

#include <cmath>
#include <cstdio>

namespace tavproc {

namespace {
std::string Metres(double v) {
    char buffer[32];
    if (v == 0.0)
        return "0";
    // Amounts far beyond a survey's metres (or below its millimetres) keep six digits.
    if (!(std::fabs(v) < 1e9 && std::fabs(v) >= 1e-3)) {
        std::snprintf(buffer, sizeof buffer, "%.6g", v);
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%.3f", v);
    std::string s = buffer;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}
} // namespace

double GivenTime::Resolve(double firstBlock) const {
    switch (kind) {
    case Kind::Absolute:
        return value;
    case Kind::TimeOfDay:
        return std::floor(firstBlock / 86400.0) * 86400.0 + value;
    case Kind::Relative:
        return firstBlock + value;
    }
    return value;
}

int SelectionPlan::TypeCode() const {
    switch (kind) {
    case Kind::Time:
        return 1;
    case Kind::TimeRange:
        return 2;
    case Kind::Point:
        return 3;
    case Kind::PointRange:
        return 4;
    case Kind::Area:
        return 5;
    }
    return 0;
}

int SelectionPlan::TypeCodeFor(bool position) const {
    if (position && kind == Kind::Time)
        return 3;
    if (position && kind == Kind::TimeRange)
        return 4;
    return TypeCode();
}

bool SelectionPlan::IsSpatial() const {
    return kind == Kind::Point || kind == Kind::PointRange || kind == Kind::Area;
}

std::string SelectionPlan::Describe() const {
    switch (kind) {
    case Kind::Time:
        return "time " + from.text;
    case Kind::TimeRange:
        return "range " + from.text + " " + to.text;
    case Kind::Point:
        return "point " + from.text;
    case Kind::PointRange:
        return "points " + from.text + " " + to.text;
    case Kind::Area:
        return "area " + Metres(xmin) + " " + Metres(ymin) + " " + Metres(xmax) + " " +
               Metres(ymax);
    }
    return "?";
}

int ProcessorPlan::TypeCode(bool position) const {
    switch (kind) {
    case Kind::Delete:
        return 1;
    case Kind::Undelete:
        return 2;
    case Kind::Move:
        return position ? 3 : 4;
    case Kind::Interpolate:
        return position ? (linear ? 6 : 5) : (linear ? 8 : 7);
    case Kind::Smooth:
        return position ? 11 : 12;
    case Kind::FillGaps:
        return 13;
    case Kind::Revert:
        return 0;
    }
    return 0;
}

std::string ProcessorPlan::Describe() const {
    switch (kind) {
    case Kind::Delete:
        return "delete";
    case Kind::Undelete:
        return "undelete";
    case Kind::Move:
        return valueMove ? "move " + Metres(dv) : "move " + Metres(dx) + " " + Metres(dy);
    case Kind::Interpolate:
        return linear ? "interpolate linear" : "interpolate cubic";
    case Kind::Smooth:
        return "smooth";
    case Kind::FillGaps: {
        std::string text = "fill-gaps";
        if (maxGap > 0.0)
            text += " " + maxGapText;
        if (maxFill != DEFAULT_MAX_FILL)
            text += " max " + std::to_string(maxFill);
        return text;
    }
    case Kind::Revert:
        return "revert";
    }
    return "?";
}

int EditPlan::SelectionTypeCode() const {
    return selections.size() == 1 ? selections[0].TypeCode() : MULTI_SELECTION;
}

std::string EditPlan::Describe() const {
    std::string text = processor.Describe() + " on " + (item.empty() ? "position" : item) + " at ";
    // A long list is shown by its ends.
    const std::size_t shown = selections.size() > 4 ? 2 : selections.size();
    for (std::size_t i = 0; i < shown; ++i)
        text += (i ? " + " : "") + selections[i].Describe();
    if (shown < selections.size())
        text += " + ... + " + selections.back().Describe() + " (" +
                std::to_string(selections.size()) + " selections)";
    if (!rules.empty())
        text += selections.empty() ? "" : " and ";
    for (std::size_t i = 0; i < rules.size(); ++i)
        text += (i ? " + " : "") + rules[i].Describe();
    return text;
}

} // namespace tavproc
