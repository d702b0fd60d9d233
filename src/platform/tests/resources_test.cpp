/*
 * Checks the resource chain: a module is registered by name, bytes are added under a type and a
 * number, and Find, Load and Lock lead back to those bytes. Each test registers a module name of
 * its own, so their resources stay apart.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform.h"

namespace {

using namespace platform;

TEST(Resources, RegisteredResourceIsFoundLoadedAndLocked) {
    const uint32_t module = PlatformRegisterModule("resource-test");
    ASSERT_NE(module, 0u);
    // Registering a name again gives the existing module number, not a new one.
    EXPECT_EQ(PlatformRegisterModule("resource-test"), module);
    EXPECT_EQ(PlatformModuleInstance("resource-test"), module);
    const uint8_t bytes[3] = {7, 8, 9};
    ASSERT_EQ(PlatformAddResource(module, u"VXTABLE", 17160, bytes, 3), 0);
    HResource found = FindResourceW(module, MakeIntResource(17160), u"VXTABLE");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(module, found), 3u);
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, bytes, 3), 0);
}

TEST(Resources, MissingModuleTypeOrIdFindsNothing) {
    const uint32_t module = PlatformRegisterModule("resource-test-2");
    const uint8_t bytes[1] = {1};
    // Only this resource exists in the module, so each lookup below misses by exactly one part:
    // number, type or module.
    ASSERT_EQ(PlatformAddResource(module, u"VXTABLE", 5, bytes, 1), 0);
    EXPECT_EQ(FindResourceW(module, MakeIntResource(6), u"VXTABLE"), nullptr);
    EXPECT_EQ(FindResourceW(module, MakeIntResource(5), u"OTHER"), nullptr);
    EXPECT_EQ(FindResourceW(module + 1, MakeIntResource(5), u"VXTABLE"), nullptr);
    EXPECT_EQ(PlatformModuleInstance("never-registered"), 0u);
    EXPECT_EQ(PlatformAddResource(0xDEAD0000u, u"VXTABLE", 5, bytes, 1), -1);
    PlatformFailCall("FindResourceW", 0);
    EXPECT_EQ(FindResourceW(module, MakeIntResource(5), u"VXTABLE"), nullptr);
    PlatformFailCall("FindResourceW", -1);
    // The same lookup now succeeds, so the null before it came from the armed failure.
    EXPECT_NE(FindResourceW(module, MakeIntResource(5), u"VXTABLE"), nullptr);
}

}  // namespace
