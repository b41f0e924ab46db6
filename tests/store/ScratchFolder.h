#pragma once

#include <string>

namespace tavtest::store {

// A fresh folder under the system's temporary folder for one test, removed with everything in
// it when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    const std::string& Root() const { return m_root; }
    // The path of `name` in the folder.
    std::string Path(const std::string& name) const { return m_root + "/" + name; }

private:
    std::string m_root;
};

} // namespace tavtest::store
