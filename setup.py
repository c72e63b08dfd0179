"""Builds the package qvx for pip: the Python sources from python/qvx, and the compiled
module with its shared library from this project's CMake build (the same targets
the CMake build puts into build/python). See pyproject.toml."""

import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
# Everything setuptools writes stays in one ignored directory of the tree.
BUILD_BASE = "build-pip"


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(qvx VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    """The module and libqvx_python.so from CMake, put where the wheel expects them."""

    def build_extension(self, ext):
        tree = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        cmake = os.environ.get("CMAKE", "cmake")
        subprocess.check_call([
            cmake, "-S", ROOT, "-B", tree, "-DCMAKE_BUILD_TYPE=Release",
            "-DQVX_BUILD_TESTS=OFF", "-DQVX_BUILD_BENCH=OFF", "-DQVX_BUILD_PYTHON=ON",
            "-DQVX_PYTHON_EXECUTABLE=" + sys.executable])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 6)))
        subprocess.check_call([cmake, "--build", tree, "--target", "qvx_python_module",
                               "-j", jobs])
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        built = os.path.join(tree, "python", "qvx")
        module = glob.glob(os.path.join(built, "_qvx*.so"))
        if len(module) != 1:
            raise RuntimeError("CMake built no module _qvx in " + built)
        shutil.copyfile(module[0], target)
        shutil.copyfile(os.path.join(built, "libqvx_python.so"),
                        os.path.join(os.path.dirname(target), "libqvx_python.so"))


setup(
    version=project_version(),
    packages=["qvx"],
    package_dir={"qvx": "python/qvx"},
    ext_modules=[Extension("qvx._qvx", sources=[])],
    # Under the environment's prefix (a venv's share/), where the library
    # looks for them above itself: qvx.Reciprocal.load("cpuid-00a00f11").
    data_files=[("share/qvx/reciprocals", ["data/reciprocals/exact.qvxrcp",
                                           "data/reciprocals/cpuid-00a00f11.qvxrcp"])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
    zip_safe=False,
)
