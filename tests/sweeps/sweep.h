// Failure sweeps: a representative run is repeated with one platform call
// failing from its n-th use on (PlatformFailCall(name, n)), for n = 0, 1, 2,
// ... until a run no longer reaches the failure.
//
// Whether a run reached it is told by a probe: one more use of the same call
// right after the run, while the failure is still armed. The probe fails
// exactly when the run used the call at least n times. So every run up to and
// including the first with exactly n uses (the clean run's count) is probed
// as reached; all but that last one had a failure injected, and that last one
// must give the clean run's result.
#ifndef VX_SWEEP_H
#define VX_SWEEP_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform.h"
#include "platform_control.h"

namespace sweep {

// The platform's failure-injection names and a probe for each: one use of
// the call that answers whether it succeeded and holds nothing afterwards.
inline bool Probe(const std::string& call) {
    using namespace platform;
    if (call == "GlobalAlloc") {
        HGlobal block = GlobalAlloc(GPTR, 1);
        if (block != nullptr) GlobalFree(block);
        return block != nullptr;
    }
    if (call == "OpenPrinterW" || call == "GetPrinterDataW") {
        PlatformAddPrinter(u"SweepProbe");
        if (call == "OpenPrinterW") {
            Handle h = nullptr;
            const bool ok = OpenPrinterW(u"SweepProbe", &h, nullptr) != 0;
            if (ok) ClosePrinter(h);
            return ok;
        }
        PlatformFailCall("OpenPrinterW", -1);
        Handle h = nullptr;
        if (OpenPrinterW(u"SweepProbe", &h, nullptr) == 0) return true;
        const uint32_t v = 1;
        PlatformSetPrinterData(u"SweepProbe", u"Probe", REG_DWORD, &v, 4);
        uint32_t data = 0, needed = 0;
        const bool ok = GetPrinterDataW(h, u"Probe", nullptr, reinterpret_cast<uint8_t*>(&data), 4, &needed) ==
                        ERROR_SUCCESS;
        ClosePrinter(h);
        return ok;
    }
    if (call == "GetLocaleInfoA") {
        // The run's own country setting decides success; any set country will do.
        char text[16];
        return GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, sizeof text) != 0;
    }
    if (call == "FindResourceW") {
        const uint32_t module = PlatformRegisterModule("sweep_probe");
        const uint8_t byte = 0;
        PlatformAddResource(module, u"PROBE", 1, &byte, 1);
        return FindResourceW(module, MakeIntResource(1), u"PROBE") != nullptr;
    }
    // File calls: the probe works on a file of its own.
    const std::u16string path = u"/tmp/vx_sweep_probe.bin";
    if (call == "CreateFileW") {
        Handle f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) return false;
        CloseHandle(f);
        return true;
    }
    if (call == "DeleteFileW") {
        Handle f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        return DeleteFileW(path.c_str()) != 0;
    }
    if (call == "MoveFileExW") {
        const std::u16string target = u"/tmp/vx_sweep_probe.moved";
        Handle f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        const bool ok = MoveFileExW(path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        DeleteFileW(target.c_str());
        return ok;
    }
    Handle f = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return true;
    bool ok = false;
    uint8_t byte = 7;
    uint32_t done = 0;
    if (call == "ReadFile") ok = ReadFile(f, &byte, 1, &done, nullptr) != 0;
    else if (call == "WriteFile") ok = WriteFile(f, &byte, 1, &done, nullptr) != 0;
    else if (call == "SetFilePointer") ok = SetFilePointer(f, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
    else if (call == "GetFileSize") ok = GetFileSize(f, nullptr) != INVALID_FILE_SIZE;
    else if (call == "FlushFileBuffers") ok = FlushFileBuffers(f) != 0;
    CloseHandle(f);
    return ok;
}

// Sweeps one call over `run`. `check(n)` runs after the n-th run, with the
// failure cleared, asserts that what the run left is sound, and answers
// whether the run's result equals the clean run's. Answers the number of runs
// that had a failure injected.
inline int Sweep(const std::string& call, const std::function<void()>& run, const std::function<bool(int n)>& check,
                 int limit = 200000) {
    int reachedRuns = 0;
    bool lastClean = false;
    for (int n = 0; n < limit; ++n) {
        PlatformFailCall(call.c_str(), n);
        run();
        const bool reached = !Probe(call);
        PlatformFailCall(call.c_str(), -1);
        if (!reached) break;
        ++reachedRuns;
        lastClean = check(n);
        if (::testing::Test::HasFatalFailure()) return reachedRuns;
    }
    // The last run that reached the count used the call exactly n times and
    // was not harmed.
    EXPECT_TRUE(reachedRuns == 0 || lastClean) << call << ": the unharmed run differs from the clean run";
    const int injected = reachedRuns > 0 ? reachedRuns - 1 : 0;
    std::printf("  %s: %d injected failures\n", call.c_str(), injected);
    return injected;
}

inline void Report(const char* library, int injected) {
    std::printf("sweep %s: %d injected failures\n", library, injected);
    std::fflush(stdout);
}

}  // namespace sweep

#endif
