"""qvx: processor-dispatched division of single-precision images, on NumPy arrays.

divide(dividend, divisor, out=None) runs qvxiDiv on the selected code path;
divide_scalar, divide_complex64, divide_float64, divide_complex128,
divide_int32 and divide_int32_by_int16 run the further row kernels on 1-D
arrays. Importing the package runs the automatic selection once.

Inputs must already have the needed dtype (nothing is converted); layouts
the library cannot take as they are (negative strides, gaps between the
elements of a row, broadcast rows) are copied. A zero divisor gives a
ZeroDivisorWarning; a failing call raises QvxError with the library's
status and its text.

The package calls the library through ctypes, which releases the GIL for
the duration of every call: divisions on several threads run at once.
"""

from ._dispatch import (
    PATH_COUNT,
    Feature,
    active_path,
    enabled_features,
    features,
    path_name,
    select,
    select_type,
    set_path,
    version,
)
from ._divide import (
    divide,
    divide_complex64,
    divide_complex128,
    divide_float64,
    divide_int32,
    divide_int32_by_int16,
    divide_scalar,
)
from ._status import QvxError, QvxWarning, Status, ZeroDivisorWarning, status_string

__all__ = [
    "PATH_COUNT",
    "Feature",
    "QvxError",
    "QvxWarning",
    "Status",
    "ZeroDivisorWarning",
    "active_path",
    "divide",
    "divide_complex64",
    "divide_complex128",
    "divide_float64",
    "divide_int32",
    "divide_int32_by_int16",
    "divide_scalar",
    "enabled_features",
    "features",
    "path_name",
    "select",
    "select_type",
    "set_path",
    "status_string",
    "version",
]

__version__ = version()

select()
