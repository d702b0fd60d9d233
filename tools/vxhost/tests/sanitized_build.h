// Whether the tests are built with AddressSanitizer or ThreadSanitizer, whose
// shadow memory makes address-space limits and huge-page layouts meaningless.
#ifndef VXHOST_TESTS_SANITIZED_BUILD_H
#define VXHOST_TESTS_SANITIZED_BUILD_H

namespace vxhost {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace vxhost

#endif
