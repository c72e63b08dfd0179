"""The package's functions on dask arrays: lazy, chunked across whole rows only, and
bit for bit the quotients of one call on the whole arrays.

The kernels group a row's elements by their addresses, so a row's quotients
depend on where it lies modulo 16 bytes. Each block is therefore divided
where its rows lie as they would in the whole array, C-ordered in memory
that starts on a 16-byte boundary (as NumPy allocates it): a block that lies
otherwise (on a worker, after a transfer) is copied there first.
"""

import dask.array as da
import numpy as np

from ._divide import _call

_ALIGN = 16


def _placed(shape, dtype, full_shape, start):
    """An empty array of shape whose elements lie, modulo 16 bytes, where those of a
    block starting at index start lie in a C-ordered array of full_shape."""
    dtype = np.dtype(dtype)
    full = [dtype.itemsize] * len(full_shape)
    for a in range(len(full_shape) - 2, -1, -1):
        full[a] = full[a + 1] * full_shape[a + 1]
    strides = [dtype.itemsize] * len(shape)
    for a in range(len(shape) - 2, -1, -1):
        span = strides[a + 1] * shape[a + 1]
        strides[a] = span + (full[a] - span) % _ALIGN
    nbytes = strides[0] * shape[0] if shape else dtype.itemsize
    offset = sum(i * s for i, s in zip(start, full)) % _ALIGN
    buf = np.empty(nbytes + 2 * _ALIGN, np.uint8)
    first = (offset - buf.ctypes.data) % _ALIGN
    return np.ndarray(shape, dtype, buffer=buf, offset=first, strides=strides)


def _same_place(x, like):
    return (x.strides == like.strides
            and (x.ctypes.data - like.ctypes.data) % _ALIGN == 0)


def _block(*args, ufunc, has_row, kwargs, block_info=None):
    arrays = []
    for i, (x, row) in enumerate(zip(args, has_row)):
        if isinstance(x, np.ndarray) and i in block_info:
            info = block_info[i]
            if not row:
                x = x[..., 0]  # the row axis that aligned it with the others
            elif x.strides[-1]:  # a stretched row is copied by the loop anyway
                start = [lo for lo, _ in info["array-location"]]
                placed = _placed(x.shape, x.dtype, info["shape"], start)
                if not _same_place(x, placed):
                    placed[...] = x
                    x = placed
        arrays.append(x)
    info = block_info[None]
    out = _placed(info["chunk-shape"], info["dtype"], info["shape"],
                  [lo for lo, _ in info["array-location"]])
    return _call(ufunc, arrays, has_row, out, dict(kwargs))


def apply(ufunc, inputs, has_row, out, kwargs):
    """ufunc (a gufunc over rows) on inputs of which some are dask arrays: a lazy dask
    array whose blocks hold whole rows."""
    if out is not None:
        raise TypeError("out= is not supported on dask arrays; the result is a new dask array")
    args = []
    for x, row in zip(inputs, has_row):
        if np.ndim(x) == 0 and not isinstance(x, da.Array):
            args.append(x)  # a constant of every block
            continue
        x = da.asarray(x)
        if row:
            args.append(x)
        else:
            args.append(x[..., None])
    n = max(x.shape[-1] for x, row in zip(args, has_row) if row and isinstance(x, da.Array))
    for i, (x, row) in enumerate(zip(args, has_row)):
        if isinstance(x, da.Array):
            if row and x.shape[-1] == 1 and n > 1:
                x = da.broadcast_to(x, x.shape[:-1] + (n,))
            if row or x.ndim:
                x = x.rechunk({x.ndim - 1: -1})
            args[i] = x
    # Blocks of the arrays meet where NumPy's broadcasting puts them (the last
    # axes aligned), cut at the same places.
    ndim = max(x.ndim for x in args if isinstance(x, da.Array))
    pairs = [(i, tuple(range(ndim - x.ndim, ndim))) for i, x in enumerate(args)
             if isinstance(x, da.Array)]
    _, unified = da.core.unify_chunks(*[v for i, ind in pairs for v in (args[i], ind)])
    for (i, _), x in zip(pairs, unified):
        args[i] = x
    dtype = np.dtype(ufunc.types[0][-1])
    return da.map_blocks(_block, *args, dtype=dtype, ufunc=ufunc, has_row=has_row,
                         kwargs=dict(kwargs), meta=np.empty((0,) * ndim, dtype))
