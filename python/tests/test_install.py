"""cmake --install puts the package where the interpreter's layout puts packages,
and it imports and divides from there, its library found beside it, and the
installed reciprocal files by name."""

import os
import subprocess
import sys

import pytest

pytestmark = pytest.mark.slow


def test_installed_package_imports_and_divides(tmp_path):
    cmake, build = os.environ.get("QVX_CMAKE_COMMAND"), os.environ.get("QVX_BUILD_DIR")
    if not cmake or not build:
        pytest.skip("not run by CTest: no build directory to install")
    prefix = tmp_path / "prefix"
    run = subprocess.run([cmake, "--install", build, "--prefix", str(prefix)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    site = prefix / os.environ["QVX_PYTHON_INSTALL_DIR"]
    assert (site / "qvx" / "__init__.py").is_file()
    assert (site / "qvx" / "libqvx_python.so").is_file()
    assert (prefix / "share" / "qvx" / "reciprocals" / "cpuid-00a00f11.qvxrcp").is_file()
    code = ("import numpy as np, qvx; a = np.float32([12750, 1]); b = np.float32([204, 4]);"
            "print(qvx.__file__); print(qvx.divide(a, b)[1]);"
            "print(','.join(qvx.Reciprocal.named()));"
            "print(hex(qvx.Reciprocal.load('cpuid-00a00f11').signature))")
    env = dict(os.environ, PYTHONPATH=str(site))
    run = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                         cwd=str(tmp_path), check=True)
    where, quotient, named, signature = run.stdout.split()
    assert where == str(site / "qvx" / "__init__.py")
    assert quotient == "0.25"
    # From the prefix's share/qvx/reciprocals, found above the package.
    assert named == "cpuid-00a00f11,exact"
    assert signature == "0xa00f11"
