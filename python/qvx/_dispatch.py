"""Code-path selection, the running path, the processor's features, the version."""

import enum
import operator

from . import _qvx
from ._status import QvxError, Status, _constant_name, as_status

_PATHS = _qvx.paths()  # (name, description, requirements) by path index
PATH_COUNT = len(_PATHS)
_INT32 = (-(2**31), 2**31 - 1)

# The bits of a feature mask (qvxFeat*), named as the library names them.
Feature = enum.IntFlag(
    "Feature", [(_constant_name(name, "qvxFeat"), 1 << bit) for bit, name, _ in _qvx.feature_bits()],
    module=__name__)
Feature.__doc__ = "The bits of a feature mask (qvxFeat*)."


def _int32(value, status):
    value = operator.index(value)
    if not _INT32[0] <= value <= _INT32[1]:
        raise QvxError(status, "%d does not fit a 32-bit argument" % value)
    return value


def features():
    """The processor's feature mask (qvxGetCpuFeatures, leaf 1 and XGETBV) as a Feature.

    Raises QvxError(CPU_UNSUPPORTED) on a processor that cannot be queried.
    """
    status, mask = _qvx.cpu_features()
    if status != Status.OK:
        raise QvxError(status, "feature query")
    return Feature(mask)


def enabled_features():
    """The features the current selection enabled (qvxGetEnabledFeatures)."""
    return Feature(_qvx.enabled_features())


def select():
    """Automatic selection from the processor's features (qvxSelectCodePath).

    Every outcome stores a usable path; the returned Status tells how it was
    reached: OK, FOREIGN_VENDOR (another vendor, or no CPUID: the path is
    the one its features give) or CPU_UNSUPPORTED (no SSE2: path 0).
    The package runs it once when it is imported.
    """
    return as_status(_qvx.select_code_path())


def select_type(code):
    """Forced selection by processor-type code (qvxSelectCodePathByTypeChecked).

    -1 is the automatic selection and returns its Status. Other codes return
    Status.OK or raise QvxError and change nothing: UNKNOWN_CPU_TYPE for a
    code outside the table, CPU_UNSUPPORTED for the codes the library
    refuses and for a code whose path this processor cannot run. The check
    and the store are one library call, so a path the processor cannot run
    is never stored, also while other threads divide.
    """
    code = _int32(code, Status.UNKNOWN_CPU_TYPE)
    status = _qvx.select_code_path_by_type_checked(code)
    if code == -1:
        return as_status(status)
    if status != Status.OK:
        raise QvxError(status, "processor-type code %d" % code)
    return Status.OK


def active_path():
    """The index of the path the next division runs (qvxGetCodePathIndex)."""
    return _qvx.code_path_index()


def path_name(index):
    """The short name of path index (qvxGetCodePathName); QvxError(OUT_OF_RANGE) outside the paths."""
    index = _int32(index, Status.OUT_OF_RANGE)
    if not 0 <= index < PATH_COUNT:
        raise QvxError(Status.OUT_OF_RANGE, "path index %d" % index)
    return _PATHS[index][0]


def set_path(index):
    """Makes path index the running one (qvxSetCodePathIndex, which checks the processor).

    Raises QvxError(OUT_OF_RANGE) outside the paths and QvxError(CPU_UNSUPPORTED)
    where the processor or its operating system lacks what the path needs;
    nothing changes then.
    """
    index = _int32(index, Status.OUT_OF_RANGE)
    status = _qvx.set_code_path_index(index)
    if status != Status.OK:
        raise QvxError(status, "path index %d" % index)


def version():
    """The library's version string (qvxGetVersion)."""
    return _qvx.version()
