// Loading libTavProcessorsR.so through the host's module loader, with its version handshake.
#include "host/ModuleLoader.h"
#include "host/AppResources.h"
#include "host/ExtensionModule.h"
#include "host/VersionControl.h"
#include "module/ModuleEntry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

const char* const MODULE_PATH = TAVPROC_MODULE_PATH;
const char* const MODULE_NAME = "TavProcessorsModule";

// Whether `text` has the form of the compiler's date and time: "Jan 30 2013 12:15:44", a day
// below 10 padded with a space.
bool IsBuildDateTime(const std::string& text) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // '9' a digit, 'd' the tens of the day (a space or a digit), anything else itself.
    const std::string shape = "MMM d9 9999 99:99:99";
    if (text.size() != shape.size() ||
        std::none_of(std::begin(months), std::end(months),
                     [&](const char* m) { return text.compare(0, 3, m) == 0; }))
        return false;
    for (std::size_t i = 3; i < shape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        const bool ok = shape[i] == '9'   ? digit
                        : shape[i] == 'd' ? digit || text[i] == ' '
                                          : text[i] == shape[i];
        if (!ok)
            return false;
    }
    return true;
}

// Whether the library is mapped into the process at all, whoever opened it.
bool IsMapped() {
    void* handle = dlopen(MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

class ModuleLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        VersionControl::Reset();
        ASSERT_FALSE(IsMapped()) << "the test program must not load the library itself";
    }
    void TearDown() override { VersionControl::Reset(); }
};

TEST_F(ModuleLoaderTest, LoadsWhenTheCheckAcceptsAndChecksAfterLoadingResources) {
    const int requestsBefore = TAVMAIN::GetAPPResourceRequestCount();
    std::optional<int> requestsAtCheck;
    VersionControl::SetPolicy([&](const VersionControl::Call&) {
        requestsAtCheck = TAVMAIN::GetAPPResourceRequestCount();
        return true;
    });

    ModuleLoader loader;
    ASSERT_TRUE(loader.Load(MODULE_PATH, MODULE_NAME)) << loader.GetLastError();
    EXPECT_TRUE(loader.IsLoaded());
    EXPECT_TRUE(IsMapped());

    ASSERT_EQ(VersionControl::GetCallCount(), 1);
    const VersionControl::Call& call = VersionControl::GetLastCall();
    EXPECT_EQ(call.version, 0x0400000Au);
    EXPECT_EQ(call.path, ".\\TavProcessors");
    EXPECT_TRUE(IsBuildDateTime(call.buildDateTime)) << call.buildDateTime;
    // The resources were loaded once, before the check.
    EXPECT_EQ(requestsAtCheck, requestsBefore + 1);
    EXPECT_EQ(TAVMAIN::GetAPPResourceRequestCount(), requestsBefore + 1);

    loader.Unload();
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_FALSE(IsMapped());
}

TEST_F(ModuleLoaderTest, RefusedCheckUnloadsTheLibraryAndReportsFailure) {
    VersionControl::SetPolicy([](const VersionControl::Call&) { return false; });

    ModuleLoader loader;
    EXPECT_FALSE(loader.Load(MODULE_PATH, MODULE_NAME));
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_FALSE(loader.GetLastError().empty());
    EXPECT_EQ(VersionControl::GetCallCount(), 1);
    EXPECT_FALSE(IsMapped());

    // Once the host accepts, the same loader loads it.
    VersionControl::SetPolicy({});
    EXPECT_TRUE(loader.Load(MODULE_PATH, MODULE_NAME)) << loader.GetLastError();
}

TEST_F(ModuleLoaderTest, DefaultCheckAcceptsTheHostsMajorVersionOnly) {
    const struct {
        unsigned int hostVersion;
        bool loads;
    } cases[] = {
        {0x0400000A, true},  {0x04000000, true},  {0x04FFFFFF, true},
        {0x03000000, false}, {0x05000000, false}, {0x0000000A, false},
    };
    for (const auto& c : cases) {
        VersionControl::SetHostVersion(c.hostVersion);
        ModuleLoader loader;
        EXPECT_EQ(loader.Load(MODULE_PATH, MODULE_NAME), c.loads) << std::hex << c.hostVersion;
        loader.Unload();
        EXPECT_FALSE(IsMapped());
    }
}

TEST_F(ModuleLoaderTest, AttachedModuleJoinsTheResourceChainUntilItsLastLoaderUnloads) {
    ModuleLoader first;
    ModuleLoader second;
    ASSERT_TRUE(first.Load(MODULE_PATH, MODULE_NAME));
    void* handle = dlopen(MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    dlclose(handle);
    EXPECT_TRUE(ExtensionModule::IsInResourceChain(handle));

    // A second load attaches the same module again without a second start-up.
    ASSERT_TRUE(second.Load(MODULE_PATH, MODULE_NAME));
    EXPECT_EQ(VersionControl::GetCallCount(), 1);

    first.Unload();
    EXPECT_TRUE(ExtensionModule::IsInResourceChain(handle));
    EXPECT_TRUE(IsMapped());
    second.Unload();
    EXPECT_FALSE(ExtensionModule::IsInResourceChain(handle));
    EXPECT_FALSE(IsMapped());
}

TEST_F(ModuleLoaderTest, LoadFailsWithoutALibraryOrAStartUpEntry) {
    ModuleLoader loader;
    EXPECT_FALSE(loader.Load("/nonexistent/libTavProcessorsR.so", MODULE_NAME));
    EXPECT_NE(loader.GetLastError().find("cannot open"), std::string::npos);

    // The library has no entry for another module name; it is closed again.
    EXPECT_FALSE(loader.Load(MODULE_PATH, "OtherModule"));
    EXPECT_NE(loader.GetLastError().find("OtherModuleAttach"), std::string::npos);
    EXPECT_FALSE(IsMapped());
    EXPECT_EQ(VersionControl::GetCallCount(), 0);
}

TEST_F(ModuleLoaderTest, VersionResourceIsReadableFromTheLoadedModule) {
    ModuleLoader loader;
    ASSERT_TRUE(loader.Load(MODULE_PATH, MODULE_NAME)) << loader.GetLastError();
    auto version = reinterpret_cast<decltype(&TavProcessorsModuleVersion)>(
        loader.GetSymbol("TavProcessorsModuleVersion"));
    auto text = reinterpret_cast<decltype(&TavProcessorsModuleVersionText)>(
        loader.GetSymbol("TavProcessorsModuleVersionText"));
    ASSERT_NE(version, nullptr);
    ASSERT_NE(text, nullptr);

    EXPECT_EQ(version(), 0x0400000Au);
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"FileVersion", "4,0,0,10"},
        {"ProductVersion", "4,0,0,10"},
        {"FileDescription", "TavProcessors DLL"},
        {"InternalName", "TavProcessors"},
        {"OriginalFilename", "TavProcessors.DLL"},
        {"ProductName", "TavProcessors Dynamic Link Library"},
    };
    for (const auto& c : cases) {
        const char* got = text(c.name);
        ASSERT_NE(got, nullptr) << c.name;
        EXPECT_STREQ(got, c.text) << c.name;
    }
    EXPECT_EQ(text("CompanyName"), nullptr);
    EXPECT_EQ(text(nullptr), nullptr);
}

TEST(BuildDateTime, AcceptsOnlyTheCompilersForm) {
    for (const char* good : {"Jan 30 2013 12:15:44", "Dec  1 2025 00:00:00", __DATE__ " " __TIME__})
        EXPECT_TRUE(IsBuildDateTime(good)) << good;
    for (const char* bad : {"", "Jan 30 2013", "Foo 30 2013 12:15:44", "Jan 30 2013 12-15-44",
                            "2013-01-30 12:15:44 ", "Jan 30 2013 12:15:4x"})
        EXPECT_FALSE(IsBuildDateTime(bad)) << bad;
}

TEST(ModuleFile, FileNameCarriesTheModuleVersion) {
    // libTavProcessorsR.so links to the file named with the full version.
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(MODULE_PATH, resolved), nullptr);
    const std::string file = resolved;
    const std::string suffix = "/libTavProcessorsR.so.4.0.0.10";
    ASSERT_GE(file.size(), suffix.size());
    EXPECT_EQ(file.substr(file.size() - suffix.size()), suffix);
}

} // namespace
