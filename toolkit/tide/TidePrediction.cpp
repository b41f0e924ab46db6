#include "toolkit/tide/TidePrediction.h"

#include "toolkit/common/TimeText.h"

#include <cmath>

namespace tavproc {

namespace {
constexpr double RAD = 3.14159265358979323846 / 180.0;
}

TidePrediction::TidePrediction(HarmonicConstants constants, double z0)
    : m_constants(std::move(constants)), m_z0(z0) {}

void TidePrediction::YearOf(double seconds, double& start, double& length, int& year) {
    const long long days = static_cast<long long>(std::floor(seconds / 86400.0));
    int m = 0, d = 0;
    TimeText::CivilFromDays(days, year, m, d);
    start = static_cast<double>(TimeText::DaysFromCivil(year, 1, 1)) * 86400.0;
    length = static_cast<double>(TimeText::DaysFromCivil(year + 1, 1, 1)) * 86400.0 - start;
}

const TidePrediction::Year& TidePrediction::YearTerms(double seconds) const {
    double start = 0.0, length = 0.0;
    int year = 0;
    YearOf(seconds, start, length, year);
    auto found = m_years.find(year);
    if (found != m_years.end())
        return found->second;
    Year y;
    y.start = start;
    const double middle = start + length / 2.0;
    for (const HarmonicConstants::Entry& e : m_constants.entries) {
        const TideAstronomy::Node n = TideAstronomy::NodeCorrection(*e.constituent, middle);
        const double v0 = TideAstronomy::EquilibriumArgument(*e.constituent, start);
        y.argument.push_back(std::fmod(v0 + n.u - e.phase, 360.0));
        y.factor.push_back(n.f * e.amplitude);
    }
    return m_years.emplace(year, std::move(y)).first->second;
}

double TidePrediction::Tide(double seconds) const {
    const Year& y = YearTerms(seconds);
    const double hours = (seconds - y.start) / 3600.0;
    double sum = 0.0;
    for (std::size_t k = 0; k < m_constants.entries.size(); ++k) {
        const double angle = std::fmod(m_constants.entries[k].speed * hours, 360.0) + y.argument[k];
        sum += y.factor[k] * std::cos(angle * RAD);
    }
    return sum;
}

double TidePrediction::Level(double seconds) const {
    return m_z0 + Tide(seconds);
}

} // namespace tavproc
