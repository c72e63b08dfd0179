"""pip builds a wheel from a copy of what it needs of the source tree without
network (the system's setuptools and wheel, no build isolation), and the
installed wheel imports and passes the division tests; the README's commands
for an externally managed interpreter (a venv) install and import qvx."""

import os
import re
import shutil
import subprocess
import sys

import pytest

pytestmark = pytest.mark.slow

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))


def _has(module):
    return subprocess.run([sys.executable, "-c", "import " + module],
                          capture_output=True).returncode == 0


# What setup.py's CMake build reads; nothing else (no debian/ trees of a package
# build, no build directories) goes into the copy.
WHEEL_SOURCES = ["setup.py", "pyproject.toml", "CMakeLists.txt", "cmake", "core", "dispatch",
                 "div", "replay", "include", "driver", "tools", "man", "python", "data"]


def _need(*modules):
    for module in modules:
        if not _has(module):
            pytest.skip("%s missing for %s (scripts/install-test-deps.sh installs it)"
                        % (module, sys.executable))


def _source_copy(tmp_path):
    tree = tmp_path / "src"
    tree.mkdir()
    ignore = shutil.ignore_patterns("__pycache__")
    for name in WHEEL_SOURCES:
        src = os.path.join(ROOT, name)
        if os.path.isdir(src):
            shutil.copytree(src, tree / name, ignore=ignore)
        else:
            shutil.copy2(src, tree / name)
    return tree


def _pip_env():
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
               PIP_NO_CACHE_DIR="1", CMAKE_BUILD_PARALLEL_LEVEL="2")
    env.pop("PYTHONPATH", None)
    if os.environ.get("QVX_CMAKE_COMMAND"):
        env["CMAKE"] = os.environ["QVX_CMAKE_COMMAND"]
    return env


def test_wheel_builds_installs_and_passes(tmp_path):
    _need("pip", "setuptools", "wheel")
    tree = _source_copy(tmp_path)
    env = _pip_env()
    pip = [sys.executable, "-m", "pip"]
    run = subprocess.run(pip + ["wheel", "--no-build-isolation", "--no-deps", "-w",
                                str(tmp_path / "dist"), str(tree)],
                         env=env, capture_output=True, text=True, cwd=str(tmp_path))
    assert run.returncode == 0, run.stdout + run.stderr
    wheels = list((tmp_path / "dist").glob("qvx-*.whl"))
    assert len(wheels) == 1
    site = tmp_path / "site"
    run = subprocess.run(pip + ["install", "--no-deps", "--target", str(site), str(wheels[0])],
                         env=env, capture_output=True, text=True, cwd=str(tmp_path))
    assert run.returncode == 0, run.stdout + run.stderr
    env["PYTHONPATH"] = str(site)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    tests = os.path.dirname(os.path.abspath(__file__))
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-x", "-p", "no:cacheprovider",
                          "-m", "not slow", os.path.join(tests, "test_divide.py"),
                          os.path.join(tests, "test_kernels.py"),
                          "--rootdir", str(tmp_path)],
                         env=env, capture_output=True, text=True, cwd=str(tmp_path))
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]
    where = subprocess.run([sys.executable, "-c", "import qvx; print(qvx.__file__)"], env=env,
                           capture_output=True, text=True, cwd=str(tmp_path), check=True)
    assert where.stdout.strip() == str(site / "qvx" / "__init__.py")


def _readme_venv_commands():
    """The README's block of commands that installs qvx into a venv."""
    text = open(os.path.join(ROOT, "README.md"), encoding="utf-8").read()
    blocks = re.findall(r"^```sh\n(.*?)^```", text, re.M | re.S)
    found = [b for b in blocks if "-m venv --system-site-packages" in b]
    assert len(found) == 1, "README.md: one sh block with the venv commands"
    return found[0]


def test_the_readmes_venv_commands_install_and_import_qvx(tmp_path):
    """Run as the README gives them, in a copy of the tree, by the interpreter they
    name; the venv sees the system's NumPy, so pip needs no network."""
    _need("pip", "setuptools", "wheel", "ensurepip")
    commands = _readme_venv_commands()
    tree = _source_copy(tmp_path)
    run = subprocess.run(["sh", "-e", "-c", commands], env=_pip_env(), cwd=str(tree),
                         capture_output=True, text=True)
    assert run.returncode == 0, commands + run.stdout[-3000:] + run.stderr[-3000:]
    # The last command prints the demo's quotient and the installed names.
    assert "62.5" in run.stdout, run.stdout
    assert "cpuid-00a00f11" in run.stdout, run.stdout
