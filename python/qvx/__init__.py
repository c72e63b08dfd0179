"""qvx: processor-dispatched division of single-precision images, on NumPy arrays.

divide(dividend, divisor) divides row by row (the last axis) through
qvxDivVec on the selected code path, as qvxiDiv divides an image;
divide_scalar, divide_complex64, divide_float64, divide_complex128,
divide_int32 and divide_int32_by_int16 run the further row kernels. Each is
a NumPy generalized ufunc with the signature (n),(n)->(n) (divide_scalar
(),(n)->(n)) behind a function that also stretches scalars and size-1 rows
and takes dask arrays. Importing the package runs the automatic selection
once.
Reciprocal is a processor's approximate reciprocal; divide(a, b, path=N,
reciprocal=r) replays path N as a processor with that reciprocal divides.

A zero divisor is NumPy's division by zero, and quotients outside the
kernels' domain raise NumPy's invalid, overflow and underflow flags
(numpy.errstate decides what they do); a failing call raises QvxError with
the library's status and its text. The loops run without the GIL:
divisions on several threads run at once.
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
from ._replay import Kind as ReciprocalKind, Reciprocal
from ._status import QvxError, Status, status_string
from . import _qvx as _compiled
import types as _types

import numpy as _np

# The generalized ufuncs themselves: ufuncs.divide, ufuncs.divide_scalar, ...
ufuncs = _types.SimpleNamespace(**{
    name: f for name, f in vars(_compiled).items() if isinstance(f, _np.ufunc)})

__all__ = [
    "PATH_COUNT",
    "Feature",
    "QvxError",
    "Reciprocal",
    "ReciprocalKind",
    "Status",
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
    "ufuncs",
    "version",
]

__version__ = version()

select()
