#include "host/VersionControl.h"

bool CheckDllVersion(unsigned int version, const char* path, const char* buildDateTime) {
    VersionControl::Call call;
    call.version = version;
    call.path = path ? path : "";
    call.buildDateTime = buildDateTime ? buildDateTime : "";
    return VersionControl::Check(call);
}

VersionControl::State& VersionControl::Get() {
    static State state;
    return state;
}

unsigned int VersionControl::GetHostVersion() {
    return Get().hostVersion;
}

void VersionControl::SetHostVersion(unsigned int version) {
    Get().hostVersion = version;
}

void VersionControl::SetPolicy(Policy policy) {
    Get().policy = std::move(policy);
}

const VersionControl::Call& VersionControl::GetLastCall() {
    return Get().lastCall;
}

int VersionControl::GetCallCount() {
    return Get().callCount;
}

void VersionControl::Reset() {
    Get() = State();
}

bool VersionControl::Check(const Call& call) {
    State& state = Get();
    state.lastCall = call;
    ++state.callCount;
    if (state.policy) {
        // A copy, so that a policy may replace itself while it decides.
        Policy policy = state.policy;
        return policy(call);
    }
    return (call.version >> 24) == (state.hostVersion >> 24);
}
