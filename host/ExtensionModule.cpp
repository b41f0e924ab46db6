/*
 * Keeps one shared list of attached applications, matched by object address, which Attach and
 * Detach count up and down and IsInResourceChain searches by handle.
 */
#include "host/ExtensionModule.h"

#include "host/CWinApp.h"

#include <algorithm>

std::vector<ExtensionModule::Entry>& ExtensionModule::Chain() {
    static std::vector<Entry> chain;
    return chain;
}

bool ExtensionModule::Attach(CWinApp& app, void* handle) {
    std::vector<Entry>& chain = Chain();
    auto it =
        std::find_if(chain.begin(), chain.end(), [&](const Entry& e) { return e.app == &app; });
    if (it != chain.end()) {
        // The handle passed with a repeat attach is ignored; the entry keeps the first one.
        ++it->attachCount;
        return true;
    }
    app.m_hInstance = handle;
    if (!app.InitInstance()) {
        app.m_hInstance = nullptr;
        return false;
    }
    // Added only after InitInstance succeeds, so a failed start leaves no entry and the next
    // Attach tries again.
    chain.push_back(Entry{&app, handle, 1});
    return true;
}

void ExtensionModule::Detach(CWinApp& app) {
    std::vector<Entry>& chain = Chain();
    auto it =
        std::find_if(chain.begin(), chain.end(), [&](const Entry& e) { return e.app == &app; });
    // The count drops only when an entry was found: 2 becomes 1 and returns, 1 becomes 0 and goes
    // on to shut down.
    if (it == chain.end() || --it->attachCount > 0)
        return;
    // Erased before ExitInstance runs, so the iterator is not used after a call that might change
    // the list.
    chain.erase(it);
    app.ExitInstance();
    app.m_hInstance = nullptr;
}

bool ExtensionModule::IsInResourceChain(const void* handle) {
    const std::vector<Entry>& chain = Chain();
    return std::any_of(chain.begin(), chain.end(),
                       [&](const Entry& e) { return e.handle == handle; });
}
