"""Selection, the running path, features, statuses and the version, against the C
functions; and, on emulated processors, the refusal of paths they cannot run."""

import ctypes
import os
import re
import shutil
import subprocess
import sys

import pytest

import qvx
from conftest import LIB

F = qvx.Feature


def state():
    return LIB.qvxGetCodePathIndex(), LIB.qvxGetEnabledFeatures()


def test_automatic_selection_matches_the_library():
    got = qvx.select()
    picked = state()
    assert got == LIB.qvxSelectCodePath() and state() == picked
    assert isinstance(got, qvx.Status)
    assert qvx.active_path() == picked[0]
    assert qvx.enabled_features() == picked[1]


def test_features_are_the_processors():
    mask = ctypes.c_uint64(0)
    assert LIB.qvxGetCpuFeatures(ctypes.byref(mask), None) == 0
    got = qvx.features()
    assert isinstance(got, F) and got == mask.value
    assert F.SSE | F.SSE2 in got  # every 64-bit processor


def test_path_names():
    for i in range(qvx.PATH_COUNT):
        assert qvx.path_name(i) == LIB.qvxGetCodePathName(i).decode()
    for i in (-1, qvx.PATH_COUNT, 2**32):
        with pytest.raises(qvx.QvxError) as e:
            qvx.path_name(i)
        assert e.value.status == qvx.Status.OUT_OF_RANGE


def test_set_path_runs_it(on_path):
    assert qvx.active_path() == on_path == LIB.qvxGetCodePathIndex()


@pytest.mark.parametrize("index", [-1, 6, 2**32 + 5, -(2**40)])
def test_set_path_outside_the_range(index):
    qvx.set_path(0)
    before = state()
    with pytest.raises(qvx.QvxError) as e:
        qvx.set_path(index)
    # Values beyond 32 bits are refused, not wrapped (2^32 + 5 is not path 5).
    assert e.value.status == qvx.Status.OUT_OF_RANGE == -11
    assert e.value.text == LIB.qvxGetStatusString(-11).decode()
    assert "OUT_OF_RANGE (-11): " + e.value.text in str(e.value)
    assert state() == before


# code: (path, enabled features) it forces, or the status it is refused with.
FORCED = {
    0: (0, 0x7),
    33: (2, 0x1F),
    36: (3, 0x3F),
    35: (4, 0x5F),
    38: (4, 0xCDF),
    70: (5, 0xFDF),
    1: qvx.Status.CPU_UNSUPPORTED,
    12: qvx.Status.UNKNOWN_CPU_TYPE,
    -2: qvx.Status.UNKNOWN_CPU_TYPE,
    2**32 + 70: qvx.Status.UNKNOWN_CPU_TYPE,
}
NEEDS = {0: F.SSE, 2: F.SSSE3, 3: F.SSSE3 | F.MOVBE, 4: F.SSE41, 5: F.AVX | F.AVX_OS}


@pytest.mark.parametrize("code", FORCED)
def test_forced_selection(code):
    qvx.set_path(0)
    before = state()
    want = FORCED[code]
    if isinstance(want, tuple) and NEEDS[want[0]] in qvx.features():
        assert qvx.select_type(code) == qvx.Status.OK
        assert state() == want
        return
    with pytest.raises(qvx.QvxError) as e:
        qvx.select_type(code)
    assert e.value.status == (want if not isinstance(want, tuple) else qvx.Status.CPU_UNSUPPORTED)
    assert state() == before


def test_forced_automatic_is_the_automatic_selection():
    status = qvx.select()
    automatic = state()
    qvx.set_path(0)
    assert qvx.select_type(-1) == status
    assert state() == automatic


HEADERS = os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "include", "qvx")


def _header(name):
    with open(os.path.join(HEADERS, name)) as f:
        return f.read()


def test_statuses_and_feature_bits_are_the_headers():
    codes = {m.group(1): int(m.group(2))
             for m in re.finditer(r"\b(qvxSts\w+)\s*=\s*(-?\d+)", _header("status.h"))}
    assert len(codes) >= 10
    assert {s.name: int(s) for s in qvx.Status} == {
        re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", k[6:]).upper(): v for k, v in codes.items()}
    for name, code in codes.items():
        assert LIB.qvxGetStatusName(code).decode() == name
        assert qvx.status_string(code) == LIB.qvxGetStatusString(code).decode()
    bits = {m.group(1): int(m.group(2), 16) for m in re.finditer(
        r"#define (qvxFeat\w+) \(\(QvxFeatureMask\)0x([0-9A-Fa-f]+)\)", _header("codepath.h"))}
    assert len(bits) == 13
    assert {f.name: int(f) for f in qvx.Feature} == {
        re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", k[7:]).upper(): v for k, v in bits.items()}
    # The names the package documents.
    assert qvx.Feature.AVX_OS == 0x200 and qvx.Feature.FAMILY11_EXT == 0x1000
    assert qvx.Status.CPU_UNSUPPORTED == 36 and qvx.Status.NO_CODE_PATH == -16
    assert qvx.PATH_COUNT == 6


def test_version():
    assert qvx.version() == LIB.qvxGetVersion().decode() == qvx.__version__


# The published status codes, written out: the package's Status and the
# library's names must both agree with them.
PUBLISHED_STATUS = {
    "OK": (0, "qvxStsOk"),
    "ZERO_DIVISOR": (6, "qvxStsZeroDivisor"),
    "FOREIGN_VENDOR": (20, "qvxStsForeignVendor"),
    "UNKNOWN_CPU_TYPE": (21, "qvxStsUnknownCpuType"),
    "CPU_UNSUPPORTED": (36, "qvxStsCpuUnsupported"),
    "BAD_SIZE": (-6, "qvxStsBadSize"),
    "NULL_PTR": (-8, "qvxStsNullPtr"),
    "OUT_OF_RANGE": (-11, "qvxStsOutOfRange"),
    "BAD_STEP": (-14, "qvxStsBadStep"),
    "NO_CODE_PATH": (-16, "qvxStsNoCodePath"),
    "NO_SSE2": (-40, "qvxStsNoSse2"),
    "RCP_FILE_ERROR": (-41, "qvxStsRcpFileError"),
    "RCP_BAD_FORMAT": (-42, "qvxStsRcpBadFormat"),
    "RCP_BAD_VERSION": (-43, "qvxStsRcpBadVersion"),
    "RCP_BAD_CHECKSUM": (-44, "qvxStsRcpBadChecksum"),
    "RCP_NOT_TABULAR": (-45, "qvxStsRcpNotTabular"),
    "RCP_NO_WIDE_FORM": (-46, "qvxStsRcpNoWideForm"),
    "REPLAY_OVERLAP": (-47, "qvxStsReplayOverlap"),
}


def test_status_codes_are_the_published_ones():
    want = {k: v for k, (v, _) in PUBLISHED_STATUS.items()}
    assert {s.name: int(s) for s in qvx.Status} == want
    for value, c_name in PUBLISHED_STATUS.values():
        assert LIB.qvxGetStatusName(value) == c_name.encode()


# The published feature bits, written out, for the package's Feature and the
# library's names alike.
PUBLISHED_FEATURES = {
    "MMX": (0x1, "qvxFeatMmx"), "SSE": (0x2, "qvxFeatSse"), "SSE2": (0x4, "qvxFeatSse2"),
    "SSE3": (0x8, "qvxFeatSse3"), "SSSE3": (0x10, "qvxFeatSsse3"),
    "MOVBE": (0x20, "qvxFeatMovbe"), "SSE41": (0x40, "qvxFeatSse41"),
    "SSE42": (0x80, "qvxFeatSse42"), "AVX": (0x100, "qvxFeatAvx"),
    "AVX_OS": (0x200, "qvxFeatAvxOs"), "AES": (0x400, "qvxFeatAes"),
    "PCLMULQDQ": (0x800, "qvxFeatPclmulqdq"), "FAMILY11_EXT": (0x1000, "qvxFeatFamily11Ext"),
}


def test_feature_bits_are_the_published_ones():
    want = {k: v for k, (v, _) in PUBLISHED_FEATURES.items()}
    assert {f.name: int(f) for f in qvx.Feature} == want
    for value, c_name in PUBLISHED_FEATURES.values():
        assert LIB.qvxGetFeatureName(value.bit_length() - 1) == c_name.encode()


def test_status_strings():
    for s in qvx.Status:
        assert qvx.status_string(s) == LIB.qvxGetStatusString(int(s)).decode()
    assert qvx.status_string(12345) == qvx.status_string(2**40) == "unknown status"


# On emulated processors that lack paths 3 to 5 (qemu-user runs the interpreter
# as it is): forcing or setting such a path is refused and the running path
# stays, instead of the next division faulting.
EMULATED = r"""
import numpy as np, qvx
print(qvx.active_path(), hex(qvx.enabled_features()))
for code in (70, 36):
    try:
        qvx.select_type(code)
    except qvx.QvxError as e:
        print(code, int(e.status), qvx.active_path(), hex(qvx.enabled_features()))
try:
    qvx.set_path(5)
except qvx.QvxError as e:
    print(5, int(e.status), qvx.active_path())
a = np.arange(1, 40, dtype=np.float32)
print(bool((qvx.divide(a, a) == 1).all()))
c = np.ones(9, np.complex64)
try:
    qvx.divide_complex64(c, c, method="guarded")
    print("guarded")
except qvx.QvxError as e:
    print("guarded", int(e.status))
print((qvx.divide_complex64(c, c) == c).all())
"""


@pytest.mark.slow
@pytest.mark.parametrize("model, path, enabled, guarded", [
    ("qemu64", 1, "0x7", "guarded 36"),
    ("core2duo", 2, "0x1f", "guarded"),
])
def test_paths_the_processor_lacks_are_refused(model, path, enabled, guarded):
    emulator = shutil.which("qemu-x86_64")
    if emulator is None:
        pytest.skip("qemu-x86_64 not installed (scripts/install-test-deps.sh installs it)")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(qvx.__file__)))
    run = subprocess.run([emulator, "-cpu", model, sys.executable, "-c", EMULATED], env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    first, forced70, forced36, set5, divided, complex_guarded, complex_default = \
        run.stdout.split("\n")[:7]
    assert first == "%d %s" % (path, enabled)
    assert forced70 == "70 36 %d %s" % (path, enabled)
    assert forced36 == "36 36 %d %s" % (path, enabled)
    assert set5 == "5 36 %d" % path
    assert divided == "True"
    assert complex_guarded == guarded
    assert complex_default == "True"


# Forced selections while other threads divide, on a processor without AVX:
# type 70 (the AVX path) is refused every time and never stored, so no
# division on any thread meets an AVX instruction.
SELECTING_WHILE_DIVIDING = r"""
import threading, time, numpy as np, qvx
n = np.arange(1, 65, dtype=np.float32).reshape(2, 32)
d = (n % 7 + 1).astype(np.float32)
want = n / d
stop, bad, done = threading.Event(), [], [0, 0, 0]
def divide(k):
    while not stop.is_set():
        if not np.allclose(qvx.divide(n, d), want, rtol=1e-6):
            bad.append(k)
        done[k] += 1
threads = [threading.Thread(target=divide, args=(k,)) for k in range(3)]
for t in threads:
    t.start()
selections = refused = 0
try:
    # Until every thread has divided 100 times while the selections went on.
    while min(done) < 100 and selections < 100000:
        try:
            qvx.select_type(70)
        except qvx.QvxError as e:
            refused += e.status == qvx.Status.CPU_UNSUPPORTED
        qvx.select_type((38, 33, 0, -1)[selections % 4])
        selections += 1
        if selections % 16 == 0:
            time.sleep(0.0005)
finally:
    stop.set()
for t in threads:
    t.join()
print(refused == selections, min(done) >= 100, len(bad))
"""


@pytest.mark.slow
def test_selecting_while_other_threads_divide_never_stores_a_path_it_cannot_run():
    emulator = shutil.which("qemu-x86_64")
    if emulator is None:
        pytest.skip("qemu-x86_64 not installed (scripts/install-test-deps.sh installs it)")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(qvx.__file__)))
    run = subprocess.run([emulator, "-cpu", "Nehalem", sys.executable, "-c",
                          SELECTING_WHILE_DIVIDING], env=env, capture_output=True, text=True,
                         timeout=240)
    assert run.returncode == 0, run.stderr  # SIGILL would be -4
    assert run.stdout.split() == ["True", "True", "0"]
