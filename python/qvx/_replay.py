"""Another processor's quotients: its approximate reciprocal as a value, and the
checks of the replay keywords (path=, reciprocal=, residues=) the division
functions take."""

import enum
import operator
import os
import zlib

from . import _qvx
from ._dispatch import PATH_COUNT, Feature, active_path, features
from ._status import QvxError, Status, status_string

# qvxRcpForm128, qvxRcpForm256 and the path whose kernel uses the 256-bit form.
_FORM_256 = 2
_WIDE_PATH = 5

# The reciprocal file (docs/reciprocal-file.md): what the loader checks
# before the fields, in its order, to say which check a refused file fails.
_MAGIC = b"QVXRCP\r\n"
_HEADER = 128
_LARGEST = _HEADER + 2 * 4096 * 2
_SUFFIX = ".qvxrcp"


def _failed_check(data):
    n = len(data)
    if n < _HEADER or bytes(data[:8]) != _MAGIC:
        return "not a reciprocal file: no magic QVXRCP and 128-byte header (%d bytes)" % n
    u16 = lambda at: int.from_bytes(data[at:at + 2], "little")  # noqa: E731
    u32 = lambda at: int.from_bytes(data[at:at + 4], "little")  # noqa: E731
    if u16(8) != 1:
        return "version %d, this library reads version 1" % u16(8)
    if u16(10) != _HEADER:
        return "header size %d, not %d" % (u16(10), _HEADER)
    if u32(12) != n:
        return "file size: the header says %d bytes, there are %d" % (u32(12), n)
    crc = zlib.crc32(bytes(data[20:]))
    if crc != u32(16):
        return "checksum: CRC-32 of bytes 20 on is 0x%08X, the header says 0x%08X" % (crc, u32(16))
    return ("a field out of range: kind, forms, a rule, the zero threshold, a reserved byte "
            "or a table entry")


def _refused(err, data, where):
    """The loader's QvxError again, naming the file (or the bytes) and the check."""
    return QvxError(err.status, "%s: %s" % (where, _failed_check(data)))


_FILE_ERRORS = {}


def _file_error(err):
    """err (an OSError from reading a reciprocal file) as the same OSError class
    that is also a QvxError with status RCP_FILE_ERROR."""
    base = type(err)
    cls = _FILE_ERRORS.get(base)
    if cls is None:
        cls = type(base.__name__, (base, QvxError), {
            "__module__": base.__module__, "__init__": base.__init__, "__str__": base.__str__,
            "__doc__": "%s reading a reciprocal file; also a QvxError (RCP_FILE_ERROR)"
            % base.__name__})
        _FILE_ERRORS[base] = cls
    e = cls(err.errno, err.strerror, err.filename)
    e.status = Status.RCP_FILE_ERROR
    e.text = status_string(e.status)
    e.detail = None
    return e


class Kind(enum.IntEnum):
    """What a reciprocal is: qvxRcpExact (1/x correctly rounded, as emulators give)
    or qvxRcpTable (a captured table)."""

    EXACT = 1
    TABLE = 2


class Reciprocal(_qvx.ReciprocalBase):
    """A processor's approximate reciprocal (RCPPS, and VRCPPS where measured), for
    replaying that processor's quotients on this one.

    Made by Reciprocal.exact(), Reciprocal.capture() (this processor) or
    Reciprocal.load() (a reciprocal file, by path or by the name of an installed
    one: Reciprocal.named() lists them); read-only. A reciprocal that cannot be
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
        RCP_BAD_FORMAT, RCP_BAD_VERSION or RCP_BAD_CHECKSUM for bad bytes, naming
        the check that failed."""
        return cls._checked(data, "the bytes given")

    @classmethod
    def _checked(cls, data, where):
        try:
            return cls._from_bytes(data)
        except QvxError as err:
            raise _refused(err, memoryview(data).cast("B"), where) from None

    @classmethod
    def load(cls, source):
        """A reciprocal from a file (str or os.PathLike: a path or, where no such
        file exists, the name of an installed reciprocal file such as
        "cpuid-00a00f11", see named()), a binary file opened for reading, or the
        file's bytes.

        A file that cannot be read raises the OSError the system gives
        (FileNotFoundError, PermissionError, IsADirectoryError, ...) with the
        file name and the reason; it is also a QvxError with status
        RCP_FILE_ERROR. A file that is no good reciprocal file raises QvxError
        RCP_BAD_FORMAT, RCP_BAD_VERSION or RCP_BAD_CHECKSUM naming the file and
        the check that failed."""
        if isinstance(source, (bytes, bytearray, memoryview)):
            return cls.from_bytes(source)
        if isinstance(source, (str, os.PathLike)):
            path = cls._find(source)
            path = os.fsdecode(path) if path is not None else os.fspath(source)
            try:
                with open(path, "rb") as f:
                    data = f.read(_LARGEST + 1)  # one byte more shows a longer file
            except OSError as err:
                raise _file_error(err) from None
            return cls._checked(data, path)
        read = getattr(source, "read", None)
        if read is None:
            raise TypeError("load takes a file name, a binary file or bytes, not %s"
                            % type(source).__name__)
        data = read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("the file gave %s, not bytes: open it in binary mode"
                            % type(data).__name__)
        return cls._checked(data, getattr(source, "name", "the file given"))

    @staticmethod
    def named():
        """The names load() finds without a path: the reciprocal files installed
        in share/qvx/reciprocals (the folder qvxReciprocalFolder gives: the
        nearest above the library, the build tree's included), sorted, without
        the .qvxrcp suffix. Empty where there is no such folder."""
        folder = os.fsdecode(_qvx.ReciprocalBase._folder())
        try:
            names = os.listdir(folder)
        except OSError:
            return []
        return sorted(n[:-len(_SUFFIX)] for n in names
                      if n.endswith(_SUFFIX) and os.path.isfile(os.path.join(folder, n)))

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
    # Only plain ints in the key: 4.0 == 4 as a key, but is refused as a path.
    if type(reciprocal) is Reciprocal and (type(path) is int or path is None) and (
            residues is None or (type(residues) is tuple and
                                 all(type(r) is int for r in residues))):
        if path is None and kind == DIVIDE:
            path = active_path()  # read once: the key and the replay agree
        key = (kind, reciprocal, path, residues)
        made = _made.get(key)
        if made is None:
            made = _replay_ufunc(kind, name, path, reciprocal, residues)
            if len(_made) >= _MADE_MAX:
                _made.clear()
            _made[key] = made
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
