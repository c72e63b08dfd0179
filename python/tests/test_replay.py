"""The replay of other processors' quotients: qvx.Reciprocal and the path=,
reciprocal= and residues= keywords, against the native kernels, the library's
replay called directly, and the documented values."""

import ctypes
import errno
import io
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import threading
import time
import warnings
import zlib

import numpy as np
import pytest

import qvx
from conftest import LIB, Size, bits
from test_divide import operands, unaligned

F32 = np.float32
DATA = pathlib.Path(__file__).resolve().parents[2] / "data" / "reciprocals"
CAPTURE_FILE = DATA / "cpuid-00a00f11.qvxrcp"
EXACT_FILE = DATA / "exact.qvxrcp"

_p, _i32 = ctypes.c_void_p, ctypes.c_int32
LIB.qvxReciprocalExact.restype, LIB.qvxReciprocalExact.argtypes = _p, []
LIB.qvxiDivReplay.restype = _i32
LIB.qvxiDivReplay.argtypes = [_i32, _p, _p, _p, _i32, _p, _i32, _p, _i32, Size]


@pytest.fixture(scope="module")
def here():
    """This processor's reciprocal, where it is a table (an emulator's is not)."""
    try:
        return qvx.Reciprocal.capture()
    except qvx.QvxError as e:
        if e.status != qvx.Status.RCP_NOT_TABULAR:
            raise
        pytest.skip("this processor's reciprocal is no table (an emulator's): nothing to capture")


def with_crc(data):
    """The file with its CRC-32 of bytes 20 on (docs/reciprocal-file.md) recomputed."""
    data = bytearray(data)
    data[16:20] = struct.pack("<I", zlib.crc32(bytes(data[20:])))
    return bytes(data)


def narrow_capture():
    """The committed capture described for the 128-bit form only (forms 1)."""
    data = bytearray(CAPTURE_FILE.read_bytes())
    data[22:24] = struct.pack("<H", 1)
    return qvx.Reciprocal.from_bytes(with_crc(data))


def specials(n):
    """Dividends and divisors with zeros, infinities, NaNs, denormals and extremes
    among ordinary values."""
    num, den = operands(n, seed=n)
    pool = np.array([0.0, -0.0, np.inf, -np.inf, np.nan, 1e-40, -1e-45, 3.4e38, 1e-38, 1.0],
                    F32)
    rng = np.random.default_rng(n + 1)
    for a in (num, den):
        at = rng.choice(n, size=max(1, n // 5), replace=False)
        a[at] = rng.choice(pool, at.size)
    return num, den


# (row length, byte shift of the dividend, divisor and quotient past 16 bytes, rows)
LAYOUTS = [(1, 0, 0, 0, 3), (3, 4, 8, 12, 2), (8, 0, 4, 0, 2), (15, 12, 12, 4, 3),
           (16, 0, 0, 0, 2), (17, 8, 0, 4, 2), (33, 4, 4, 4, 5), (257, 0, 12, 8, 3)]


@pytest.mark.parametrize("width,sn,sd,sq,rows", LAYOUTS)
def test_capture_replays_every_path_this_processor_runs(on_path, here, width, sn, sd, sq, rows):
    n, d = specials(width * rows)
    n, d = unaligned(n.reshape(rows, width), sn), unaligned(d.reshape(rows, width), sd)
    native, replayed = unaligned(np.zeros_like(n), sq), unaligned(np.zeros_like(n), sq)
    with np.errstate(all="ignore"):
        qvx.divide(n, d, out=native)
        qvx.divide(n, d, out=replayed, path=on_path, reciprocal=here)
        same = qvx.divide(n, d, reciprocal=here)  # the path in use
        assert np.array_equal(bits(same), bits(qvx.divide(n, d)))
    assert np.array_equal(bits(replayed), bits(native))


@pytest.mark.parametrize("path", range(6))
def test_a_2d_call_gives_the_library_replays_bits(path):
    # Every path, this processor's or not: the replay needs SSE2 only.
    n, d = specials(7 * 45)
    n, d = n.reshape(7, 45), d.reshape(7, 45)
    q = np.zeros_like(n)
    expect = np.zeros_like(n)
    status = LIB.qvxiDivReplay(path, LIB.qvxReciprocalExact(), None, d.ctypes.data, 180,
                               n.ctypes.data, 180, expect.ctypes.data, 180, Size(45, 7))
    assert status == qvx.Status.ZERO_DIVISOR
    with np.errstate(all="ignore"):
        qvx.divide(n, d, out=q, path=path, reciprocal=qvx.Reciprocal.exact())
    assert np.array_equal(bits(q), bits(expect))


# 12750 / 204 in a one-element row under the exact reciprocal (docs/demo.md's
# qemu rows): 0x427A0001 where the refinement runs, 62.5 on paths 2 and 3,
# which divide such a row exactly.
DEMO = {0: 0x427A0001, 1: 0x427A0001, 2: 0x427A0000,
        3: 0x427A0000, 4: 0x427A0001, 5: 0x427A0001}


@pytest.mark.parametrize("path", range(6))
def test_the_exact_reciprocal_gives_the_emulators_demo_quotient(path):
    for load in (qvx.Reciprocal.exact, lambda: qvx.Reciprocal.load(EXACT_FILE)):
        q = qvx.divide(F32([12750]), F32([204]), path=path, reciprocal=load())
        assert bits(q)[0] == DEMO[path], hex(bits(q)[0])


def test_residues_decide_which_elements_are_grouped():
    # README: at 4 bytes past 16 the first element is divided alone on path 0;
    # at 0 it shares a block of 8 with a zero divisor and is divided exactly.
    d = F32([204, 0, 5, 7, 9, 11, 13, 15])
    n = F32([12750, 1, 1, 1, 1, 1, 1, 1])
    exact = qvx.Reciprocal.exact()
    with np.errstate(divide="ignore"):
        at4 = qvx.divide(n, d, path=0, reciprocal=exact, residues=(4, 4, 4))
        at0 = qvx.divide(n, d, path=0, reciprocal=exact, residues=[0, 0, 0])
    assert bits(at4)[0] == 0x427A0001 and at0[0] == 62.5


def _header_words(data):
    return struct.unpack_from("<3I I 3H", data, 24)


def test_the_committed_files_load_and_report_their_documented_info():
    # data/reciprocals/README.md and docs/reciprocal-file.md.
    raw = CAPTURE_FILE.read_bytes()
    with open(CAPTURE_FILE, "rb") as f:
        loaded = [qvx.Reciprocal.load(CAPTURE_FILE), qvx.Reciprocal.load(str(CAPTURE_FILE)),
                  qvx.Reciprocal.load(f), qvx.Reciprocal.load(raw),
                  qvx.Reciprocal.from_bytes(bytearray(raw))]
    for r in loaded:
        assert r.kind == qvx.ReciprocalKind.TABLE
        assert r.vendor == (0x68747541, 0x69746E65, 0x444D4163)
        assert (r.signature, r.family, r.model, r.stepping) == (0x00A00F11, 0x19, 0x01, 1)
        assert r.forms == 3 and r.forms_share_table and r.has_wide_form
        assert (r.index_bits, r.result_bits, r.zero_from_exponent) == (12, 12, 253)
        assert r.brand == raw[46:94].rstrip(b"\0").decode("ascii")
        assert r.to_bytes() == raw and r.same_results(loaded[0])
    exact = qvx.Reciprocal.load(EXACT_FILE)
    assert exact.kind == qvx.ReciprocalKind.EXACT and exact.vendor == (0, 0, 0)
    assert (exact.signature, exact.family, exact.model, exact.stepping, exact.brand) == (
        0, 0, 0, 0, "")
    assert exact.forms == 3
    assert exact.to_bytes() == qvx.Reciprocal.exact().to_bytes() == EXACT_FILE.read_bytes()
    assert not exact.same_results(loaded[0])
    with pytest.raises(AttributeError):
        exact.family = 6
    with pytest.raises(TypeError):
        qvx.Reciprocal()


def test_save_writes_the_file_and_a_refused_save_says_why(tmp_path):
    r = qvx.Reciprocal.load(CAPTURE_FILE)
    r.save(tmp_path / "copy.qvxrcp")
    assert (tmp_path / "copy.qvxrcp").read_bytes() == CAPTURE_FILE.read_bytes()
    with pytest.raises(qvx.QvxError) as e:
        r.save(tmp_path / "no such directory" / "x.qvxrcp")
    assert e.value.status == qvx.Status.RCP_FILE_ERROR


def _corrupt(offset, value, crc):
    data = bytearray(CAPTURE_FILE.read_bytes())
    data[offset] = value
    return with_crc(data) if crc else bytes(data)


S = qvx.Status
# Each with the check that refuses it, in the loader's order
# (docs/reciprocal-file.md), as the message names it.
BAD_FILES = [
    ("empty", b"", S.RCP_BAD_FORMAT, "no magic"),
    ("truncated header", CAPTURE_FILE.read_bytes()[:100], S.RCP_BAD_FORMAT, "no magic"),
    ("truncated table", CAPTURE_FILE.read_bytes()[:-2], S.RCP_BAD_FORMAT,
     "file size: the header says 8320 bytes, there are 8318"),
    ("magic", _corrupt(0, ord("X"), True), S.RCP_BAD_FORMAT, "no magic"),
    ("version 2", _corrupt(8, 2, True), S.RCP_BAD_VERSION, "version 2"),
    ("a table byte flipped", _corrupt(4000, 0x55, False), S.RCP_BAD_CHECKSUM, "checksum"),
    ("a brand byte flipped", _corrupt(50, 0, False), S.RCP_BAD_CHECKSUM, "checksum"),
    ("a reserved byte set, checksum right", _corrupt(110, 1, True), S.RCP_BAD_FORMAT,
     "field out of range"),
    ("an unknown kind, checksum right", _corrupt(20, 7, True), S.RCP_BAD_FORMAT,
     "field out of range"),
]


@pytest.mark.parametrize("data,status,check", [c[1:] for c in BAD_FILES],
                         ids=[c[0] for c in BAD_FILES])
def test_bad_files_are_refused_with_the_library_status(tmp_path, data, status, check):
    with pytest.raises(qvx.QvxError) as e:
        qvx.Reciprocal.load(data)
    assert e.value.status == status
    assert check in str(e.value)
    f = tmp_path / "bad.qvxrcp"
    f.write_bytes(data)
    with pytest.raises(qvx.QvxError) as e:
        qvx.Reciprocal.load(f)
    assert e.value.status == status
    assert not isinstance(e.value, OSError)
    assert str(f) in str(e.value) and check in str(e.value)


def _raised(source):
    with pytest.raises(OSError) as e:
        qvx.Reciprocal.load(source)
    return e.value


def test_files_that_cannot_be_read_raise_the_systems_error(tmp_path):
    missing = tmp_path / "missing.qvxrcp"
    # The OSError class of the system's error, its number, reason and file
    # name, and the library's status for those that catch QvxError.
    cases = [(missing, FileNotFoundError, errno.ENOENT), (tmp_path, IsADirectoryError, errno.EISDIR)]
    if os.geteuid() != 0:  # root reads any file
        locked = tmp_path / "locked.qvxrcp"
        locked.write_bytes(EXACT_FILE.read_bytes())
        locked.chmod(0)
        cases.append((locked, PermissionError, errno.EACCES))
    for path, cls, number in cases:
        e = _raised(path)
        assert type(e).__mro__[1] is cls and isinstance(e, qvx.QvxError)
        assert e.errno == number and e.filename == str(path)
        assert e.strerror == os.strerror(number)
        assert str(path) in str(e) and os.strerror(number) in str(e)
        assert e.status == qvx.Status.RCP_FILE_ERROR
    # A name no installed file has is a missing file of that name.
    e = _raised("cpuid-00000000")
    assert isinstance(e, FileNotFoundError) and e.filename == "cpuid-00000000"


def test_installed_files_are_found_by_name(tmp_path, monkeypatch):
    # The build tree keeps the committed files where an installation does.
    assert {"cpuid-00a00f11", "exact"} <= set(qvx.Reciprocal.named())
    for name in ("cpuid-00a00f11", "cpuid-00a00f11.qvxrcp"):
        assert qvx.Reciprocal.load(name).to_bytes() == CAPTURE_FILE.read_bytes()
    assert qvx.Reciprocal.load("exact").kind == qvx.ReciprocalKind.EXACT
    # A file of that name here comes first.
    monkeypatch.chdir(tmp_path)
    (tmp_path / "cpuid-00a00f11").write_bytes(EXACT_FILE.read_bytes())
    assert qvx.Reciprocal.load("cpuid-00a00f11").kind == qvx.ReciprocalKind.EXACT


def test_unreadable_sources_are_refused(tmp_path):
    with pytest.raises(TypeError, match="binary mode"):
        qvx.Reciprocal.load(io.StringIO("QVXRCP"))
    for bad in (None, 3, ["bytes"]):
        with pytest.raises(TypeError):
            qvx.Reciprocal.load(bad)


EXACT = qvx.Reciprocal.exact()
BAD_ARGUMENTS = [
    (dict(path=6, reciprocal=EXACT), ValueError),
    (dict(path=-1, reciprocal=EXACT), ValueError),
    (dict(path=2**40, reciprocal=EXACT), ValueError),
    (dict(path="2", reciprocal=EXACT), TypeError),
    (dict(path=1.0, reciprocal=EXACT), TypeError),
    (dict(path=2), TypeError),
    (dict(residues=(0, 0, 0)), TypeError),
    (dict(reciprocal="exact"), TypeError),
    (dict(reciprocal=EXACT.to_bytes()), TypeError),
    (dict(reciprocal=EXACT, residues=(0, 0)), ValueError),
    (dict(reciprocal=EXACT, residues=(0, 0, 32)), ValueError),
    (dict(reciprocal=EXACT, residues=(-1, 0, 0)), ValueError),
    (dict(reciprocal=EXACT, residues=(0, 0, 0.5)), TypeError),
    (dict(reciprocal=EXACT, residues=4), TypeError),
    (dict(reciprocal=EXACT, dtype=np.float64), TypeError),
]


@pytest.mark.parametrize("kwargs,error", BAD_ARGUMENTS)
def test_bad_replay_arguments_are_refused_and_write_nothing(kwargs, error):
    n, d = operands((3, 20))
    out = np.full((3, 20), 7, F32)
    with pytest.raises(error):
        qvx.divide(n, d, out=out, **kwargs)
    assert (out == 7).all()


def test_the_avx_path_needs_the_wide_form():
    narrow = narrow_capture()
    assert not narrow.has_wide_form
    n, d = operands((2, 40))
    out = np.full((2, 40), 7, F32)
    with pytest.raises(qvx.QvxError) as e:
        qvx.divide(n, d, out=out, path=5, reciprocal=narrow)
    assert e.value.status == qvx.Status.RCP_NO_WIDE_FORM and (out == 7).all()
    # The 128-bit form is the capture's own: path 4 gives the full capture's bits.
    full = qvx.Reciprocal.load(CAPTURE_FILE)
    assert np.array_equal(bits(qvx.divide(n, d, path=4, reciprocal=narrow)),
                          bits(qvx.divide(n, d, path=4, reciprocal=full)))


def test_numpy_conventions_are_the_native_ones(here):
    # A replay with this processor's reciprocal is the native division, so each
    # convention must give what qvx.divide gives without it.
    stack, divisors = operands((4, 6, 19))
    flat = divisors[0, 0]
    f64 = stack.astype(np.float64)
    cases = [
        ((stack, flat), {}),
        ((stack, 2.0), {}),
        ((stack, np.float32(3)), {}),
        ((3.0, flat[0]), {}),
        ((stack[:, :, :1], flat), {}),
        ((np.asfortranarray(stack[0]), np.asfortranarray(stack[1])), {}),
        ((stack[:, ::-1, ::2], flat[::2]), {}),
        ((f64, flat), {"dtype": np.float32}),
        ((stack.astype(np.int16), flat), {}),
    ]
    for args, kw in cases:
        expect = qvx.divide(*args, **kw)
        got = qvx.divide(*args, reciprocal=here, **kw)
        assert type(got) is type(expect) and np.shape(got) == np.shape(expect)
        assert np.array_equal(bits(np.asarray(got)), bits(np.asarray(expect))), (args, kw)
        if isinstance(expect, np.ndarray):
            assert got.flags.f_contiguous == expect.flags.f_contiguous
    inplace = stack.copy()
    qvx.divide(inplace, flat, out=inplace, reciprocal=here)
    assert np.array_equal(bits(inplace), bits(qvx.divide(stack, flat)))
    got = qvx.divide(f64, flat, reciprocal=here)
    assert np.array_equal(bits(got), bits(qvx.divide(f64, flat)))
    with pytest.raises(TypeError, match="float32"):
        qvx.divide(f64, flat, reciprocal=here, casting="safe")
    with pytest.raises(ValueError):
        qvx.divide(stack, flat[:5], reciprocal=here)


def test_zero_divisors_follow_errstate():
    n, d = F32([1, 2, 3]), F32([1, 0, 2])
    with np.errstate(divide="warn"), pytest.warns(RuntimeWarning, match="divide by zero"):
        q = qvx.divide(n, d, path=1, reciprocal=EXACT)
    assert q[1] == np.inf
    with np.errstate(divide="ignore"), warnings.catch_warnings():
        warnings.simplefilter("error")
        qvx.divide(n, d, path=1, reciprocal=EXACT)
        qvx.divide(n, F32([1, 5, 2]), path=1, reciprocal=EXACT)
    with np.errstate(divide="raise"), pytest.raises(FloatingPointError):
        qvx.divide(n, d, path=1, reciprocal=EXACT)
    with np.errstate(all="raise"):  # no zero divisor, nothing outside the domain
        qvx.divide(F32([np.nan, 1e-40]), F32([np.inf, 3]), path=5, reciprocal=EXACT)
    with np.errstate(invalid="raise"), pytest.raises(FloatingPointError, match="path 5"):
        qvx.divide(F32([1]), F32([np.inf]), path=5, reciprocal=EXACT)


def _feature(name):
    return qvx.Feature[name] in qvx.features()


KERNELS = [
    ("scalar", lambda a, b, **k: qvx.divide_scalar(a[..., 0], b, **k), np.float32, "SSE"),
    ("complex rcp", lambda a, b, **k: qvx.divide_complex64(a, b, method="rcp", **k),
     np.complex64, "SSE"),
    ("complex guarded", lambda a, b, **k: qvx.divide_complex64(a, b, method="guarded", **k),
     np.complex64, "SSSE3"),
]


@pytest.mark.parametrize("fn,dtype,needs", [k[1:] for k in KERNELS], ids=[k[0] for k in KERNELS])
def test_the_further_kernels_replay_this_processors_bits(here, fn, dtype, needs):
    if not _feature(needs):
        pytest.skip("this processor lacks %s, which the kernel runs" % needs)
    for width, shift in ((1, 0), (7, 4), (8, 8), (37, 12), (64, 0)):
        parts = [specials(3 * width)[i].reshape(3, width) for i in (0, 1)]
        if dtype is np.complex64:
            a, b = np.empty((3, width), dtype), np.empty((3, width), dtype)
            a.real, a.imag, b.real, b.imag = parts[0], parts[1][:, ::-1], parts[1], parts[0]
        else:
            a, b = parts
        a, b = unaligned(a, shift), unaligned(b, 16 - shift if shift else 0)
        with np.errstate(all="ignore"):
            expect = fn(a, b)
            got = fn(a, b, reciprocal=here)
        assert np.array_equal(bits(got), bits(expect)), width
    with pytest.raises(TypeError, match="no code path"):
        fn(a, b, reciprocal=here, path=1)
    out = np.full(b.shape, 7, dtype)
    with pytest.raises(ValueError):
        fn(a, b, reciprocal=here, residues=(0, 40, 0), out=out)
    assert (out == 7).all()


def test_the_gil_is_released_during_a_replay():
    # A replay of 12 M elements (about 0.1 s here); this thread must run in its
    # middle third, which a held GIL would forbid every time.
    n, d = np.full((3000, 4096), 3, F32), np.full((3000, 4096), 7, F32)
    out = np.zeros_like(n)
    old = sys.getswitchinterval()
    sys.setswitchinterval(0.0005)
    try:
        for _ in range(5):
            span, ticks = [], []

            def worker():
                span.append(time.perf_counter())
                qvx.divide(n, d, out=out, path=5, reciprocal=EXACT)
                span.append(time.perf_counter())

            t = threading.Thread(target=worker)
            t.start()
            while t.is_alive():
                ticks.append(time.perf_counter())
            t.join()
            third = (span[1] - span[0]) / 3
            if any(span[0] + third < x < span[1] - third for x in ticks):
                return
        raise AssertionError("no Python ran on another thread during five replays")
    finally:
        sys.setswitchinterval(old)


# Under qemu-user, whose RCPPS is 1/x correctly rounded (the exact reciprocal),
# the native kernels on the emulated processor are the exact reciprocal's
# replay; its capture is refused, an emulator's reciprocal being no table.
EMULATED = r"""
import numpy as np, qvx
try:
    qvx.Reciprocal.capture()
    print("captured")
except qvx.QvxError as e:
    print(e.status.name)
rng = np.random.default_rng(3)
n = rng.uniform(-1e4, 1e4, (5, 203)).astype(np.float32)
d = (rng.choice([-1, 1], (5, 203)) * 10.0 ** rng.uniform(-3, 3, (5, 203))).astype(np.float32)
n[0, :40], d[0, :40] = np.float32(12750), np.float32(204)
d[1, ::17] = 0
exact = qvx.Reciprocal.exact()
with np.errstate(divide="ignore"):
    same = [np.array_equal(qvx.divide(n, d).view(np.uint32),
                           qvx.divide(n, d, reciprocal=exact).view(np.uint32)),
            np.array_equal(qvx.divide_scalar(n[:, 0], d).view(np.uint32),
                           qvx.divide_scalar(n[:, 0], d, reciprocal=exact).view(np.uint32))]
print(qvx.active_path(), *same)
"""


@pytest.mark.slow
@pytest.mark.parametrize("model, path", [("qemu64", 1), ("core2duo", 2), ("Nehalem", 4)])
def test_an_emulators_quotients_are_the_exact_reciprocals_replay(model, path):
    emulator = shutil.which("qemu-x86_64")
    if emulator is None:
        pytest.skip("qemu-x86_64 not installed (scripts/install-test-deps.sh installs it)")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(qvx.__file__)))
    run = subprocess.run([emulator, "-cpu", model, sys.executable, "-c", EMULATED], env=env,
                         capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["RCP_NOT_TABULAR", str(path), "True", "True"]


def _replayed(path, rcp, n, d, q, residues=None):
    """qvxiDivReplay on n and d (2-D, rows of adjacent elements) into memory laid out
    as q, at q's address modulo 32: the quotient patterns."""
    h, w = q.shape
    buf = np.zeros(q.strides[0] * h + 64, np.uint8)
    ref = np.ndarray((h, w), F32, buffer=buf, strides=q.strides,
                     offset=(q.ctypes.data - buf.ctypes.data) % 32)
    LIB.qvxiDivReplay(path, rcp, residues, d.ctypes.data, d.strides[0], n.ctypes.data,
                      n.strides[0], ref.ctypes.data, q.strides[0], Size(w, h))
    return bits(ref)


@pytest.mark.parametrize("path", range(qvx.PATH_COUNT))
def test_threads_with_a_reciprocal_give_one_replay_calls_bits(path):
    # qvxiDivReplayParallel on images, stacks by one image and rows of different
    # steps, as one replay call on the same memory.
    exact = LIB.qvxReciprocalExact()
    n, d = operands((3, 512, 1001))
    out = np.zeros((512, 1100), F32)[:, 7:1008]
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # threads= applies
        q = qvx.divide(n[0], d[0], path=path, reciprocal=qvx.Reciprocal.exact(), threads=0)
        assert np.array_equal(bits(q), _replayed(path, exact, n[0], d[0], q))
        qvx.divide(n[1], d[1], out=out, path=path, reciprocal=qvx.Reciprocal.exact(), threads=4)
        assert np.array_equal(bits(out), _replayed(path, exact, n[1], d[1], out))
        q = qvx.divide(n, d[2], path=path, reciprocal=qvx.Reciprocal.exact(), threads=3)
        for f in range(3):
            assert np.array_equal(bits(q[f]), _replayed(path, exact, n[f], d[2], q[f]))
        # The captured table: as the same call without threads=.
        rcp = qvx.Reciprocal.load(str(CAPTURE_FILE))
        q = qvx.divide(n, d[2], path=path, reciprocal=rcp, threads=0)
    assert np.array_equal(bits(q), bits(qvx.divide(n, d[2], path=path, reciprocal=rcp)))


def test_the_replay_of_the_path_in_use_follows_set_path(here):
    # Without path=, each call replays the path in use at that call (the replay's
    # ufunc is made once per reciprocal and path).
    n, d = operands((2, 45))
    runnable = []
    for p in range(qvx.PATH_COUNT):
        try:
            qvx.set_path(p)
        except qvx.QvxError:
            continue
        runnable.append(p)
        for kw in ({}, {"casting": "same_kind"}):  # the direct way and the ufunc
            got = qvx.divide(n, d, reciprocal=qvx.Reciprocal.exact(), **kw)
            want = qvx.divide(n, d, path=p, reciprocal=qvx.Reciprocal.exact(), **kw)
            assert np.array_equal(bits(got), bits(want)), (p, kw)
    assert len(runnable) >= 2
    # Residues as any sequence of three, each call with its own.
    q0 = qvx.divide(n, d, reciprocal=here, path=0, residues=[0, 0, 0])
    q4 = qvx.divide(n, d, reciprocal=here, path=0, residues=(4, 4, 4))
    assert np.array_equal(bits(q0), bits(qvx.divide(n, d, reciprocal=here, path=0,
                                                    residues=(0, 0, 0))))
    assert q4.shape == q0.shape
    # What an earlier call made is no licence: values equal to its arguments
    # but of another type are refused as ever.
    for kw in ({"path": 0.0}, {"path": 0, "residues": (4.0, 4, 4)}):
        with pytest.raises(TypeError):
            qvx.divide(n, d, reciprocal=here, **{"path": 0, "residues": (4, 4, 4), **kw})
