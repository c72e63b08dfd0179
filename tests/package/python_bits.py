"""Compares the Python module's quotients with those another build of the
library wrote (qvx_package_digest DIR), path by path and bit for bit, and
says which module it imported. Exit 1 on any difference.
Usage: python3 python_bits.py DIR"""
import os
import sys

import numpy as np

import qvx


def main(directory):
    with open(os.path.join(directory, "shape")) as f:
        width, height = (int(v) for v in f.read().split())

    def image(name):
        return np.fromfile(os.path.join(directory, name), dtype=np.float32).reshape(height, width)

    # The layout the other side divided: unpadded rows, buffers starting at
    # 64-byte boundaries (where a kernel's blocks start depends on it).
    def aligned(values):
        raw = np.empty(values.size + 16, dtype=np.float32)
        start = (-raw.ctypes.data % 64) // 4
        out = raw[start:start + values.size].reshape(height, width)
        out[...] = values
        return out

    divisor, dividend = aligned(image("divisor.f32")), aligned(image("dividend.f32"))
    got = aligned(np.zeros((height, width), dtype=np.float32))
    print("qvx", qvx.version(), "from", os.path.dirname(qvx.__file__))
    compared, failed = 0, 0
    for path in range(qvx.PATH_COUNT):
        name = "path%d.f32" % path
        if not os.path.exists(os.path.join(directory, name)):
            continue
        qvx.set_path(path)
        with np.errstate(all="ignore"):  # special values: what the kernels give
            qvx.divide(dividend, divisor, out=got)
        want = image(name)
        differ = np.count_nonzero(got.view(np.uint32) != want.view(np.uint32))
        print("path %d %s: %d of %d quotients differ" % (path, qvx.path_name(path), differ, want.size))
        compared += 1
        failed += differ != 0
    if compared == 0:
        print("no path to compare")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
