#pragma once

#include "host/HostExport.h"

#include <functional>
#include <string>

// The version handshake of a module with the host. A version is packed one byte per part from
// the top: 4.0.0.10 is 0x0400000A.
//
// `version` is the module's, `path` the relative path of its main source file and
// `buildDateTime` its build's date and time as the compiler gives them ("Jan 30 2013 12:15:44").
// True when the module may run with this host: by default when its major version (the top
// byte) equals the host's. Null texts count as empty.
TAVHOST_API bool CheckDllVersion(unsigned int version, const char* path, const char* buildDateTime);

// The host's side of CheckDllVersion: the host's version, a policy that a host or a test puts in
// place of the major-version rule, and a record of the calls.
class TAVHOST_API VersionControl {
public:
    struct Call {
        unsigned int version = 0;
        std::string path;
        std::string buildDateTime;
    };
    // Decides a check in place of the major-version rule.
    using Policy = std::function<bool(const Call&)>;

    static constexpr unsigned int DEFAULT_HOST_VERSION = 0x0400000A;

    static unsigned int GetHostVersion();
    static void SetHostVersion(unsigned int version);
    // An empty policy restores the major-version rule.
    static void SetPolicy(Policy policy);
    // The last call of CheckDllVersion, and how many there were since the last Reset.
    static const Call& GetLastCall();
    static int GetCallCount();
    // Back to the default host version, the major-version rule and no recorded calls.
    static void Reset();

    static bool Check(const Call& call);

private:
    struct State {
        unsigned int hostVersion = DEFAULT_HOST_VERSION;
        Policy policy;
        Call lastCall;
        int callCount = 0;
    };
    static State& Get();
};
