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
    FlushFileBuffers,
    MoveFileExW,
    Count
};

// True when this call of `call` is to fail; counts the call as a success
// otherwise.
bool ShouldFail(Call call);

// Counts one change of the file system that succeeded; ends the process when
// PlatformExitAfterChanges asked for it at this change.
void CountChange();

}  // namespace platform_impl

#endif
