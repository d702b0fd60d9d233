/*
 * Makes chosen platform calls fail and can end the process at a chosen file change.
 * PlatformFailCall and PlatformExitAfterChanges store countdowns in one state behind a mutex, and
 * the platform functions run them down through ShouldFail and CountChange.
 */
#include "fault_injection.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform_control.h"

namespace platform_impl {
namespace {

// Indexed by the value of Call, so the order must match the enum: PlatformFailCall turns a name's
// position into the index that ShouldFail reads.
constexpr std::array<std::string_view, static_cast<std::size_t>(Call::Count)> kCallNames = {
    "GlobalAlloc", "OpenPrinterW", "GetPrinterDataW", "GetLocaleInfoA",
    "FindResourceW", "CreateFileW", "ReadFile", "WriteFile",
    "SetFilePointer", "GetFileSize", "DeleteFileW", "FlushFileBuffers",
    "MoveFileExW",
};

struct FaultState {
    std::mutex mutex;
    // Successes left before the call starts failing; -1 never fails.
    std::array<int64_t, static_cast<std::size_t>(Call::Count)> remaining{};
    // Changes left before the process ends; 0 never ends it.
    int32_t changesLeft = 0;
    int32_t exitCode = 0;
    // Zero would mean failing from the first call on, so the array cannot stay zero-initialised.
    FaultState() { remaining.fill(-1); }
};

FaultState& State() {
    static FaultState state;
    return state;
}

}  // namespace

bool ShouldFail(Call call) {
    FaultState& state = State();
    std::lock_guard lock(state.mutex);
    int64_t& left = state.remaining[static_cast<std::size_t>(call)];
    if (left < 0) return false;
    // The count stays at 0, so the call keeps failing until it is set anew. With after = 2, two
    // calls succeed and the third and later ones fail.
    if (left == 0) return true;
    --left;
    return false;
}

void CountChange() {
    FaultState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.changesLeft <= 0) return;
    // _exit skips atexit handlers, static destructors and stdio flushing, so nothing more is
    // written by them after this change.
    if (--state.changesLeft == 0) ::_exit(state.exitCode);
}

}  // namespace platform_impl

extern "C" void PlatformExitAfterChanges(int32_t changes, int32_t exitCode) {
    using namespace platform_impl;
    FaultState& state = State();
    std::lock_guard lock(state.mutex);
    state.changesLeft = changes > 0 ? changes : 0;
    state.exitCode = exitCode;
}

extern "C" void PlatformFailCall(const char* function, int32_t after) {
    using namespace platform_impl;
    if (function == nullptr) return;
    const std::string_view name(function);
    for (std::size_t i = 0; i < kCallNames.size(); ++i) {
        if (kCallNames[i] == name) {
            FaultState& state = State();
            std::lock_guard lock(state.mutex);
            state.remaining[i] = after < 0 ? -1 : after;
            return;
        }
    }
}
