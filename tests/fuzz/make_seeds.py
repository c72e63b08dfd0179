#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into corpus/<target>/: the hard cases
(signed zeros, NaN payloads, denormals, 2^127, 12750 / 204) in the byte
layout each target reads. Deterministic; rerun after changing a layout."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

ZERO, NZERO = 0x00000000, 0x80000000
INF, NINF = 0x7F800000, 0xFF800000
QNAN, NQNAN, SNAN, PAYLOAD = 0x7FC00000, 0xFFC00000, 0x7FA00001, 0xFFC12345
DENORM, NDENORM_MAX = 0x00000001, 0x807FFFFF
TWO127, MAXF, ONE, MONE = 0x7F000000, 0x7F7FFFFF, 0x3F800000, 0xBF800000
F12750, F204 = 0x46473800, 0x434C0000


def f32(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def words(ws):
    return b''.join(struct.pack('<I', w & 0xFFFFFFFF) for w in ws)


def write(target, name, data):
    d = os.path.join(HERE, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


# Rows of (divisor, dividend) pairs: each case once on its own and once
# beside a zero divisor, so that both ways of the kernels see it.
CASES = {
    'zeros': [(ZERO, ZERO), (NZERO, ZERO), (ZERO, NZERO), (ZERO, QNAN), (ZERO, ONE),
              (NZERO, ONE), (ZERO, MONE), (NZERO, MONE)],
    'nan_payloads': [(SNAN, ONE), (PAYLOAD, QNAN), (ONE, SNAN), (QNAN, PAYLOAD),
                     (NQNAN, SNAN), (ZERO, PAYLOAD), (0x7F800001, ONE), (ONE, 0xFFFFFFFF)],
    'denormals': [(DENORM, ONE), (NDENORM_MAX, ONE), (ONE, DENORM), (DENORM, DENORM),
                  (ZERO, DENORM), (0x00800000, DENORM), (INF, ONE), (NINF, INF)],
    'two_to_127': [(TWO127, TWO127), (TWO127, ONE), (0xFF000000, TWO127), (MAXF, MAXF),
                   (TWO127, MAXF), (ZERO, TWO127), (ONE, TWO127), (0x7E800000, TWO127)],
    'demo': [(F204, F12750)] * 8,
}


def image_input(path, width, height, offsets, slack, dst_slack, mode, pairs):
    n = width * height
    divisors = [pairs[i % len(pairs)][0] for i in range(n)]
    dividends = [pairs[i % len(pairs)][1] for i in range(n)]
    head = bytes([path, width - 1, height - 1, offsets[0], offsets[1], offsets[2],
                  slack, dst_slack, mode])
    return head + words(divisors) + words(dividends)


def div_image():
    t = 'fuzz_div_image'
    for path in range(6):
        write(t, f'demo_1x1_path{path}', image_input(path, 1, 1, (0, 0, 0), 0, 0, 0, CASES['demo']))
        write(t, f'demo_17x2_path{path}',
              image_input(path, 17, 2, (4, 8, 12), 0x13, 5, 0, CASES['demo']))
        for name, pairs in CASES.items():
            if name == 'demo':
                continue
            write(t, f'{name}_8x1_path{path}', image_input(path, 8, 1, (0, 0, 0), 0, 0, 0, pairs))
            # Beside a plain row: the same values in a longer, misplaced row.
            row = pairs + [(f32(3.0), f32(7.0))] * 9
            write(t, f'{name}_17x3_path{path}',
                  image_input(path, 17, 3, (4, 1, 8), 0x40, 3, path % 3, row))


if __name__ == '__main__':
    div_image()
