#pragma once

#include "support/TempFolder.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/import/ImportData.h"
#include "toolkit/import/Importer.h"
#include "toolkit/report/InfoReport.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"
#include "tools/tavproc/ToolApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tooltest {

// Imports text given inline; a failed import fails the test.
inline tavproc::ImportData Import(const std::string& text, const std::string& format,
                                  tavproc::ImportOptions options = {}) {
    options.format = format;
    tavproc::ImportData data;
    std::string error;
    EXPECT_TRUE(tavproc::Importer::ImportText(text, "inline", options, data, error)) << error;
    return data;
}

inline std::vector<std::size_t> Lines(const tavproc::ImportData& data,
                                      tavproc::RejectReason reason) {
    return data.rejects.FirstLines(reason);
}

// The item of that name; a name that finds no item fails the current test.
inline CDataId FindItem(const DAX::FileAccess& file, const std::string& name) {
    std::string error;
    CDataId id = tavproc::SurveyLayout::FindItem(file, name, "the file", error);
    EXPECT_TRUE(id.IsValid()) << error;
    return id;
}

// The item's blocks; a read that fails fails the current test.
inline tavproc::Series ReadSeries(const DAX::FileAccess& file, const CDataId& id) {
    tavproc::Series series;
    std::string error;
    EXPECT_TRUE(tavproc::SeriesReader::Read(file, id, series, error)) << error;
    return series;
}

// A table of `fixes` fixes a second apart from `t0` along X (1000, 1001, ...) at Y 2000, with a
// depth of 10 + 0.1 i at fix i; with `spike`, the sixth fix is thrown to Y 2050.
inline std::string StraightTrack(double t0, int fixes, bool spike) {
    std::string csv = "time,x,y,depth\n";
    for (int i = 0; i < fixes; ++i)
        csv += std::to_string(t0 + i) + "," + std::to_string(1000 + i) + "," +
               (spike && i == 5 ? "2050" : "2000") + "," + std::to_string(10.0 + i * 0.1) + "\n";
    return csv;
}

// The item's blocks as the file on disk holds them (opened and closed again).
inline tavproc::Series ReadItem(const std::string& path, const std::string& item) {
    tavproc::SurveyStore store;
    std::string error;
    EXPECT_TRUE(store.Open(path, error)) << error;
    if (!store.Access())
        return {};
    return ReadSeries(*store.Access(), FindItem(*store.Access(), item));
}

// The files of a folder, by name.
inline std::vector<std::string> Files(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The info report; a report that fails fails the current test.
inline std::string Info(const DAX::FileAccess& file, const std::string& path) {
    std::string report, error;
    EXPECT_TRUE(tavproc::InfoReport::Describe(file, path, report, error)) << error;
    return report;
}

// A fresh folder for one test, removed with the object.
using tavtest::TempFolder;

// What a command run in process gave.
struct Result {
    int status;
    std::string out, err;
};

inline Result RunTool(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    tavproc::ToolApp app(in, out, err);
    int status = app.Run(args);
    return {status, out.str(), err.str()};
}

inline std::size_t LineCount(const std::string& text) {
    std::size_t n = 0;
    for (char c : text)
        n += c == '\n' ? 1 : 0;
    return n;
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The real recordings, or empty when TAVPROC_REALDATA does not name a folder.
inline std::string RealData() {
    const char* path = std::getenv("TAVPROC_REALDATA");
    if (!path || !std::filesystem::is_directory(path))
        return "";
    return path;
}

} // namespace tooltest
