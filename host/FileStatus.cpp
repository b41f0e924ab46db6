#include "host/FileStatus.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace DAX {

CString FileStatus::GetBuffer() const {
    double seconds = m_time.GetSeconds();
    std::time_t whole = static_cast<std::time_t>(std::floor(seconds));
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return CString(std::string(stamp) + " " + m_text.str());
}

bool FileStatus::SetBuffer(const CString& buffer) {
    const std::string& text = buffer.str();
    std::tm utc{};
    char rest = 0;
    if (text.size() < 21 || text[20] != ' ' ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%c", &utc.tm_year, &utc.tm_mon,
                    &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &rest) != 7)
        return false;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    m_time = CExTime(static_cast<double>(timegm(&utc)));
    m_text = CString(text.substr(21));
    return true;
}

} // namespace DAX
