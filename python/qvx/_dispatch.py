"""Code-path selection, the running path, the processor's features, the version."""

import ctypes
import enum
import operator

from . import _library as _c
from ._status import QvxError, Status, as_status

PATH_COUNT = 6
_INT32 = (-(2**31), 2**31 - 1)


class Feature(enum.IntFlag):
    """The bits of a feature mask (qvxFeat*)."""

    MMX = 0x1
    SSE = 0x2
    SSE2 = 0x4
    SSE3 = 0x8
    SSSE3 = 0x10
    MOVBE = 0x20
    SSE41 = 0x40
    SSE42 = 0x80
    AVX = 0x100
    AVX_OS = 0x200  # the operating system saves the AVX register state
    AES = 0x400
    PCLMULQDQ = 0x800
    FAMILY11_EXT = 0x1000


def _int32(value, status):
    value = operator.index(value)
    if not _INT32[0] <= value <= _INT32[1]:
        raise QvxError(status, "%d does not fit a 32-bit argument" % value)
    return value


def features():
    """The processor's feature mask (qvxGetCpuFeatures, leaf 1 and XGETBV) as a Feature.

    Raises QvxError(CPU_UNSUPPORTED) on a processor that cannot be queried.
    """
    mask = ctypes.c_uint64(0)  # not the request tag: the plain feature query
    status = _c.qvxGetCpuFeatures(ctypes.byref(mask), None)
    if status != Status.OK:
        raise QvxError(status, "feature query")
    return Feature(mask.value)


def enabled_features():
    """The features the current selection enabled (qvxGetEnabledFeatures)."""
    return Feature(_c.qvxGetEnabledFeatures())


def select():
    """Automatic selection from the processor's features (qvxSelectCodePath).

    Every outcome stores a usable path; the returned Status tells how it was
    reached: OK, FOREIGN_VENDOR (another vendor, or no CPUID: the path is
    the one its features give) or CPU_UNSUPPORTED (no SSE2: path 0).
    The package runs it once when it is imported.
    """
    return as_status(_c.qvxSelectCodePath())


def select_type(code):
    """Forced selection by processor-type code (qvxSelectCodePathByType).

    -1 is the automatic selection and returns its Status. Other codes return
    Status.OK or raise QvxError, leaving the selection as it was: with
    UNKNOWN_CPU_TYPE or CPU_UNSUPPORTED where the library refuses the code,
    and with CPU_UNSUPPORTED where the code names a path this processor
    cannot run (the library itself would store it, and the next division
    would fault). The check and its undoing are not atomic: do not select
    while other threads divide.
    """
    code = _int32(code, Status.UNKNOWN_CPU_TYPE)
    before_path = _c.qvxGetCodePathIndex()
    before_features = _c.qvxGetEnabledFeatures()
    status = _c.qvxSelectCodePathByType(code)
    if code == -1:
        return as_status(status)
    if status != Status.OK:
        raise QvxError(status, "processor-type code %d" % code)
    path = _c.qvxGetCodePathIndex()
    forced_features = _c.qvxGetEnabledFeatures()
    # The safe setter checks the processor and stores the path again; only
    # the enabled features differ, and the forced ones are put back.
    if _c.qvxSetCodePathIndex(path) != Status.OK:
        if _c.qvxSetCodePathIndex(before_path) != Status.OK:
            _c.qvxSelectCodePath()
        _c.qvxSetEnabledFeatures(before_features)
        raise QvxError(
            Status.CPU_UNSUPPORTED,
            "processor-type code %d selects path %d %s, which this processor cannot run"
            % (code, path, path_name(path)),
        )
    _c.qvxSetEnabledFeatures(forced_features)
    return Status.OK


def active_path():
    """The index (0 to 5) of the path the next division runs (qvxGetCodePathIndex)."""
    return _c.qvxGetCodePathIndex()


def path_name(index):
    """The short name of path index (qvxGetCodePathName); QvxError(OUT_OF_RANGE) outside 0 to 5."""
    index = _int32(index, Status.OUT_OF_RANGE)
    name = _c.qvxGetCodePathName(index)
    if name is None:
        raise QvxError(Status.OUT_OF_RANGE, "path index %d" % index)
    return name.decode()


def set_path(index):
    """Makes path index the running one (qvxSetCodePathIndex, which checks the processor).

    Raises QvxError(OUT_OF_RANGE) outside 0 to 5 and QvxError(CPU_UNSUPPORTED)
    where the processor or its operating system lacks what the path needs;
    nothing changes then.
    """
    index = _int32(index, Status.OUT_OF_RANGE)
    status = _c.qvxSetCodePathIndex(index)
    if status != Status.OK:
        raise QvxError(status, "path index %d" % index)


def version():
    """The library's version string (qvxGetVersion)."""
    return _c.qvxGetVersion().decode()
