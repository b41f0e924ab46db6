// Fuzz target: a tide-station file of arbitrary bytes read by TideStationDataSource. A file it
// takes must hold one record per line that is not a comment, in strictly increasing time, with
// finite heights; every search must find the record a plain scan finds; and a height changed
// through UpdateDataBlock must be the only change when the file is read back, down to the text
// of every other line.
#include "FuzzInput.h"

#include "host/AttributeNames.h"
#include "host/CAttributeMap.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"
#include "host/TideStationDataSource.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tavfuzz::FuzzInput;

std::string ScratchPath() {
    return (tavfuzz::ScratchFolder() / "station.txt").string();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The lines of a text as a line reader sees them: split at '\n', no empty line after a final one.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool IsComment(const std::string& line) {
    std::size_t end = line.size();
    if (end > 0 && line[end - 1] == '\r')
        --end;
    std::size_t i = 0;
    while (i < end && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i == end || line[i] == '#';
}

struct Rec {
    double time;
    double height;
};

std::vector<Rec> Records(const TideStationDataSource& source) {
    std::vector<Rec> records(source.GetRecordCount());
    for (std::size_t i = 0; i < records.size(); ++i)
        FUZZ_CHECK(source.GetRecord(i, records[i].time, records[i].height));
    return records;
}

// The record a search must find, by a plain scan: its index, or -1.
int Expect(const std::vector<Rec>& r, int mode, double time) {
    const int n = static_cast<int>(r.size());
    if (std::isnan(time) && mode != TideStationDataSource::SEARCH_FIRST)
        return -1;
    switch (mode) {
    case TideStationDataSource::SEARCH_FIRST:
        return n > 0 ? 0 : -1;
    case TideStationDataSource::SEARCH_NEXT:
    case TideStationDataSource::SEARCH_AFTER:
        for (int i = 0; i < n; ++i)
            if (r[i].time > time)
                return i;
        return -1;
    case TideStationDataSource::SEARCH_AT_OR_AFTER:
        for (int i = 0; i < n; ++i)
            if (r[i].time >= time)
                return i;
        return -1;
    case TideStationDataSource::SEARCH_PREVIOUS:
    case TideStationDataSource::SEARCH_BEFORE:
        for (int i = n - 1; i >= 0; --i)
            if (r[i].time < time)
                return i;
        return -1;
    case TideStationDataSource::SEARCH_AT_OR_BEFORE:
        for (int i = n - 1; i >= 0; --i)
            if (r[i].time <= time)
                return i;
        return -1;
    default:
        return -1;
    }
}

void CheckSearches(FuzzInput& in, TideStationDataSource& source, const std::vector<Rec>& r) {
    static const int modes[] = {2, 4, 5, 6, 7, 9, 12, 3};
    for (int k = 0; k < 16 && !in.Empty(); ++k) {
        int mode = modes[in.Below(8)];
        double time = in.Number();
        if (!r.empty() && in.Bool())
            time = r[in.Below(static_cast<unsigned>(r.size()))].time + (in.Below(3) - 1.0) * 0.5;
        int want = Expect(r, mode, time);
        CDataBlock block(CDataId(), TideStationDataSource::GetSchema(), time);
        double t = time;
        bool got = in.Bool() ? source.GetDataBlock(mode, t, block) : [&] {
            long index = -1;
            bool ok = source.GetDataTime(mode, t, index);
            FUZZ_CHECK(!ok || index == want);
            return ok;
        }();
        FUZZ_CHECK(got == (want >= 0));
        if (got)
            FUZZ_CHECK(t == r[want].time);
        else
            FUZZ_CHECK(tavfuzz::SameDouble(t, time));
    }
}

// A height shift with the attributes a value move may carry, and whether the source must take
// it: a record at exactly the time, element 0, entry 0 or none, no deleted mark, a finite result.
void CheckUpdate(FuzzInput& in, const std::string& path, TideStationDataSource& source,
                 const std::vector<Rec>& r) {
    if (r.empty())
        return;
    const std::size_t k = in.Below(static_cast<unsigned>(r.size()));
    const double shift = in.Below(8) == 0 ? in.Number() : (in.Below(200) - 100.0) / 8.0;
    CAttributeMap map;
    map.AppendNew(ATTR_VALUESHIFT, CTavDouble(shift));
    bool fits = std::isfinite(r[k].height + shift);
    if (in.Below(4) == 0) {
        unsigned e = in.Below(3);
        map.AppendNew(ATTR_ELTINDEX, CTavDouble(e));
        fits = fits && e == 0;
    }
    if (in.Below(4) == 0) {
        static const int entries[] = {0, 65535, 1};
        int entry = entries[in.Below(3)];
        map.AppendNew(ATTR_ARRAYINDEX, CTavInt(entry));
        fits = fits && entry != 1;
    }
    if (in.Below(4) == 0) {
        bool mark = in.Bool();
        map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(mark ? 1 : 0));
        fits = fits && !mark;
    }
    const double time = in.Below(8) == 0 ? r[k].time + 0.25 : r[k].time;
    fits = fits && time == r[k].time;

    const std::string before = ReadAll(path);
    CDataBlock block(CDataId(), TideStationDataSource::GetSchema(), time);
    FUZZ_CHECK(source.UpdateDataBlock(block, map) == fits);
    const std::string after = ReadAll(path);
    if (!fits) {
        FUZZ_CHECK(after == before);
        FUZZ_CHECK(source.GetRecordCount() == r.size());
        return;
    }
    // Read back afresh: only that height changed, and only the text of its line.
    CString error;
    std::unique_ptr<TideStationDataSource> again = TideStationDataSource::Load(path.c_str(), error);
    FUZZ_CHECK(again != nullptr);
    std::vector<Rec> now = Records(*again);
    FUZZ_CHECK(now.size() == r.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        FUZZ_CHECK(now[i].time == r[i].time);
        FUZZ_CHECK(now[i].height == (i == k ? r[i].height + shift : r[i].height));
    }
    std::vector<std::string> oldLines = Lines(before);
    std::vector<std::string> newLines = Lines(after);
    FUZZ_CHECK(oldLines.size() == newLines.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < oldLines.size(); ++i)
        changed += oldLines[i] != newLines[i];
    FUZZ_CHECK(changed <= 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first bytes drive the checks; the rest is the file.
    FuzzInput in(data, size < 64 ? 0 : 64);
    const std::uint8_t* text = data + (size < 64 ? 0 : 64);
    const std::size_t length = size < 64 ? size : size - 64;
    const std::string path = ScratchPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(text), static_cast<std::streamsize>(length));
    }
    CString error;
    std::unique_ptr<TideStationDataSource> source =
        TideStationDataSource::Load(path.c_str(), error);
    if (!source) {
        FUZZ_CHECK(!error.str().empty());
        return 0;
    }
    std::vector<Rec> r = Records(*source);
    std::size_t records = 0;
    for (const std::string& line : Lines(std::string(reinterpret_cast<const char*>(text), length)))
        records += !IsComment(line);
    FUZZ_CHECK(r.size() == records);
    for (std::size_t i = 0; i < r.size(); ++i) {
        FUZZ_CHECK(std::isfinite(r[i].time) && std::isfinite(r[i].height));
        FUZZ_CHECK(i == 0 || r[i - 1].time < r[i].time);
    }
    CheckSearches(in, *source, r);
    CheckUpdate(in, path, *source, r);
    return 0;
}
