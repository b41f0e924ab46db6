#pragma once

#include "support/TempFolder.h"
#include "toolkit/import/ImportData.h"
#include "toolkit/import/Importer.h"
#include "tools/tavproc/ToolApp.h"

#include <gtest/gtest.h>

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
