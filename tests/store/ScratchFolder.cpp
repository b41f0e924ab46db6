/*
 * Makes a folder named by process id and a counter, so that tests running at once do not share
 * one.
 */
#include "store/ScratchFolder.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>

namespace tavtest::store {

ScratchFolder::ScratchFolder() {
    static std::atomic<int> counter{0};
    std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("tavproc-store-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    m_root = root.string();
}

ScratchFolder::~ScratchFolder() {
    // With an error code, a failed removal is ignored instead of thrown from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

} // namespace tavtest::store
