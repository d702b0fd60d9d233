// The user's locale (country text) and the local clock, both settable.
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "fault_injection.h"
#include "platform.h"

namespace platform_impl {
namespace {

// One mutex guards both settings. An unset country makes the locale query fail, and an unset
// fixedTime lets GetLocalTime read the system clock.
struct LocaleClockState {
    std::mutex mutex;
    std::optional<std::string> country = std::string("1");
    std::optional<platform::SystemTime> fixedTime;
};

LocaleClockState& State() {
    static LocaleClockState* state = new LocaleClockState;
    return *state;
}

uint16_t DayOfWeek(int year, int month, int day) {
    // Sakamoto's method; 0 is Sunday.
    static constexpr int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as part of the year before, so that a leap day falls at the end
    // of the counted year.
    if (month < 3) year -= 1;
    // Keeps the index inside the table for months outside 1 to 12: month 13 gives 0, and month 0
    // gives -1, which is replaced by 0 below.
    const int index = (month - 1) % 12;
    // For 15 March 2024: 2024 + 506 - 20 + 5 + 2 + 15 = 2532, and 2532 % 7 = 5, a Friday.
    const int dow = (year + year / 4 - year / 100 + year / 400 + offsets[index < 0 ? 0 : index] + day) % 7;
    // In C++ the remainder of a negative sum is negative or zero, so it is moved up into 0 to 6.
    return static_cast<uint16_t>(dow < 0 ? dow + 7 : dow);
}

}  // namespace
}  // namespace platform_impl

namespace platform {

int32_t GetLocaleInfoA(uint32_t locale, uint32_t type, char* data, int32_t size) {
    using namespace platform_impl;
    if (ShouldFail(Call::GetLocaleInfoA)) return 0;
    if (locale != LOCALE_USER_DEFAULT || type != LOCALE_ICOUNTRY || size < 0) return 0;
    LocaleClockState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.country) return 0;
    const std::string& text = *state.country;
    const auto needed = static_cast<int32_t>(text.size() + 1);
    // Answered before data is checked, so the length can be asked for without a buffer, as
    // ReadUserCountry does.
    if (size == 0) return needed;
    // A buffer that is too small gets nothing, not a cut text: "49" needs 3 bytes with its NUL, so
    // size 2 returns 0.
    if (data == nullptr || size < needed) return 0;
    std::memcpy(data, text.c_str(), text.size() + 1);
    return needed;
}

void GetLocalTime(SystemTime* time) {
    using namespace platform_impl;
    if (time == nullptr) return;
    {
        LocaleClockState& state = State();
        std::lock_guard lock(state.mutex);
        // The copy is made under the lock, so a concurrent PlatformSetLocalTime cannot mix two
        // times. A fixed time does not advance between calls.
        if (state.fixedTime) {
            *time = *state.fixedTime;
            return;
        }
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm_year counts from 1900 and tm_mon from 0: 124 and 2 become 2024 and 3.
    time->year = static_cast<uint16_t>(local.tm_year + 1900);
    time->month = static_cast<uint16_t>(local.tm_mon + 1);
    time->dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time->day = static_cast<uint16_t>(local.tm_mday);
    time->hour = static_cast<uint16_t>(local.tm_hour);
    time->minute = static_cast<uint16_t>(local.tm_min);
    time->second = static_cast<uint16_t>(local.tm_sec);
    // Whole milliseconds, rounded down: 999999999 ns gives 999, so the value never reaches 1000.
    time->milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

}  // namespace platform

extern "C" {

void PlatformSetLocalTime(int year, int month, int day, int hour, int minute, int second) {
    using namespace platform_impl;
    platform::SystemTime time{};
    time.year = static_cast<uint16_t>(year);
    time.month = static_cast<uint16_t>(month);
    // Worked out from the date, so callers need not supply a matching weekday. The milliseconds
    // stay 0 from the initialisation above.
    time.dayOfWeek = DayOfWeek(year, month, day);
    time.day = static_cast<uint16_t>(day);
    time.hour = static_cast<uint16_t>(hour);
    time.minute = static_cast<uint16_t>(minute);
    time.second = static_cast<uint16_t>(second);
    LocaleClockState& state = State();
    std::lock_guard lock(state.mutex);
    state.fixedTime = time;
}

void PlatformUseSystemClock(void) {
    using namespace platform_impl;
    LocaleClockState& state = State();
    std::lock_guard lock(state.mutex);
    state.fixedTime.reset();
}

void PlatformSetUserCountry(const char* text) {
    using namespace platform_impl;
    LocaleClockState& state = State();
    std::lock_guard lock(state.mutex);
    if (text == nullptr) {
        // Null unsets the country, so queries return 0. An empty text is different: it is a value,
        // with a needed length of 1.
        state.country.reset();
    } else {
        state.country = std::string(text);
    }
}

}  // extern "C"
