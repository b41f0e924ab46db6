#include "host/TideStationDataSource.h"

#include "host/AttributeNames.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

bool ParseNumber(const std::string& text, double& value) {
    if (text.empty())
        return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(begin, &end);
    if (end != begin + text.size() || errno == ERANGE || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool Digits(const std::string& s, std::size_t at, std::size_t count, unsigned& value) {
    if (at + count > s.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

// YYYY-MM-DDTHH:MM[:SS[.fraction]][Z], read as UTC.
bool ParseIsoTime(const std::string& s, double& seconds) {
    unsigned year, month, day, hour, minute, second = 0;
    if (!Digits(s, 0, 4, year) || s.size() < 16 || s[4] != '-' || !Digits(s, 5, 2, month) ||
        s[7] != '-' || !Digits(s, 8, 2, day) || s[10] != 'T' || !Digits(s, 11, 2, hour) ||
        s[13] != ':' || !Digits(s, 14, 2, minute))
        return false;
    std::size_t at = 16;
    double fraction = 0.0;
    if (at < s.size() && s[at] == ':') {
        if (!Digits(s, at + 1, 2, second))
            return false;
        at += 3;
        if (at < s.size() && s[at] == '.') {
            std::size_t end = at + 1;
            while (end < s.size() && s[end] >= '0' && s[end] <= '9')
                ++end;
            if (end == at + 1 || !ParseNumber("0" + s.substr(at, end - at), fraction))
                return false;
            at = end;
        }
    }
    if (at < s.size() && s[at] == 'Z')
        ++at;
    static const unsigned monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (at != s.size() || month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] ||
        hour > 23 || minute > 59 || second > 60)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap)
        return false;
    seconds = static_cast<double>(DaysFromCivil(year, month, day) * 86400LL + hour * 3600LL +
                                  minute * 60LL + second) +
              fraction;
    return true;
}

bool ParseTime(const std::string& text, double& seconds) {
    return ParseNumber(text, seconds) || ParseIsoTime(text, seconds);
}

// The shortest text that reads back as the same double.
std::string FormatHeight(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

CString Located(const CString& path, std::size_t line, const std::string& reason) {
    std::ostringstream out;
    out << path.str() << ":" << line << ": " << reason;
    return CString(out.str());
}

} // namespace

TideStationDataSource::TideStationDataSource(const CString& path) : m_path(path) {}

TideStationDataSource::~TideStationDataSource() = default;

const ItemSchema& TideStationDataSource::GetSchema() {
    static const ItemSchema* schema = ItemSchema::Value("height").Intern();
    return *schema;
}

std::unique_ptr<TideStationDataSource> TideStationDataSource::Load(const CString& path,
                                                                   CString& error) {
    std::unique_ptr<TideStationDataSource> source(new TideStationDataSource(path));
    if (!source->GetStamp(source->m_stamp)) {
        error = path.str() + ": no such file";
        return nullptr;
    }
    if (!source->Read(source->m_records, source->m_lines, error))
        return nullptr;
    return source;
}

bool TideStationDataSource::GetStamp(Stamp& stamp) const {
    std::error_code ec;
    const fs::path file(m_path.str());
    if (!fs::is_regular_file(file, ec))
        return false;
    auto modified = fs::last_write_time(file, ec);
    if (ec)
        return false;
    std::uintmax_t size = fs::file_size(file, ec);
    if (ec)
        return false;
    stamp.modified = static_cast<std::int64_t>(modified.time_since_epoch().count());
    stamp.size = size;
    return true;
}

bool TideStationDataSource::Read(std::vector<Record>& records, std::vector<Line>& lines,
                                 CString& error) const {
    std::ifstream in(m_path.str(), std::ios::binary);
    if (!in) {
        error = m_path.str() + ": cannot be read";
        return false;
    }
    records.clear();
    lines.clear();
    std::string text;
    std::size_t previousLine = 0;
    while (std::getline(in, text)) {
        const std::size_t number = lines.size() + 1;
        Line line;
        std::size_t end = text.size();
        if (end > 0 && text[end - 1] == '\r')
            --end;
        std::size_t start = 0;
        while (start < end && (text[start] == ' ' || text[start] == '\t'))
            ++start;
        if (start == end || text[start] == '#') {
            line.head = text;
            lines.push_back(std::move(line));
            continue;
        }
        // time, separators, height, trailing blanks
        std::size_t timeEnd = start;
        while (timeEnd < end && !IsSeparator(text[timeEnd]))
            ++timeEnd;
        std::size_t heightStart = timeEnd;
        int commas = 0;
        while (heightStart < end && IsSeparator(text[heightStart]))
            commas += text[heightStart++] == ',';
        std::size_t heightEnd = heightStart;
        while (heightEnd < end && !IsSeparator(text[heightEnd]))
            ++heightEnd;
        std::size_t rest = heightEnd;
        while (rest < end && (text[rest] == ' ' || text[rest] == '\t'))
            ++rest;
        if (heightStart == end || commas > 1 || rest != end) {
            error = Located(m_path, number, "expected a time and a height");
            return false;
        }
        Record record{0.0, 0.0, lines.size()};
        const std::string timeText = text.substr(start, timeEnd - start);
        line.head = text.substr(0, heightStart);
        line.height = text.substr(heightStart, heightEnd - heightStart);
        line.read = line.height;
        line.tail = text.substr(heightEnd);
        if (!ParseTime(timeText, record.time)) {
            error = Located(m_path, number,
                            "time '" + timeText +
                                "' is neither seconds since 1970 nor a UTC date-time");
            return false;
        }
        if (!ParseNumber(line.height, record.height)) {
            error = Located(m_path, number, "height '" + line.height + "' is not a finite number");
            return false;
        }
        if (!records.empty() && !(record.time > records.back().time)) {
            error = Located(m_path, number,
                            "time does not increase after line " + std::to_string(previousLine));
            return false;
        }
        previousLine = number;
        records.push_back(record);
        lines.push_back(std::move(line));
    }
    if (in.bad()) {
        error = m_path.str() + ": cannot be read";
        return false;
    }
    return true;
}

bool TideStationDataSource::Write(const std::vector<Line>& lines) const {
    std::string text;
    for (const Line& line : lines) {
        text += line.head;
        text += line.height;
        text += line.tail;
        text += '\n';
    }
    struct stat original {};
    if (::stat(m_path.str().c_str(), &original) != 0)
        return false;
    std::string temp = m_path.str() + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, original.st_mode & 07777) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    // On disk before the rename, so that a crash never leaves a short file under the name.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), m_path.str().c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

bool TideStationDataSource::PrepareSource() {
    Stamp now;
    if (!GetStamp(now))
        return false;
    if (now == m_stamp)
        return true;
    std::vector<Record> records;
    std::vector<Line> lines;
    CString error;
    if (!Read(records, lines, error))
        return false;
    m_records.swap(records);
    m_lines.swap(lines);
    m_stamp = now;
    return true;
}

long TideStationDataSource::Find(int mode, double time) const {
    if (m_records.empty() || (mode != SEARCH_FIRST && std::isnan(time)))
        return -1;
    auto byTime = [](const Record& r, double t) { return r.time < t; };
    auto timeBefore = [](double t, const Record& r) { return t < r.time; };
    const auto begin = m_records.begin();
    const auto end = m_records.end();
    long index = -1;
    switch (mode) {
    case SEARCH_FIRST:
        index = 0;
        break;
    case SEARCH_NEXT:
    case SEARCH_AFTER:
        index = std::upper_bound(begin, end, time, timeBefore) - begin;
        break;
    case SEARCH_PREVIOUS:
    case SEARCH_BEFORE:
        index = (std::lower_bound(begin, end, time, byTime) - begin) - 1;
        break;
    case SEARCH_AT_OR_AFTER:
        index = std::lower_bound(begin, end, time, byTime) - begin;
        break;
    case SEARCH_AT_OR_BEFORE:
        index = (std::upper_bound(begin, end, time, timeBefore) - begin) - 1;
        break;
    default:
        return -1;
    }
    return index >= 0 && index < static_cast<long>(m_records.size()) ? index : -1;
}

void TideStationDataSource::FillBlock(std::size_t index, CDataBlock& block) const {
    const Record& r = m_records[index];
    block.Assign(&GetSchema(), &r.height);
    block.m_time = r.time;
    block.SetStatus(0);
    block.SetDataId(CDataId());
}

bool TideStationDataSource::GetDataBlock(int mode, double& time, CDataBlock& block) {
    const bool fromBlock = mode == SEARCH_NEXT || mode == SEARCH_PREVIOUS;
    long index = Find(mode, fromBlock ? block.m_time : time);
    if (index < 0)
        return false;
    FillBlock(static_cast<std::size_t>(index), block);
    time = block.m_time;
    return true;
}

bool TideStationDataSource::GetDataTime(int mode, double& time, long& index) {
    long found = Find(mode, time);
    if (found < 0)
        return false;
    index = found;
    time = m_records[static_cast<std::size_t>(found)].time;
    return true;
}

bool TideStationDataSource::GetRecord(std::size_t index, double& time, double& height) const {
    if (index >= m_records.size())
        return false;
    time = m_records[index].time;
    height = m_records[index].height;
    return true;
}

long TideStationDataSource::FindExact(double time) const {
    long index = Find(SEARCH_AT_OR_AFTER, time);
    if (index < 0 || m_records[static_cast<std::size_t>(index)].time != time)
        return -1;
    return index;
}

TideStationDataSource::PlanResult
TideStationDataSource::PlanUpdate(const Record& record, const CAttributeMap& map, double& height) {
    double value = 0.0;
    unsigned int at = 0;
    if (map.GetAttribValue(ATTR_SETDELETEFLAG, value, at) && value != 0.0)
        return PLAN_REFUSED;
    height = record.height;
    double shift = 0.0;
    if (!map.GetAttribValue(ATTR_VALUESHIFT, shift, at))
        return PLAN_UNCHANGED;
    if (!std::isfinite(shift))
        return PLAN_NOT_FINITE;
    if (map.GetAttribValue(ATTR_ELTINDEX, value, at) && value != 0.0)
        return PLAN_REFUSED;
    int entry = 65535;
    map.GetAttribValue(ATTR_ARRAYINDEX, entry, at);
    if (entry != 65535 && entry != 0)
        return PLAN_REFUSED;
    height = record.height + shift;
    return std::isfinite(height) ? PLAN_APPLY : PLAN_NOT_FINITE;
}

bool TideStationDataSource::WriteHeight(Record& record, double height, std::string text) {
    Line& line = m_lines[record.line];
    line.height.swap(text);
    if (!Write(m_lines)) {
        line.height.swap(text);
        return false;
    }
    record.height = height;
    GetStamp(m_stamp);
    return true;
}

bool TideStationDataSource::UpdateDataBlock(CDataBlock block, const CAttributeMap& map) {
    long index = FindExact(block.m_time);
    if (index < 0)
        return false;
    Record& record = m_records[static_cast<std::size_t>(index)];
    double height = 0.0;
    switch (PlanUpdate(record, map, height)) {
    case PLAN_UNCHANGED:
        return true;
    case PLAN_APPLY:
        return WriteHeight(record, height, FormatHeight(height));
    default:
        return false;
    }
}

bool TideStationDataSource::UpdateKeepsFinite(const CDataBlock& block,
                                              const CAttributeMap& map) const {
    long index = FindExact(block.m_time);
    double height = 0.0;
    return index < 0 ||
           PlanUpdate(m_records[static_cast<std::size_t>(index)], map, height) != PLAN_NOT_FINITE;
}

bool TideStationDataSource::RestoreDataBlock(const CDataBlock& block) {
    long index = FindExact(block.m_time);
    if (index < 0 || block.GetValues().size() != 1)
        return false;
    const double height = block.GetValues()[0];
    if (!std::isfinite(height))
        return false;
    Record& record = m_records[static_cast<std::size_t>(index)];
    if (std::memcmp(&height, &record.height, sizeof height) == 0)
        return true;
    // The height as the file had it when it was read, where that is the value put back, so
    // that an undo leaves the very text it found.
    const Line& line = m_lines[record.line];
    double read = 0.0;
    const bool asRead =
        ParseNumber(line.read, read) && std::memcmp(&read, &height, sizeof height) == 0;
    return WriteHeight(record, height, asRead ? line.read : FormatHeight(height));
}
