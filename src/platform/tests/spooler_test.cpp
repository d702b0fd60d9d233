/*
 * Checks the printer calls against a registry of printers that the test fills itself. The fixture
 * empties the registry and adds "Office" with a 4-byte and an 8-byte value; tests then open a
 * printer, read values through the handle and close it. Open handles show in the live "printer"
 * count, and armed failures have to be cleared before the call is used normally again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform.h"

namespace {

using namespace platform;

class Spooler : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from an empty registry, so printers left by other tests cannot answer an open.
        PlatformResetPrinters();
        PlatformAddPrinter(u"Office");
        const uint32_t four = 0x01020304;
        PlatformSetPrinterData(u"Office", u"Window", REG_DWORD, &four, 4);
        const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        PlatformSetPrinterData(u"Office", u"Long", REG_BINARY, eight, 8);
    }
    void TearDown() override { PlatformResetPrinters(); }
};

TEST_F(Spooler, OpensARegisteredPrinterAndReadsItsValue) {
    const int32_t start = PlatformLiveCount("printer");
    Handle printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Office", &printer, nullptr));
    EXPECT_EQ(PlatformLiveCount("printer"), start + 1);
    uint32_t type = 0, needed = 0, value = 0;
    EXPECT_EQ(GetPrinterDataW(printer, u"Window", &type, reinterpret_cast<uint8_t*>(&value), 4, &needed),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(needed, 4u);
    // The four bytes come back in the order they were stored, so reading them into a uint32_t
    // restores the number on either byte order.
    EXPECT_EQ(value, 0x01020304u);
    EXPECT_TRUE(ClosePrinter(printer));
    EXPECT_EQ(PlatformLiveCount("printer"), start);
    EXPECT_FALSE(ClosePrinter(printer));  // a second close is refused
}

TEST_F(Spooler, ValueLongerThanTheBufferFailsAndCopiesNothing) {
    Handle printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Office", &printer, nullptr));
    // The fill pattern differs from every stored byte (1 to 8), so even a partial copy would show.
    uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    uint32_t needed = 0;
    EXPECT_EQ(GetPrinterDataW(printer, u"Long", nullptr, buffer, 4, &needed), ERROR_MORE_DATA);
    // The full length is reported although nothing was copied, so a caller can retry with a large
    // enough buffer.
    EXPECT_EQ(needed, 8u);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xAA);
    EXPECT_EQ(GetPrinterDataW(printer, u"Missing", nullptr, buffer, 4, &needed), ERROR_FILE_NOT_FOUND);
    ClosePrinter(printer);
}

TEST_F(Spooler, UnknownPrinterDoesNotOpen) {
    const int32_t start = PlatformLiveCount("printer");
    // Starts as non-null so that the check below proves a failed open writes null to the handle.
    Handle printer = reinterpret_cast<Handle>(1);
    EXPECT_FALSE(OpenPrinterW(u"Nobody", &printer, nullptr));
    EXPECT_EQ(printer, nullptr);
    EXPECT_FALSE(OpenPrinterW(nullptr, &printer, nullptr));
    EXPECT_EQ(PlatformLiveCount("printer"), start);
    uint32_t needed = 0, value = 0;
    EXPECT_EQ(GetPrinterDataW(nullptr, u"Window", nullptr, reinterpret_cast<uint8_t*>(&value), 4, &needed),
              ERROR_INVALID_HANDLE);
}

TEST_F(Spooler, InjectedFailuresOfOpenAndReadClearAgain) {
    PlatformFailCall("OpenPrinterW", 0);
    Handle printer = nullptr;
    EXPECT_FALSE(OpenPrinterW(u"Office", &printer, nullptr));
    PlatformFailCall("OpenPrinterW", -1);
    ASSERT_TRUE(OpenPrinterW(u"Office", &printer, nullptr));
    uint32_t needed = 0, value = 0;
    // One more read succeeds and the following ones fail until cleared.
    PlatformFailCall("GetPrinterDataW", 1);
    EXPECT_EQ(GetPrinterDataW(printer, u"Window", nullptr, reinterpret_cast<uint8_t*>(&value), 4, &needed),
              ERROR_SUCCESS);
    EXPECT_NE(GetPrinterDataW(printer, u"Window", nullptr, reinterpret_cast<uint8_t*>(&value), 4, &needed),
              ERROR_SUCCESS);
    PlatformFailCall("GetPrinterDataW", -1);
    EXPECT_EQ(GetPrinterDataW(printer, u"Window", nullptr, reinterpret_cast<uint8_t*>(&value), 4, &needed),
              ERROR_SUCCESS);
    ClosePrinter(printer);
}

TEST_F(Spooler, SettingDataAddsThePrinterAndReplacesValues) {
    const uint32_t one = 1, two = 2;
    // "Lab" was never added with PlatformAddPrinter; setting a value is enough to make it
    // openable.
    PlatformSetPrinterData(u"Lab", u"V", REG_DWORD, &one, 4);
    PlatformSetPrinterData(u"Lab", u"V", REG_DWORD, &two, 4);
    Handle printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Lab", &printer, nullptr));
    uint32_t needed = 0, value = 0;
    EXPECT_EQ(GetPrinterDataW(printer, u"V", nullptr, reinterpret_cast<uint8_t*>(&value), 4, &needed),
              ERROR_SUCCESS);
    // The second set replaced the value under the same name, so 1 is gone.
    EXPECT_EQ(value, 2u);
    ClosePrinter(printer);
}

}  // namespace
