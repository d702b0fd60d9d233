/* Export and linkage helpers shared by the public headers. */
#ifndef VX_EXPORT_H
#define VX_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
/* Keeps the entry points visible when a library is built with hidden symbols by default. */
#define VX_API __attribute__((visibility("default")))
#else
#define VX_API
#endif

#ifdef __cplusplus
#define VX_EXTERN_C_BEGIN extern "C" {
#define VX_EXTERN_C_END }
#else
#define VX_EXTERN_C_BEGIN
#define VX_EXTERN_C_END
#endif

#ifndef __cplusplus
#include <uchar.h> /* char16_t */
#endif

#if defined(__cplusplus)
#define VX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
/* C11 spelling; both branches take a message, so shared headers compile as either language. */
#define VX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#endif
