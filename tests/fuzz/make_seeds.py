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


def split(pairs, n):
    return ([pairs[i % len(pairs)][0] for i in range(n)],
            [pairs[i % len(pairs)][1] for i in range(n)])


def image_input(path, width, height, offsets, slack, dst_slack, mode, pairs, controls=0):
    divisors, dividends = split(pairs, width * height)
    head = bytes([path, width - 1, height - 1, offsets[0], offsets[1], offsets[2],
                  slack, dst_slack, mode, controls])
    return head + words(divisors) + words(dividends)


def row_input(length, offsets, mode, controls, divisor_bytes, dividend_bytes):
    """The layout of row_fuzz.h, after any bytes of the target's own."""
    return bytes([length - 1, offsets[0], offsets[1], offsets[2], mode, controls]) + \
        divisor_bytes + dividend_bytes


def f64(x):
    return struct.unpack('<Q', struct.pack('<d', x))[0]


def dwords(ws):
    return b''.join(struct.pack('<Q', w & 0xFFFFFFFFFFFFFFFF) for w in ws)


# The double-precision counterparts of the hard cases.
CASES64 = {
    'zeros': [(0, 0), (1 << 63, 0), (0, f64(1.0)), (0, f64(-1.0)), (0, 0x7FF8000000000000)],
    'nan_payloads': [(0x7FF0000000000001, f64(1.0)), (0xFFF4000000000ABC, 0x7FF8000000000001),
                     (f64(1.0), 0x7FFFFFFFFFFFFFFF), (0, 0xFFF4000000000ABC)],
    'denormals': [(1, f64(1.0)), (0x800FFFFFFFFFFFFF, f64(1.0)), (f64(1.0), 1),
                  (0x0010000000000000, 1), (0x7FF0000000000000, f64(1.0))],
    'two_to_1023': [(0x7FE0000000000000, 0x7FE0000000000000), (0x7FEFFFFFFFFFFFFF, f64(3.0)),
                    (f64(2.0 ** -1000), 0x7FE0000000000000)],
    'demo': [(f64(204.0), f64(12750.0))],
}

INT_CASES = {
    'zeros': [(0, 0), (0, 5), (0, -7), (0, 2 ** 31 - 1), (0, -2 ** 31)],
    'extremes': [(-1, -2 ** 31), (1, 2 ** 31 - 1), (-2 ** 31, -2 ** 31), (2 ** 31 - 1, 1),
                 (-1, 2 ** 31 - 1)],
    'halfway': [(2, 1), (2, -1), (2, 3), (-2, 5), (2, -99), (4, 2)],
    'demo': [(204, 12750)],
}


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


def float_rows(target, prefix=b''):
    for name, pairs in CASES.items():
        row = pairs + [(f32(3.0), f32(7.0))] * 9
        for tag, length, offsets, mode in (('short', len(pairs), (0, 0, 0), 0),
                                           ('long', len(row), (4, 1, 8), 1),
                                           ('inplace', len(row), (0, 8, 12), 2)):
            d, n = split(row if tag != 'short' else pairs, length)
            write(target, f'{name}_{tag}', prefix + row_input(length, offsets, mode, 0, words(d), words(n)))


def complex_rows(target):
    for kernel, tag in ((0, 'rcp'), (1, 'guarded')):
        for name, pairs in CASES.items():
            # Both parts of each complex element from the pairs, so the
            # specials meet in the norms as well as in the numerators.
            d, n = split(pairs, 2 * len(pairs))
            for length, offsets, mode in ((len(pairs), (0, 0, 0), 0), (len(pairs), (8, 4, 3), 1)):
                write(target, f'{tag}_{name}_{length}_{mode}',
                      bytes([kernel]) + row_input(length, offsets, mode, 0, words(d), words(n)))
        long_pairs = CASES['zeros'] + [(f32(3.0), f32(7.0))] * 30
        d, n = split(long_pairs, 2 * 19)
        write(target, f'{tag}_long', bytes([kernel]) + row_input(19, (0, 4, 8), 0, 0, words(d), words(n)))


def f64_s32_rows(target):
    sf0 = 40  # in.range(-40, 40) of 40 is a scale factor of 0
    for name, pairs in CASES64.items():
        row = pairs * 2 + [(f64(3.0), f64(7.0))] * 9
        d, n = split(row, len(row))
        write(target, f'f64_{name}', bytes([0, sf0]) + row_input(len(row), (0, 8, 1), 0, 0, dwords(d), dwords(n)))
        cd, cn = split(row, 2 * 9)
        write(target, f'complex64_{name}',
              bytes([1, sf0]) + row_input(9, (0, 0, 8), 1, 0, dwords(cd), dwords(cn)))
    for name, pairs in INT_CASES.items():
        row = pairs * 2 + [(3, 7)] * 9
        d, n = split(row, len(row))
        for sf in (0, 1, -3):
            write(target, f's32_{name}_sf{sf}',
                  bytes([2, sf + sf0]) + row_input(len(row), (0, 4, 1), 0, 0, words(d), words(n)))
            d16 = b''.join(struct.pack('<h', max(-32768, min(32767, x))) for x in d)
            write(target, f's16_{name}_sf{sf}',
                  bytes([3, sf + sf0]) + row_input(len(row), (0, 4, 2), 0, 0, d16, words(n)))


if __name__ == '__main__':
    div_image()
    float_rows('fuzz_scalar_rcp')
    complex_rows('fuzz_complex')
    f64_s32_rows('fuzz_f64_s32')
