"""Another processor's quotients: its approximate reciprocal as a value, and the
checks of the replay keywords (path=, reciprocal=, residues=) the division
functions take."""

import enum
import operator
import os

from . import _qvx
from ._dispatch import PATH_COUNT, Feature, active_path, features
from ._status import QvxError, Status

# qvxRcpForm128, qvxRcpForm256 and the path whose kernel uses the 256-bit form.
_FORM_256 = 2
_WIDE_PATH = 5


class Kind(enum.IntEnum):
    """What a reciprocal is: qvxRcpExact (1/x correctly rounded, as emulators give)
    or qvxRcpTable (a captured table)."""

    EXACT = 1
    TABLE = 2


class Reciprocal(_qvx.ReciprocalBase):
    """A processor's approximate reciprocal (RCPPS, and VRCPPS where measured), for
    replaying that processor's quotients on this one.

    Made by Reciprocal.exact(), Reciprocal.capture() (this processor) or
    Reciprocal.load() (a reciprocal file); read-only. A reciprocal that cannot be
    made raises QvxError with the library's status, and nothing is loaded.
    """

    __slots__ = ()

    @classmethod
    def exact(cls):
        """The built-in exact reciprocal: 1/x correctly rounded under the caller's MXCSR."""
        return cls._exact()

    @classmethod
    def capture(cls):
        """This processor's reciprocal, measured and checked (qvxReciprocalCapture).
        QvxError RCP_NOT_TABULAR where it is no table (an emulator's: use exact()),
        NO_CODE_PATH without SSE."""
        return cls._capture()

    @classmethod
    def from_bytes(cls, data):
        """A reciprocal from a reciprocal file's bytes (any buffer). QvxError
        RCP_BAD_FORMAT, RCP_BAD_VERSION or RCP_BAD_CHECKSUM for bad bytes."""
        return cls._from_bytes(data)

    @classmethod
    def load(cls, source):
        """A reciprocal from a file name (str or os.PathLike), a binary file
        opened for reading, or the file's bytes. QvxError RCP_FILE_ERROR where the
        file cannot be read, else as from_bytes."""
        if isinstance(source, (bytes, bytearray, memoryview)):
            return cls._from_bytes(source)
        if isinstance(source, (str, os.PathLike)):
            return cls._load_file(source)
        read = getattr(source, "read", None)
        if read is None:
            raise TypeError("load takes a file name, a binary file or bytes, not %s"
                            % type(source).__name__)
        data = read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("the file gave %s, not bytes: open it in binary mode"
                            % type(data).__name__)
        return cls._from_bytes(data)

    def to_bytes(self):
        """The reciprocal file's bytes (qvxReciprocalSave)."""
        return self._to_bytes()

    def save(self, path):
        """Writes the reciprocal file (qvxReciprocalSaveFile); QvxError RCP_FILE_ERROR
        where it cannot be written."""
        self._save_file(path)

    def same_results(self, other):
        """True when both give the same results in every form both describe."""
        return self._same_results(other)

    def _field(i):  # noqa: N805 - builds the properties below
        return property(lambda self: self._info()[i])

    kind = property(lambda self: Kind(self._info()[0]),
                    doc="Kind.EXACT or Kind.TABLE")
    forms = _field(1)
    forms.__doc__ = "the forms described: bit 0 the 128-bit instruction, bit 1 the 256-bit one"
    forms_share_table = property(lambda self: bool(self._info()[2]),
                                 doc="True when both forms have one table")
    vendor = _field(3)
    vendor.__doc__ = "CPUID leaf 0: (EBX, EDX, ECX); zeros for the exact reciprocal"
    signature = _field(4)
    signature.__doc__ = "CPUID leaf 1: EAX"
    family = _field(5)
    model = _field(6)
    stepping = _field(7)
    brand = property(lambda self: self._info()[8].decode("ascii", "replace"),
                     doc="the brand string of CPUID leaves 0x80000002 to 4")
    index_bits = _field(9)
    result_bits = _field(10)
    zero_from_exponent = _field(11)
    zero_from_exponent.__doc__ = "the biased exponent from which the result is a signed zero"
    del _field

    @property
    def has_wide_form(self):
        """The 256-bit form (VRCPPS) is described: path 5 can be replayed."""
        return bool(self.forms & _FORM_256)

    def __repr__(self):
        if self.kind == Kind.EXACT:
            return "<qvx.Reciprocal exact>"
        return "<qvx.Reciprocal table of family 0x%X model 0x%X stepping %d>" % (
            self.family, self.model, self.stepping)


# Kinds of replay, in the compiled module's order.
DIVIDE, SCALAR, COMPLEX_RCP, COMPLEX_GUARDED = range(4)


def _residues(residues):
    if residues is None:
        return None
    try:
        values = tuple(operator.index(r) for r in residues)
    except TypeError:
        raise TypeError("residues must be None or three integers (divisor, dividend, dst), "
                        "not %r" % (residues,)) from None
    if len(values) != 3:
        raise ValueError("residues: three integers (divisor, dividend, dst), not %d"
                         % len(values))
    if not all(0 <= r < 32 for r in values):
        raise ValueError("residues %r: each an address modulo 32, 0 to 31" % (values,))
    return values


_sse2 = None


def _has_sse2():
    """The processor's SSE2, asked once: it does not change while the process runs."""
    global _sse2
    if _sse2 is None:
        _sse2 = Feature.SSE2 in features()
    return _sse2


# (kind, reciprocal, path, residues) -> (ufunc, call), for the calls whose
# arguments need no check beyond the key: each entry keeps its reciprocal
# alive, so the cache is bounded.
_made = {}
_MADE_MAX = 64


def replay_ufunc(kind, name, path, reciprocal, residues):
    """The ufunc of a replay and its call (for the direct way), after every check
    that can fail, so that a refused call writes nothing. kind DIVIDE takes a path
    (None: the one in use); the further kernels run no path. Made once per
    reciprocal, path and residues."""
    if type(reciprocal) is Reciprocal and (type(path) is int or path is None) and (
            residues is None or type(residues) is tuple):
        key = (kind, reciprocal, active_path() if path is None and kind == DIVIDE else path,
               residues)
        try:
            return _made[key]
        except (KeyError, TypeError):  # new, or residues that cannot be a key
            pass
        made = _replay_ufunc(kind, name, path, reciprocal, residues)
        if len(_made) >= _MADE_MAX:
            _made.clear()
        try:
            _made[key] = made
        except TypeError:
            pass
        return made
    return _replay_ufunc(kind, name, path, reciprocal, residues)


def _replay_ufunc(kind, name, path, reciprocal, residues):
    if reciprocal is None:
        if path is not None:
            raise TypeError(
                "%s: path= needs reciprocal=; forcing a path of this processor for one "
                "call would change it for every thread (use set_path, or replay with "
                "reciprocal=qvx.Reciprocal.capture())" % name)
        raise TypeError("%s: residues= needs reciprocal=" % name)
    if not isinstance(reciprocal, _qvx.ReciprocalBase):
        raise TypeError("reciprocal must be a qvx.Reciprocal, not %s" % type(reciprocal).__name__)
    if kind == DIVIDE:
        if path is None:
            path = active_path()
        else:
            try:
                path = operator.index(path)
            except TypeError:
                raise TypeError("path must be an integer, not %s"
                                % type(path).__name__) from None
            if not 0 <= path < PATH_COUNT:
                raise ValueError("path %d: 0 to %d" % (path, PATH_COUNT - 1))
    elif path is not None:
        raise TypeError("%s runs no code path: give reciprocal= alone" % name)
    else:
        path = 0
    residues = _residues(residues)
    if kind == DIVIDE and path == _WIDE_PATH and not reciprocal.has_wide_form:
        raise QvxError(Status.RCP_NO_WIDE_FORM, "path %d replayed with %r" % (path, reciprocal))
    if not _has_sse2():
        raise QvxError(Status.NO_SSE2, "the replay")
    return _qvx.replay_ufunc(kind, reciprocal, path, residues)
