// A small walk through what has been built so far: it loads the libraries
// and exercises the platform layer the way a host does (a printer with stored
// data, the heap, the locale, a file in a work directory).
#include <cstdio>
#include <cstring>
#include <string>

#include "platform.h"

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "vxsample: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace platform;
    const std::string workDir = argc > 1 ? argv[1] : "/tmp";

    PlatformAddPrinter(u"Sample Printer");
    const uint32_t window = 0x00160700;
    PlatformSetPrinterData(u"Sample Printer", u"SilentWindow", REG_DWORD, &window, 4);
    Handle printer = nullptr;
    if (!OpenPrinterW(u"Sample Printer", &printer, nullptr)) return Fail("cannot open the sample printer");
    uint32_t value = 0, type = 0, needed = 0;
    const uint32_t rc = GetPrinterDataW(printer, u"SilentWindow", &type, reinterpret_cast<uint8_t*>(&value), 4,
                                        &needed);
    ClosePrinter(printer);
    std::printf("printer data SilentWindow: code %u, type %u, %u bytes, value 0x%08X\n", rc, type, needed, value);

    PlatformSetUserCountry("49");
    char country[8] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, country, sizeof country);
    std::printf("user country: %s\n", country);

    const std::string path = workDir + "/vxsample.bin";
    const std::u16string widePath(path.begin(), path.end());
    Handle file = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail("cannot create a file in the work directory");
    WriteFile(file, "VXDB", 4, nullptr, nullptr);
    std::printf("wrote %u bytes to %s\n", GetFileSize(file, nullptr), path.c_str());
    CloseHandle(file);
    DeleteFileW(widePath.c_str());

    std::printf("held now: %d heap blocks, %d printer handles, %d files\n", PlatformLiveCount("heap"),
                PlatformLiveCount("printer"), PlatformLiveCount("file"));
    return 0;
}
