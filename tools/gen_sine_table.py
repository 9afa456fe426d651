#!/usr/bin/env python3
"""Prints engine/sine_table_1024.cpp: sin(2*pi*i/1024), i = 0..256, correctly rounded doubles.

The sums run with 60 significant digits, so rounding the result to the nearest double
cannot go the wrong way; float(Decimal) rounds correctly.
"""
from decimal import Decimal, getcontext

getcontext().prec = 60


def pi():
    # Machin: pi = 16 atan(1/5) - 4 atan(1/239)
    def atan_inv(n):
        x = Decimal(1) / n
        x2 = x * x
        term, total, k = x, x, 1
        while True:
            term *= -x2
            delta = term / (2 * k + 1)
            if abs(delta) < Decimal(10) ** -70:
                return total
            total += delta
            k += 1
    return 16 * atan_inv(5) - 4 * atan_inv(239)


def sin(x):
    term, total, k = x, x, 1
    while abs(term) > Decimal(10) ** -70:
        term *= -x * x / ((2 * k) * (2 * k + 1))
        total += term
        k += 1
    return total


def main():
    p = pi()
    values = [float(sin(2 * p * i / 1024)) for i in range(257)]
    assert values[0] == 0.0 and values[256] == 1.0
    print('// sin(2 pi i / 1024) for i = 0..256, correctly rounded; made by tools/gen_sine_table.py.')
    print('#include "engine/fft_internal.h"')
    print()
    print('namespace fft {')
    print()
    print('const double kSineTable1024[257] = {')
    for i in range(0, 257, 3):
        print('    ' + ' '.join(f'{v.hex()},' for v in values[i:i + 3]))
    print('};')
    print()
    print('}  // namespace fft')


if __name__ == '__main__':
    main()
