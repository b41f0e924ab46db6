#pragma once

#include <filesystem>
#include <string>

namespace tavtest {

// A fresh folder under the system's temporary folder for one test, removed with everything in
// it when the object goes.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::filesystem::path& Path() const { return m_path; }
    // The full path of `name` in the folder.
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    std::string operator/(const std::string& name) const { return File(name); }
    // Writes `text` to the file `name` in the folder and returns its full path.
    std::string Write(const std::string& name, const std::string& text) const;
    // The whole text of the file `name` in the folder.
    std::string Read(const std::string& name) const;
    // The names of the files in the folder, sorted.
    std::string Listing() const;

private:
    std::filesystem::path m_path;
};

} // namespace tavtest
