/*
 * Computes complex transforms in place over interleaved (re, im) doubles, without scaling.
 * bitReverse must run first, since radix4Stages expects its input in bit-reversed order and builds
 * transforms of growing length from neighbouring groups. radix4Stages starts with 4-point
 * transforms, adds one radix-2 stage when the size is an odd power of two, and goes on with
 * radix-4 butterflies. radix2Join2048 is a separate last step that joins two finished half-size
 * transforms. The direction is a template argument that flips the sign of the sines.
 */
#include "engine/fft_internal.h"

namespace fft {
namespace {

inline void swapComplex(double* a, double* b) {
  const double r = a[0], i = a[1];
  a[0] = b[0];
  a[1] = b[1];
  b[0] = r;
  b[1] = i;
}

constexpr double kHalfRoot2 = 0x1.6a09e667f3bcdp-1;

// Groups of four after the bit reversal hold the residues 0, 2, 1, 3 of 4-point transforms.
template <bool Inverse>
void firstRadix4Stage(double* a, int64_t points) {
  // No twiddles are needed at this length. The sequence 1, 2, 3, 4 arrives as 1, 3, 2, 4, so s01 =
  // 4, d01 = -2, s23 = 6, d23 = -2, and the forward result is 10, -2+2i, -2, -2-2i.
  for (int64_t g = 0; g < points; g += 4) {
    double* p = a + 2 * g;
    const double s01r = p[0] + p[2], s01i = p[1] + p[3];
    const double d01r = p[0] - p[2], d01i = p[1] - p[3];
    const double s23r = p[4] + p[6], s23i = p[5] + p[7];
    const double d23r = p[4] - p[6], d23i = p[5] - p[7];
    p[0] = s01r + s23r;
    p[1] = s01i + s23i;
    p[4] = s01r - s23r;
    p[5] = s01i - s23i;
    if (!Inverse) {  // y1 = d01 - i d23, y3 = d01 + i d23
      p[2] = d01r + d23i;
      p[3] = d01i - d23r;
      p[6] = d01r - d23i;
      p[7] = d01i + d23r;
    } else {
      p[2] = d01r - d23i;
      p[3] = d01i + d23r;
      p[6] = d01r + d23i;
      p[7] = d01i - d23r;
    }
  }
}

// Joins neighbouring 4-point transforms into 8-point ones: p holds the even-indexed half, q the
// odd-indexed half. The four twiddles are written out, so no table is read.
template <bool Inverse>
void radix2Stage8(double* a, int64_t points) {
  constexpr double sg = Inverse ? -1.0 : 1.0;  // sign of the sine in W_8^j
  for (int64_t g = 0; g < points; g += 8) {
    double* p = a + 2 * g;
    double* q = p + 8;
    // t = W_8^j q[j]
    const double t0r = q[0], t0i = q[1];
    const double t1r = kHalfRoot2 * (q[2] + sg * q[3]), t1i = kHalfRoot2 * (q[3] - sg * q[2]);
    const double t2r = sg * q[5], t2i = -sg * q[4];
    // Forward, W_8^3 = -(1 + i) / sqrt(2), so (a + bi) becomes ((b - a) - (a + b)i) / sqrt(2).
    const double t3r = kHalfRoot2 * (sg * q[7] - q[6]), t3i = -kHalfRoot2 * (q[7] + sg * q[6]);
    const double tr[4] = {t0r, t1r, t2r, t3r};
    const double ti[4] = {t0i, t1i, t2i, t3i};
    for (int j = 0; j < 4; ++j) {
      const double ar = p[2 * j], ai = p[2 * j + 1];
      p[2 * j] = ar + tr[j];
      p[2 * j + 1] = ai + ti[j];
      q[2 * j] = ar - tr[j];
      q[2 * j + 1] = ai - ti[j];
    }
  }
}

template <bool Inverse>
inline void butterfly4(double* p0, double* p1, double* p2, double* p3, const double* w) {
  // p1 holds the residue 2 quarter (twiddle W^2j), p2 the residue 1 quarter (W^j).
  const double w1r = w[0], w1i = Inverse ? -w[1] : w[1];
  // The table holds forward twiddles W^j, W^2j, W^3j in six doubles; the inverse conjugates them
  // here.
  const double w2r = w[2], w2i = Inverse ? -w[3] : w[3];
  const double w3r = w[4], w3i = Inverse ? -w[5] : w[5];
  const double s0r = p0[0], s0i = p0[1];
  // Written as x (wr, wr) + swap(x) (-wi, wi): the same operation on both halves of a pair.
  const double n1 = -w1i, n2 = -w2i, n3 = -w3i;
  const double s1r = p2[0] * w1r + p2[1] * n1, s1i = p2[1] * w1r + p2[0] * w1i;
  const double s2r = p1[0] * w2r + p1[1] * n2, s2i = p1[1] * w2r + p1[0] * w2i;
  const double s3r = p3[0] * w3r + p3[1] * n3, s3i = p3[1] * w3r + p3[0] * w3i;
  const double t0r = s0r + s2r, t0i = s0i + s2i;
  const double t1r = s0r - s2r, t1i = s0i - s2i;
  const double t2r = s1r + s3r, t2i = s1i + s3i;
  const double t3r = s1r - s3r, t3i = s1i - s3i;
  p0[0] = t0r + t2r;
  p0[1] = t0i + t2i;
  p2[0] = t0r - t2r;
  p2[1] = t0i - t2i;
  if (!Inverse) {  // t1 - i t3, t1 + i t3
    p1[0] = t1r + t3i;
    p1[1] = t1i - t3r;
    p3[0] = t1r - t3i;
    p3[1] = t1i + t3r;
  } else {
    p1[0] = t1r - t3i;
    p1[1] = t1i + t3r;
    p3[0] = t1r + t3i;
    p3[1] = t1i - t3r;
  }
}

}  // namespace

// Table entries are offsets in doubles, twice the complex index. One pair (i, j) stands for four
// swaps: setting the lowest index bit on one side sets the highest on the other, so element i/2 +
// 1 trades with points/2 + j/2.
void bitReverse(double* a, const int32_t* table, int64_t points) {
  double* upper = a + points;  // complex element points/2
  const int32_t* t = table;
  for (; *t != 0; t += 2) {
    const int32_t i = t[0], j = t[1];
    swapComplex(a + i, a + j);
    swapComplex(a + i + 2, upper + j);
    swapComplex(upper + i, a + j + 2);
    swapComplex(upper + i + 2, upper + j + 2);
  }
  // The 0 that ends the pairs stands for i = 0.
  for (const int32_t* s = t;; ++s) {
    // For an index that is its own reversal only this one swap moves anything. With 8 points the
    // list is 0, 4, 0: elements 1 and 4 trade places, then 3 and 6.
    swapComplex(a + *s + 2, upper + *s);
    if (s[1] == 0) break;
  }
}

template <bool Inverse>
void radix4Stages(double* a, int64_t points, const double* radix4) {
  firstRadix4Stage<Inverse>(a, points);
  int64_t length = 16;
  int32_t bits = 0;
  while ((int64_t{1} << bits) < points) ++bits;
  // Radix-4 stages alone reach only even powers of two. 1024 = 2^10 goes 4, 16, 64, 256, 1024; 512
  // = 2^9 goes 4, 8, 32, 128, 512.
  if (bits & 1) {
    radix2Stage8<Inverse>(a, points);
    length = 32;
  }
  for (; length <= points; length *= 4) {
    const int64_t q = length / 4;
    // One table made for the full length serves each stage: W_length^j is W_points^(j * points /
    // length). For 1024 points and length 16 the step is 6 * 64 = 384 doubles.
    const int64_t stride = 6 * (points / length);
    for (int64_t base = 0; base < points; base += length) {
      double* p = a + 2 * base;
      const double* w = radix4;
      for (int64_t j = 0; j < q; ++j, w += stride)
        butterfly4<Inverse>(p + 2 * j, p + 2 * (j + q), p + 2 * (j + 2 * q), p + 2 * (j + 3 * q), w);
    }
  }
}

template <bool Inverse>
void radix2Join2048(double* a, const double* radix2) {
  double* b = a + 2 * kJoinedHalf;
  for (int64_t j = 0; j < kJoinedHalf; ++j) {
    // The mask reuses the table for the second half of the range, and so needs kRadix2Entries to
    // be a power of two.
    const double* w = radix2 + 2 * (j & (kRadix2Entries - 1));
    double wr = w[0], wi = w[1];
    if (j >= kRadix2Entries) {  // -i W_2048^(j - kRadix2Entries)
      const double r = wr;
      wr = wi;
      wi = -r;
    }
    // Conjugating must follow the quarter turn above, so that the whole factor is conjugated and
    // not just the table value.
    if (Inverse) wi = -wi;
    const double nwi = -wi;
    const double tr = b[2 * j] * wr + b[2 * j + 1] * nwi;
    const double ti = b[2 * j + 1] * wr + b[2 * j] * wi;
    const double ar = a[2 * j], ai = a[2 * j + 1];
    a[2 * j] = ar + tr;
    a[2 * j + 1] = ai + ti;
    b[2 * j] = ar - tr;
    b[2 * j + 1] = ai - ti;
  }
}

template void radix4Stages<false>(double*, int64_t, const double*);
template void radix4Stages<true>(double*, int64_t, const double*);
template void radix2Join2048<false>(double*, const double*);
template void radix2Join2048<true>(double*, const double*);

}  // namespace fft
