/*
 * Checks the country text and the local clock, both of which the tests set through platform
 * controls. A setting stays in force until it is changed, so the tests put back country "1" and
 * the system clock.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform.h"

namespace {

using namespace platform;

TEST(Locale, AnswersTheCountryTextInTwoSteps) {
    PlatformSetUserCountry("49");
    const int32_t needed = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0);
    // Two characters and the NUL: the size asked for with a null buffer includes the terminator,
    // so a buffer of 2 is refused below.
    ASSERT_EQ(needed, 3);
    char text[3] = {};
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 2), 0);  // too small
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 3), 3);
    EXPECT_EQ(std::string(text), "49");
    PlatformSetUserCountry("1");
}

TEST(Locale, NullCountryAndInjectedFailureMakeTheReadFail) {
    PlatformSetUserCountry(nullptr);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0), 0);
    PlatformSetUserCountry("1");
    PlatformFailCall("GetLocaleInfoA", 0);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0), 0);
    PlatformFailCall("GetLocaleInfoA", -1);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0), 2);
}

TEST(Clock, FixedTimeIsAnsweredUntilTheSystemClockIsRestored) {
    PlatformSetLocalTime(2024, 2, 29, 23, 59, 58);
    SystemTime time{};
    GetLocalTime(&time);
    EXPECT_EQ(time.year, 2024);
    EXPECT_EQ(time.month, 2);
    EXPECT_EQ(time.day, 29);
    EXPECT_EQ(time.hour, 23);
    EXPECT_EQ(time.minute, 59);
    EXPECT_EQ(time.second, 58);
    EXPECT_EQ(time.dayOfWeek, 4);  // a Thursday
    PlatformUseSystemClock();
    GetLocalTime(&time);
    // The fixed year was 2024, so a later year shows that the real clock answers again.
    EXPECT_GE(time.year, 2025);
}

}  // namespace
