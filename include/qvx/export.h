/* Linkage and visibility of the public operations. */
#ifndef QVX_EXPORT_H
#define QVX_EXPORT_H

#if defined(__GNUC__)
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
