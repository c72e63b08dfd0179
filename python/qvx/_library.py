"""The shared library beside this file and the prototypes of what the package calls."""

import ctypes
import os

LIBRARY_NAME = "libqvx_python.so"
PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_NAME)

# CDLL, not PyDLL: ctypes releases the GIL for the duration of every call,
# so divisions on several threads run at the same time.
lib = ctypes.CDLL(PATH)

_i32 = ctypes.c_int32
_u64 = ctypes.c_uint64
_ptr = ctypes.c_void_p  # rows are passed as plain addresses


class QvxSize(ctypes.Structure):
    _fields_ = [("width", _i32), ("height", _i32)]


def _proto(name, restype, *argtypes):
    f = getattr(lib, name)
    f.restype = restype
    f.argtypes = list(argtypes)
    return f


qvxGetStatusString = _proto("qvxGetStatusString", ctypes.c_char_p, _i32)
qvxGetVersion = _proto("qvxGetVersion", ctypes.c_char_p)

qvxGetCpuFeatures = _proto("qvxGetCpuFeatures", _i32, ctypes.POINTER(_u64), ctypes.c_void_p)
qvxSelectCodePath = _proto("qvxSelectCodePath", _i32)
qvxSelectCodePathByType = _proto("qvxSelectCodePathByType", _i32, _i32)
qvxGetEnabledFeatures = _proto("qvxGetEnabledFeatures", _u64)
qvxSetEnabledFeatures = _proto("qvxSetEnabledFeatures", _i32, _u64)
qvxGetCodePathIndex = _proto("qvxGetCodePathIndex", _i32)
qvxGetCodePathName = _proto("qvxGetCodePathName", ctypes.c_char_p, _i32)
qvxSetCodePathIndex = _proto("qvxSetCodePathIndex", _i32, _i32)

qvxiDiv = _proto("qvxiDiv", _i32, _ptr, _i32, _ptr, _i32, _ptr, _i32, QvxSize)

# Row kernels: (divisor, dividend, dst, len[, scaleFactor]) -> non-zero on a zero divisor.
divScalarByRowRcp = _proto("divScalarByRowRcp", _i32, _ptr, _ptr, _ptr, _i32)
divRowComplexRcp = _proto("divRowComplexRcp", _i32, _ptr, _ptr, _ptr, _i32)
divRowComplexGuarded = _proto("divRowComplexGuarded", _i32, _ptr, _ptr, _ptr, _i32)
divRowF64 = _proto("divRowF64", _i32, _ptr, _ptr, _ptr, _i32)
divRowComplexF64 = _proto("divRowComplexF64", _i32, _ptr, _ptr, _ptr, _i32)
divRowS32Scaled = _proto("divRowS32Scaled", _i32, _ptr, _ptr, _ptr, _i32, _i32)
divRowS32ByS16Scaled = _proto("divRowS32ByS16Scaled", _i32, _ptr, _ptr, _ptr, _i32, _i32)
