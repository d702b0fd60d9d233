// Failure injection for the platform calls that PlatformFailCall names.
#ifndef PLATFORM_FAULT_INJECTION_H
#define PLATFORM_FAULT_INJECTION_H

#include <cstddef>

namespace platform_impl {

enum class Call : std::size_t {
    GlobalAlloc,
    OpenPrinterW,
    GetPrinterDataW,
    GetLocaleInfoA,
    FindResourceW,
    CreateFileW,
    ReadFile,
    WriteFile,
    SetFilePointer,
    GetFileSize,
    DeleteFileW,
    Count
};

// True when this call of `call` is to fail; counts the call as a success
// otherwise.
bool ShouldFail(Call call);

}  // namespace platform_impl

#endif
