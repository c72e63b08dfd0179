"""The library called directly through its C interface on raw buffers, as the
reference the package is compared with, and the code paths of this processor."""

import ctypes
import os

import numpy as np
import pytest

import qvx

# The package's own copy of the library; the same process-wide selection.
LIB = ctypes.CDLL(os.path.join(os.path.dirname(qvx.__file__), "libqvx_python.so"))

_i32, _u64, _p = ctypes.c_int32, ctypes.c_uint64, ctypes.c_void_p


class Size(ctypes.Structure):
    _fields_ = [("width", _i32), ("height", _i32)]


def _declare(name, restype, *argtypes):
    f = getattr(LIB, name)
    f.restype, f.argtypes = restype, list(argtypes)


_declare("qvxiDiv", _i32, _p, _i32, _p, _i32, _p, _i32, Size)
for _k in ("divScalarByRowRcp", "divRowComplexRcp", "divRowComplexGuarded", "divRowF64",
           "divRowComplexF64"):
    _declare(_k, _i32, _p, _p, _p, _i32)
for _k in ("divRowS32Scaled", "divRowS32ByS16Scaled"):
    _declare(_k, _i32, _p, _p, _p, _i32, _i32)
_declare("qvxGetStatusString", ctypes.c_char_p, _i32)
_declare("qvxGetStatusName", ctypes.c_char_p, _i32)
_declare("qvxGetFeatureName", ctypes.c_char_p, _i32)
_declare("qvxGetCodePathIndex", _i32)
_declare("qvxGetCodePathName", ctypes.c_char_p, _i32)
_declare("qvxGetEnabledFeatures", _u64)
_declare("qvxGetCpuFeatures", _i32, ctypes.POINTER(_u64), _p)
_declare("qvxGetVersion", ctypes.c_char_p)
_declare("qvxSelectCodePath", _i32)
_declare("qvxGetStatusName", ctypes.c_char_p, _i32)


class Raw:
    """A raw buffer of nbytes whose start lies at offset modulo 16 (the kernels choose
    their grouping by address, so a reference row must lie as the package's does)."""

    def __init__(self, nbytes, offset=0, data=None):
        self._buf = ctypes.create_string_buffer(nbytes + 32)
        base = ctypes.addressof(self._buf)
        self.address = base + (offset - base) % 16
        self.nbytes = nbytes
        if data is not None:
            ctypes.memmove(self.address, bytes(data), nbytes)

    def read(self):
        return ctypes.string_at(self.address, self.nbytes)


def passed_as_is(row):
    """The package's documented rule: a row (the last axis) is divided where it lies
    when its elements are adjacent."""
    return row.shape[-1] <= 1 or row.strides[-1] == row.itemsize


def row_offsets(a):
    """Each row's start modulo 16 as the library sees it: where it lies, or in the
    copy the package makes of a row whose elements are not adjacent, which starts on
    a 16-byte boundary."""
    rows = [a[i] for i in np.ndindex(*a.shape[:-1])]
    if not passed_as_is(a):
        return [0] * len(rows)
    return [row.__array_interface__["data"][0] % 16 for row in rows]


def bits(a):
    """The element patterns as unsigned integers of the same size, for exact comparison."""
    a = np.ascontiguousarray(a)
    return a.view({2: np.uint16, 4: np.uint32, 8: np.uint64, 16: np.uint64}[a.itemsize])


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "slow: builds, installs or emulates (the CTest entry python_slow_test)")


@pytest.fixture(autouse=True)
def restore_selection():
    yield
    qvx.select()


def _path_id(p):
    return "path%d-%s" % (p, qvx.path_name(p))


@pytest.fixture(params=range(qvx.PATH_COUNT), ids=_path_id)
def on_path(request):
    """Each code path in turn, skipped where this processor cannot run it."""
    p = request.param
    try:
        qvx.set_path(p)
    except qvx.QvxError as e:
        if e.status != qvx.Status.CPU_UNSUPPORTED:
            raise
        pytest.skip("path %d %s: this processor lacks what it needs" % (p, qvx.path_name(p)))
    return p
