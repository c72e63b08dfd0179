"""qvx on dask arrays: lazy, and bit for bit one call on the whole arrays, also when
the blocks are computed by worker processes of a local cluster."""

import numpy as np
import pytest

import qvx
from conftest import bits

da = pytest.importorskip("dask.array", reason="python3-dask not installed "
                         "(scripts/install-test-deps.sh installs it)")
pytestmark = pytest.mark.slow
distributed = pytest.importorskip("distributed", reason="python3-distributed not installed "
                                  "(scripts/install-test-deps.sh installs it)")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=40)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def operands():
    rng = np.random.default_rng(11)
    stack = rng.uniform(-1e4, 1e4, (5, 23, 37)).astype(np.float32)
    flat = (rng.choice([-1, 1], (23, 37)) * 10.0 ** rng.uniform(-3, 3, (23, 37))).astype(
        np.float32)
    flat[3, 5] = 0  # a zero divisor in one block
    return stack, flat


# name: (dask operands from the NumPy ones, the call); blocks of odd row counts put
# rows at other offsets from 16 bytes than in the whole array.
CASES = {
    "stack by a flat field": lambda s, f: qvx.divide(
        da.from_array(s, chunks=(2, 7, 37)), da.from_array(f, chunks=(9, 37))),
    "rows split across blocks": lambda s, f: qvx.divide(
        da.from_array(s, chunks=(3, 5, 20)), f),
    "scalar divisor": lambda s, f: qvx.divide(da.from_array(s, chunks=(1, 11, 37)), 3.0),
    "scalar dividend": lambda s, f: qvx.divide_scalar(
        7.0, da.from_array(f, chunks=(5, 37))),
}
WHOLE = {
    "stack by a flat field": lambda s, f: qvx.divide(s, f),
    "rows split across blocks": lambda s, f: qvx.divide(s, f),
    "scalar divisor": lambda s, f: qvx.divide(s, 3.0),
    "scalar dividend": lambda s, f: qvx.divide_scalar(7.0, f),
}


@pytest.mark.parametrize("case", CASES)
def test_lazy_and_bit_identical_on_a_local_cluster(client, on_path, case):
    s, f = operands()
    lazy = CASES[case](s, f)
    assert isinstance(lazy, da.Array) and lazy.dtype == np.float32
    assert all(len(c) == 1 for c in lazy.chunks[-1:])  # whole rows in every block
    with np.errstate(divide="ignore"):
        whole = WHOLE[case](np.ascontiguousarray(s), np.ascontiguousarray(f))
        # The workers run the path this process runs.
        got = client.submit(_on_path, qvx.active_path(), lazy, pure=False).result()
    assert got.shape == whole.shape
    np.testing.assert_array_equal(bits(got), bits(whole))


def _on_path(path, lazy):
    import dask
    import qvx as q

    q.set_path(path)
    with np.errstate(divide="ignore"):
        return dask.compute(lazy, scheduler="sync")[0]


def test_out_is_refused():
    x = da.ones((4, 8), dtype=np.float32, chunks=(2, 8))
    with pytest.raises(TypeError, match="dask"):
        qvx.divide(x, x, out=np.empty((4, 8), np.float32))
