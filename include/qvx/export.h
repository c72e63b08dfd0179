/* Linkage and visibility of the public operations.
 *
 * Windows: qvx.dll exports the operations and its consumers import them
 * (__declspec(dllimport), the default). A program that links the static
 * libqvx.a instead defines QVX_STATIC before including any qvx header (the
 * CMake target of a static build does it for its consumers). QVX_BUILDING
 * is the library's own. */
#ifndef QVX_EXPORT_H
#define QVX_EXPORT_H

#if defined(_WIN32)
#if defined(QVX_BUILDING)
#define QVX_API __declspec(dllexport)
#elif defined(QVX_STATIC)
#define QVX_API
#else
#define QVX_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define QVX_API __attribute__((visibility("default")))
#else
#define QVX_API
#endif

#ifdef __cplusplus
#define QVX_EXTERN_C_BEGIN extern "C" {
#define QVX_EXTERN_C_END }
#else
#define QVX_EXTERN_C_BEGIN
#define QVX_EXTERN_C_END
#endif

#endif
