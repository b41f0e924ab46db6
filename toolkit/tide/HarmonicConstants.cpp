#include "toolkit/tide/HarmonicConstants.h"

#include "toolkit/common/TimeText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>

namespace tavproc {

namespace {

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

bool IsHeader(const std::vector<std::string>& w) {
    if (w.size() < 5)
        return false;
    const std::string a = Upper(w[0]), b = Upper(w[1]), c = Upper(w[2]), d = Upper(w[3]),
                      e = Upper(w[4]);
    return (a == "NO" || a == "NO." || a == "#") && b == "NAME" &&
           (c == "AMPL" || c == "AMPLITUDE") && (d == "EPOCH" || d == "PHASE") && e == "SPEED";
}

// "Time meridian: X" or "Time zone: X": the text X, or empty.
std::string MeridianText(const std::string& line) {
    const std::string u = Upper(Trim(line));
    for (const char* key : {"TIME MERIDIAN:", "TIME ZONE:", "MERIDIAN:"})
        if (u.rfind(key, 0) == 0)
            return Trim(Trim(line).substr(std::string(key).size()));
    return "";
}

} // namespace

bool HarmonicConstants::ParseMeridian(const std::string& text, double& west) {
    std::string u = Upper(Trim(text));
    u.erase(std::remove(u.begin(), u.end(), ' '), u.end());
    for (std::size_t at; (at = u.find("\xC2\xB0")) != std::string::npos;)
        u.erase(at, 2); // a degree sign
    if (u == "GMT" || u == "UTC" || u == "GREENWICH" || u == "0" || u == "UT") {
        west = 0.0;
        return true;
    }
    if (u.empty())
        return false;
    double sign = -1.0; // a bare number: degrees east positive, as longitudes are written
    std::string number = u;
    const char last = u.back();
    if (last == 'W' || last == 'E') {
        sign = last == 'W' ? 1.0 : -1.0;
        number = u.substr(0, u.size() - 1);
    }
    double v = 0.0;
    if (!TimeText::ParseNumber(number, v) || !std::isfinite(v) || std::fabs(v) > 180.0)
        return false;
    west = sign * v;
    if (west == 0.0)
        west = 0.0;
    return true;
}

bool HarmonicConstants::Read(const std::string& path, const std::string& meridian,
                             HarmonicConstants& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read harmonic constants '" + path + "'";
        return false;
    }
    return Parse(in, path, meridian, out, error);
}

bool HarmonicConstants::Parse(std::istream& in, const std::string& source,
                              const std::string& meridian, HarmonicConstants& out,
                              std::string& error) {
    out = HarmonicConstants();
    out.source = source;
    auto fail = [&](std::size_t line, const std::string& what) {
        error = source + (line ? ":" + std::to_string(line) : std::string()) + ": " + what;
        return false;
    };
    std::optional<double> fileMeridian;
    std::size_t fileMeridianLine = 0;
    bool header = false;
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string text = Trim(line);
        if (text.empty() || (text[0] == '#' && !IsHeader(Words(text))))
            continue;
        std::vector<std::string> w = Words(text);
        if (!header) {
            const std::string m = MeridianText(text);
            if (!m.empty()) {
                double west = 0.0;
                if (!ParseMeridian(m, west))
                    return fail(number, "'" + m +
                                            "' is not a time meridian (GMT, or degrees such as "
                                            "75W or 120E)");
                fileMeridian = west;
                fileMeridianLine = number;
            } else if (IsHeader(w)) {
                header = true;
            }
            continue;
        }
        if (w.size() < 5)
            return fail(number, "a constituent line needs five fields (number, name, amplitude, "
                                "phase, speed); it has " +
                                    std::to_string(w.size()));
        if (w.size() > 5)
            return fail(number, "more than five fields ('" + w[5] + "' follows the speed)");
        Entry e;
        e.line = number;
        e.constituent = TideAstronomy::Find(w[1]);
        if (!e.constituent)
            return fail(number, "unknown constituent '" + w[1] + "'");
        const char* names[] = {"amplitude", "phase", "speed"};
        double* fields[] = {&e.amplitude, &e.phase, &e.speed};
        for (int k = 0; k < 3; ++k)
            if (!TimeText::ParseNumber(w[2 + k], *fields[k]) || !std::isfinite(*fields[k]))
                return fail(number, "the " + std::string(names[k]) + " of " + w[1] + " '" +
                                        w[2 + k] + "' is not a number");
        if (e.amplitude < 0.0)
            return fail(number, "the amplitude of " + w[1] + " is negative (" + w[2] + ")");
        if (e.phase < 0.0 || e.phase > 360.0)
            return fail(number, "the phase of " + w[1] + " is not between 0 and 360 degrees (" +
                                    w[3] + ")");
        const double expected = e.constituent->Speed();
        // The speed as written, to half a unit of its last digit (and the rounding of ours).
        const std::size_t dot = w[4].find('.');
        const int decimals = dot == std::string::npos ? 0 : static_cast<int>(w[4].size() - dot - 1);
        if (std::fabs(e.speed - expected) > 0.5 * std::pow(10.0, -decimals) + 2e-6)
            return fail(number, "the speed of " + w[1] + " is " + w[4] + " degrees per hour; " +
                                    e.constituent->name + " runs at " + std::to_string(expected));
        for (const Entry& other : out.entries)
            if (other.constituent == e.constituent)
                return fail(number, w[1] + " is given twice (also on line " +
                                        std::to_string(other.line) + ")");
        out.entries.push_back(e);
    }
    if (!header)
        return fail(0, "no table of constituents (a header line 'No Name Ampl Epoch Speed')");
    if (out.entries.empty())
        return fail(0, "the table holds no constituent");
    double west = 0.0;
    if (!meridian.empty()) {
        if (!ParseMeridian(meridian, west))
            return fail(0, "'" + meridian +
                               "' is not a time meridian (GMT, or degrees such as 75W or 120E)");
        if (fileMeridian && std::fabs(*fileMeridian - west) > 1e-9)
            return fail(fileMeridianLine, "the file gives its phases for another meridian than "
                                          "the one given (" +
                                              meridian + ")");
        out.meridianFrom = fileMeridian ? "the file" : "--meridian";
    } else if (fileMeridian) {
        west = *fileMeridian;
        out.meridianFrom = "the file";
    } else {
        return fail(0, "the file does not say the time meridian of its phases (a line 'Time "
                       "meridian: GMT' or 'Time meridian: 75W' before the table); give it with "
                       "--meridian");
    }
    out.meridianWest = west;
    for (Entry& e : out.entries) {
        double g = std::fmod(e.phase + e.speed * west / 15.0, 360.0);
        e.phase = g < 0.0 ? g + 360.0 : g;
    }
    return true;
}

} // namespace tavproc
