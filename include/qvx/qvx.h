/* The whole public interface of qvx, for C99 and C++. */
#ifndef QVX_QVX_H
#define QVX_QVX_H

#include <qvx/codepath.h>
#include <qvx/cpu_description.h>
#include <qvx/div.h>
#include <qvx/export.h>
#include <qvx/fp_env.h>
#include <qvx/kernels_f32.h>
#include <qvx/kernels_f64_s32.h>
#include <qvx/replay.h>
#include <qvx/status.h>
#include <qvx/version.h>

#endif
