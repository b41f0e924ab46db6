#include "toolkit/edit/AngleEdit.h"

#include "host/AttributeNames.h"
#include "host/CAttributeMap.h"
#include "host/CDataBlock.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"
#include "processor/TavDataProcessorCreator.h"
#include "selection/TavDataSelection.h"
#include "selection/TavDataSelectionCreator.h"

#include <cmath>
#include <deque>

namespace tavproc {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int VALUE_MOVE = 4;
constexpr int MULTI_PROCESSOR = 10;
constexpr int HALF_WIDTH = 2; // the library's five-point window

double ReadValue(const TavProc::TavDataSelection& selection, const CDataBlock& block,
                 unsigned short status) {
    double value = 0.0;
    if (selection.GetArrayIndex() == TavProc::TavDataSelection::NO_ARRAY_INDEX)
        block.GetDataAsDouble(selection.GetDataY(), value, status, 1, false);
    else
        block.GetDataAsDouble(selection.GetDataY(), selection.GetArrayIndex(), value, status, 1,
                              false);
    return value;
}

} // namespace

double Angle::Wrap(double degrees) {
    if (!std::isfinite(degrees))
        return degrees;
    double w = std::fmod(degrees, 360.0);
    if (w < 0.0)
        w += 360.0;
    // fmod of a tiny negative number plus 360 rounds to 360 itself.
    return w >= 360.0 ? 0.0 : w;
}

double Angle::Difference(double to, double from) {
    double d = Wrap(to - from);
    return d >= 180.0 ? d - 360.0 : d;
}

bool Angle::Mean(const std::vector<double>& degrees, double& mean) {
    double s = 0.0, c = 0.0;
    for (double d : degrees) {
        s += std::sin(d * PI / 180.0);
        c += std::cos(d * PI / 180.0);
    }
    // A resultant this short has no direction worth the name: the values cancel.
    if (std::hypot(s, c) < 1e-9 * static_cast<double>(degrees.size()))
        return false;
    mean = Wrap(std::atan2(s, c) * 180.0 / PI);
    return true;
}

double Angle::ShiftTo(double value, double target) {
    double shift = target - value;
    // The sum may round onto 360 or below 0; step the shift until it lands inside.
    for (int i = 0; i < 64 && value + shift >= 360.0; ++i)
        shift = std::nextafter(shift, -INFINITY);
    for (int i = 0; i < 64 && value + shift < 0.0; ++i)
        shift = std::nextafter(shift, INFINITY);
    return shift;
}

AngleEditProcessor::AngleEditProcessor(Kind kind, double amount) : m_kind(kind), m_amount(amount) {}

AngleEditProcessor::~AngleEditProcessor() = default;

void AngleEditProcessor::AddStep(double time, double shift) {
    TavProc::TavDataSelection& own = *m_selection;
    std::unique_ptr<TavProc::TavDataSelection> step(
        TavProc::TavDataSelectionCreator().MakeSelection(
            TavProc::TavDataSelection::TIME, own.GetFileName(), own.GetDataId(), own.GetDataX(),
            own.GetDataY(), own.GetArrayIndex()));
    std::unique_ptr<TavProc::TavDataProcessor> move(
        TavProc::TavDataProcessorCreator().MakeProcessor(VALUE_MOVE));
    if (!step || !move)
        return;
    step->SetTimeMin(time);
    step->SetTimeMax(time);
    CAttributeMap map;
    map.AppendNew(ATTR_VALUESHIFT, CTavDouble(shift));
    map.AppendNew(ATTR_ELTINDEX, CTavDouble(own.GetDataY()));
    map.AppendNew(ATTR_ARRAYINDEX, CTavInt(own.GetArrayIndex()));
    move->Init(*step, map);
    m_steps->AddProcessor(move.release());
}

void AngleEditProcessor::Smooth() {
    TavProc::TavDataSelection& selection = *m_selection;
    struct Value {
        double time, value;
    };
    std::deque<Value> window;
    const std::size_t width = 2 * HALF_WIDTH + 1;
    auto feed = [&](double time, double value) {
        window.push_back({time, value});
        if (window.size() > width)
            window.pop_front();
        if (window.size() < width)
            return;
        std::vector<double> values;
        for (const Value& v : window)
            values.push_back(v.value);
        const Value& centre = window[HALF_WIDTH];
        double mean = 0.0;
        if (Angle::Mean(values, mean))
            AddStep(centre.time, Angle::ShiftTo(centre.value, mean));
    };
    std::vector<Point> before;
    selection.GetBefore(HALF_WIDTH, before);
    for (auto it = before.rbegin(); it != before.rend(); ++it)
        feed(it->x, it->y);
    CDataBlock block;
    unsigned short status = 0;
    for (bool ok = selection.GetFirst(block, status, false); ok;
         ok = selection.GetNext(block, status, false)) {
        if (status & CDataBlock::STATUS_DELETED)
            continue;
        feed(block.m_time, ReadValue(selection, block, status));
    }
    std::vector<Point> after;
    selection.GetAfter(HALF_WIDTH, after);
    for (const Point& p : after)
        feed(p.x, p.y);
}

bool AngleEditProcessor::Interpolate(double t, const std::vector<Point>& before,
                                     const std::vector<Point>& after, bool linear, double& value) {
    if (before.empty() || after.empty())
        return false;
    const Point& b0 = before[0];
    const Point& a0 = after[0];
    if (a0.x == b0.x)
        return false;
    // Unwrapped the short way round, each from the one before it in time.
    const double vb0 = b0.y;
    const double va0 = vb0 + Angle::Difference(a0.y, b0.y);
    if (linear || before.size() < 2 || after.size() < 2) {
        value = Angle::Wrap(vb0 + (va0 - vb0) * (t - b0.x) / (a0.x - b0.x));
        return true;
    }
    const Point& b1 = before[1];
    const Point& a1 = after[1];
    const double xs[4] = {b1.x, b0.x, a0.x, a1.x};
    const double vs[4] = {vb0 + Angle::Difference(b1.y, b0.y), vb0, va0,
                          va0 + Angle::Difference(a1.y, a0.y)};
    // The cubic through the four, in Lagrange's form.
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        double term = vs[i];
        for (int j = 0; j < 4; ++j) {
            if (j == i)
                continue;
            if (xs[i] == xs[j])
                return false;
            term *= (t - xs[j]) / (xs[i] - xs[j]);
        }
        sum += term;
    }
    value = Angle::Wrap(sum);
    return std::isfinite(value);
}

void AngleEditProcessor::InterpolateAll() {
    TavProc::TavDataSelection& selection = *m_selection;
    CDataBlock block;
    unsigned short status = 0;
    for (bool ok = selection.GetFirst(block, status, false); ok;
         ok = selection.GetNext(block, status, false)) {
        // Deleted blocks are interpolated like the others, as the library does.
        std::vector<Point> before, after;
        selection.GetBefore(2, before);
        selection.GetAfter(2, after);
        double value = 0.0;
        if (Interpolate(block.m_time, before, after, m_kind == Kind::InterpolateLinear, value))
            AddStep(block.m_time, Angle::ShiftTo(ReadValue(selection, block, status), value));
    }
}

void AngleEditProcessor::MoveAll() {
    TavProc::TavDataSelection& selection = *m_selection;
    CDataBlock block;
    unsigned short status = 0;
    for (bool ok = selection.GetFirst(block, status, false); ok;
         ok = selection.GetNext(block, status, false)) {
        const double value = ReadValue(selection, block, status);
        AddStep(block.m_time, Angle::ShiftTo(value, Angle::Wrap(value + m_amount)));
    }
}

bool AngleEditProcessor::DoProcessing() {
    if (!IsInitialised())
        return false;
    // Every step is computed before any runs, from the data as it is now.
    m_steps.reset(TavProc::TavDataProcessorCreator().MakeProcessor(MULTI_PROCESSOR));
    if (!m_steps)
        return false;
    switch (m_kind) {
    case Kind::Smooth:
        Smooth();
        break;
    case Kind::InterpolateLinear:
    case Kind::InterpolateCubic:
        InterpolateAll();
        break;
    case Kind::Move:
        MoveAll();
        break;
    }
    const bool result = m_steps->DoProcessing();
    Notify();
    return result;
}

bool AngleEditProcessor::UndoProcessing() {
    if (!m_steps)
        return false;
    const bool result = m_steps->UndoProcessing();
    Notify();
    m_steps.reset();
    return result;
}

std::unique_ptr<TavProc::TavDataProcessor> AngleEdit::MakeProcessor(const ProcessorPlan& edit) {
    using Kind = AngleEditProcessor::Kind;
    switch (edit.kind) {
    case ProcessorPlan::Kind::Smooth:
        return std::make_unique<AngleEditProcessor>(Kind::Smooth);
    case ProcessorPlan::Kind::Interpolate:
        return std::make_unique<AngleEditProcessor>(edit.linear ? Kind::InterpolateLinear
                                                                : Kind::InterpolateCubic);
    case ProcessorPlan::Kind::Move:
        return edit.valueMove ? std::make_unique<AngleEditProcessor>(Kind::Move, edit.dv) : nullptr;
    case ProcessorPlan::Kind::Delete:
    case ProcessorPlan::Kind::Undelete:
    case ProcessorPlan::Kind::FillGaps:
    case ProcessorPlan::Kind::Revert:
        break;
    }
    return nullptr;
}

} // namespace tavproc
