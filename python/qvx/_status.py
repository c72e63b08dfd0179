"""Status codes, the exception that carries them and the warnings."""

import enum

from . import _library as _c


class Status(enum.IntEnum):
    """The library's status codes: 0 success, positive warnings, negative errors."""

    OK = 0
    ZERO_DIVISOR = 6
    FOREIGN_VENDOR = 20
    UNKNOWN_CPU_TYPE = 21
    CPU_UNSUPPORTED = 36
    BAD_SIZE = -6
    NULL_PTR = -8
    OUT_OF_RANGE = -11
    BAD_STEP = -14
    NO_CODE_PATH = -16


def as_status(code):
    """The Status member for a known code, else the plain int."""
    try:
        return Status(code)
    except ValueError:
        return int(code)


def status_string(status):
    """The library's text for a status code (qvxGetStatusString)."""
    status = int(status)
    if not -(2**31) <= status < 2**31:
        return "unknown status"
    return _c.qvxGetStatusString(status).decode()


class QvxError(Exception):
    """A call failed. ``status`` is the library's code, ``text`` its description."""

    def __init__(self, status, detail=None):
        super().__init__(status, detail)
        self.status = as_status(status)
        self.text = status_string(status)
        self.detail = detail

    def __str__(self):
        name = self.status.name if isinstance(self.status, Status) else "status"
        msg = "%s (%d): %s" % (name, int(self.status), self.text)
        return "%s (%s)" % (msg, self.detail) if self.detail else msg


class QvxWarning(RuntimeWarning):
    """A call succeeded with a warning status."""


class ZeroDivisorWarning(QvxWarning):
    """A divisor was zero; every quotient is written, with special values there."""
