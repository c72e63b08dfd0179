"""pip builds a wheel from a copy of the source tree without network (the system's
setuptools and wheel, no build isolation), and the installed wheel imports and
passes the division tests."""

import os
import shutil
import subprocess
import sys

import pytest

pytestmark = pytest.mark.slow

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))


def _has(module):
    return subprocess.run([sys.executable, "-c", "import " + module],
                          capture_output=True).returncode == 0


def test_wheel_builds_installs_and_passes(tmp_path):
    for module in ("pip", "setuptools", "wheel"):
        if not _has(module):
            pytest.skip("%s missing for %s (scripts/install-test-deps.sh installs it)"
                        % (module, sys.executable))
    tree = tmp_path / "src"
    def ignore(folder, names):  # the history, caches, the top level's build trees and worktrees
        top = os.path.abspath(folder) == ROOT
        return [n for n in names if n in (".git", "__pycache__")
                or top and (n.startswith("build") or n.startswith("wt-"))]

    shutil.copytree(ROOT, tree, ignore=ignore)
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
               PIP_NO_CACHE_DIR="1", CMAKE_BUILD_PARALLEL_LEVEL="2")
    env.pop("PYTHONPATH", None)
    if os.environ.get("QVX_CMAKE_COMMAND"):
        env["CMAKE"] = os.environ["QVX_CMAKE_COMMAND"]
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
