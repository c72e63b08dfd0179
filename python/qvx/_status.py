"""Status codes, their names and texts, from the library; the exception that carries them."""

import enum
import re

from . import _qvx


def _constant_name(identifier, prefix):
    """qvxStsZeroDivisor -> ZERO_DIVISOR, qvxFeatAvxOs -> AVX_OS, qvxFeatSse41 -> SSE41."""
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", identifier[len(prefix):]).upper()


_STATUSES = _qvx.statuses()  # (code, identifier, text) for every code the library names

# 0 success, positive warnings, negative errors; the members and their values
# are the library's (qvxGetStatusName over the codes).
Status = enum.IntEnum(
    "Status", [(_constant_name(name, "qvxSts"), code) for code, name, _ in _STATUSES],
    module=__name__)
Status.__doc__ = "The library's status codes: 0 success, positive warnings, negative errors."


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
    return _qvx.status_string(status)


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


_qvx.set_error_class(QvxError)
