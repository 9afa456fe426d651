// Straight-line transforms for N up to 64: the compiler sees every index and constant.
#include "engine/fft_internal.h"

namespace fft {
namespace {

struct Cx {
  double r, i;
};

inline Cx operator+(Cx a, Cx b) { return {a.r + b.r, a.i + b.i}; }
inline Cx operator-(Cx a, Cx b) { return {a.r - b.r, a.i - b.i}; }
inline Cx conj(Cx a) { return {a.r, -a.i}; }

// cos(2 pi k / 32) for any integer k.
constexpr double cos32(int k) {
  double c = 0, s = 0;
  unitRoot(SineTable{kSineTable32, 32}, k, 32, c, s);
  return c;
}
// A quarter turn is 8 of the 32 steps, so sin(t) = cos(pi/2 - t) becomes cos32(8 - k): sin32(8) =
// cos32(0) = 1. For k above 8 the argument is negative.
constexpr double sin32(int k) { return cos32(8 - k); }

// x times W_32^K (exp(-2 pi i K / 32)); conjugate twiddle for the inverse.
template <int K, bool Inverse>
inline Cx rot(Cx x) {
  // Wraps exponents past a full turn, so K = 40 acts as 8. The four quarter turns below need no
  // multiplication.
  constexpr int k = K & 31;
  if constexpr (k == 0) {
    return x;
  } else if constexpr (k == 8) {
    // W_32^8 is -i, which takes (r, i) to (i, -r); the inverse multiplies by +i.
    return Inverse ? Cx{-x.i, x.r} : Cx{x.i, -x.r};
  } else if constexpr (k == 16) {
    return {-x.r, -x.i};
  } else if constexpr (k == 24) {
    return Inverse ? Cx{x.i, -x.r} : Cx{-x.i, x.r};
  } else {
    // Both are compile-time constants. Flipping the sign of s alone conjugates the twiddle, so one
    // formula serves both directions.
    constexpr double c = cos32(k);
    constexpr double s = Inverse ? -sin32(k) : sin32(k);
    return {c * x.r + s * x.i, c * x.i - s * x.r};
  }
}

// Natural order in and out.
template <bool Inverse>
inline void dft4(Cx& x0, Cx& x1, Cx& x2, Cx& x3) {
  // The arguments are input and output at once, so every sum and difference is formed before the
  // first store.
  const Cx t0 = x0 + x2, t1 = x0 - x2, t2 = x1 + x3;
  const Cx t3 = rot<8, Inverse>(x1 - x3);
  x0 = t0 + t2;
  x2 = t0 - t2;
  x1 = t1 + t3;
  x3 = t1 - t3;
}

// One radix-2 step over two 4-point transforms: X[k] = E[k] + W_8^k O[k] and X[k+4] = E[k] - W_8^k
// O[k]. The even inputs leave E in x0, x2, x4, x6 and the odd ones leave O in x1, x3, x5, x7.
// W_8^k is W_32^(4k), hence the exponents 4, 8 and 12.
template <bool Inverse>
inline void dft8(Cx& x0, Cx& x1, Cx& x2, Cx& x3, Cx& x4, Cx& x5, Cx& x6, Cx& x7) {
  dft4<Inverse>(x0, x2, x4, x6);
  dft4<Inverse>(x1, x3, x5, x7);
  const Cx o0 = x1, o1 = rot<4, Inverse>(x3), o2 = rot<8, Inverse>(x5), o3 = rot<12, Inverse>(x7);
  // The parts are copied out because results land on other inputs: storing x4 = e0 - o0 would
  // otherwise destroy E[2].
  const Cx e0 = x0, e1 = x2, e2 = x4, e3 = x6;
  x0 = e0 + o0;
  x4 = e0 - o0;
  x1 = e1 + o1;
  x5 = e1 - o1;
  x2 = e2 + o2;
  x6 = e2 - o2;
  x3 = e3 + o3;
  x7 = e3 - o3;
}

// 16 = 4 x 4: columns n2 over n1 = 0..3, twiddles W_16^(n2 k1), then rows over n2.
template <bool Inverse>
inline void dft16(Cx* x) {
  dft4<Inverse>(x[0], x[4], x[8], x[12]);
  dft4<Inverse>(x[1], x[5], x[9], x[13]);
  dft4<Inverse>(x[2], x[6], x[10], x[14]);
  dft4<Inverse>(x[3], x[7], x[11], x[15]);
  // Element n2 + 4 k1 turns by W_32^(2 n2 k1): x[7] has n2 = 3, k1 = 1 and takes 6, x[15] has 3
  // and 3 and takes 18. Row 0 and column 0 have exponent 0 and are left alone.
  x[5] = rot<2, Inverse>(x[5]);
  x[9] = rot<4, Inverse>(x[9]);
  x[13] = rot<6, Inverse>(x[13]);
  x[6] = rot<4, Inverse>(x[6]);
  x[10] = rot<8, Inverse>(x[10]);
  x[14] = rot<12, Inverse>(x[14]);
  x[7] = rot<6, Inverse>(x[7]);
  x[11] = rot<12, Inverse>(x[11]);
  x[15] = rot<18, Inverse>(x[15]);
  // x[n2 + 4 k1] now holds row k1; its 4-point transform over n2 gives X[k1 + 4 k2].
  dft4<Inverse>(x[0], x[1], x[2], x[3]);
  dft4<Inverse>(x[4], x[5], x[6], x[7]);
  dft4<Inverse>(x[8], x[9], x[10], x[11]);
  dft4<Inverse>(x[12], x[13], x[14], x[15]);
  // Transposes to natural order through a copy, since the moves overlap: y[6] is k1 = 2, k2 = 1
  // and comes from x[9].
  const Cx y[16] = {x[0], x[4], x[8],  x[12], x[1], x[5], x[9],  x[13],
                    x[2], x[6], x[10], x[14], x[3], x[7], x[11], x[15]};
  for (int k = 0; k < 16; ++k) x[k] = y[k];
}

// 32 = 4 x 8: 4-point columns over n1 (n = 8 n1 + n2), twiddles W_32^(n2 k1), 8-point rows.
template <bool Inverse>
inline void dft32Cx(Cx* x) {
  dft4<Inverse>(x[0], x[8], x[16], x[24]);
  dft4<Inverse>(x[1], x[9], x[17], x[25]);
  dft4<Inverse>(x[2], x[10], x[18], x[26]);
  dft4<Inverse>(x[3], x[11], x[19], x[27]);
  dft4<Inverse>(x[4], x[12], x[20], x[28]);
  dft4<Inverse>(x[5], x[13], x[21], x[29]);
  dft4<Inverse>(x[6], x[14], x[22], x[30]);
  dft4<Inverse>(x[7], x[15], x[23], x[31]);
  // Here W_32 is the twiddle's own root, so the exponent is n2 k1 itself: x[31] has n2 = 7, k1 = 3
  // and takes 21.
  x[9] = rot<1, Inverse>(x[9]);
  x[10] = rot<2, Inverse>(x[10]);
  x[11] = rot<3, Inverse>(x[11]);
  x[12] = rot<4, Inverse>(x[12]);
  x[13] = rot<5, Inverse>(x[13]);
  x[14] = rot<6, Inverse>(x[14]);
  x[15] = rot<7, Inverse>(x[15]);
  x[17] = rot<2, Inverse>(x[17]);
  x[18] = rot<4, Inverse>(x[18]);
  x[19] = rot<6, Inverse>(x[19]);
  x[20] = rot<8, Inverse>(x[20]);
  x[21] = rot<10, Inverse>(x[21]);
  x[22] = rot<12, Inverse>(x[22]);
  x[23] = rot<14, Inverse>(x[23]);
  x[25] = rot<3, Inverse>(x[25]);
  x[26] = rot<6, Inverse>(x[26]);
  x[27] = rot<9, Inverse>(x[27]);
  x[28] = rot<12, Inverse>(x[28]);
  x[29] = rot<15, Inverse>(x[29]);
  x[30] = rot<18, Inverse>(x[30]);
  x[31] = rot<21, Inverse>(x[31]);
  // The rows stay where they are, so the result is not in natural order; readers must go through
  // dft32Source.
  dft8<Inverse>(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]);
  dft8<Inverse>(x[8], x[9], x[10], x[11], x[12], x[13], x[14], x[15]);
  dft8<Inverse>(x[16], x[17], x[18], x[19], x[20], x[21], x[22], x[23]);
  dft8<Inverse>(x[24], x[25], x[26], x[27], x[28], x[29], x[30], x[31]);
}

// Row k1 entry k2 (at 8 k1 + k2) is X[k1 + 4 k2].
inline int dft32Source(int k) { return 8 * (k & 3) + (k >> 2); }

// Flattened so that the whole transform is one body the compiler can schedule.
template <bool Inverse, bool Scaled>
[[gnu::flatten]] void dft32Memory(double* a, double scale) {
  // All 32 values are loaded before the first store, so the reordered reads below never meet an
  // overwritten element. For k = 13, dft32Source gives 8 * 1 + 3 = 11.
  Cx x[32];
  for (int k = 0; k < 32; ++k) x[k] = {a[2 * k], a[2 * k + 1]};
  dft32Cx<Inverse>(x);
  for (int k = 0; k < 32; ++k) {
    const Cx v = x[dft32Source(k)];
    a[2 * k] = Scaled ? v.r * scale : v.r;
    a[2 * k + 1] = Scaled ? v.i * scale : v.i;
  }
}

// The split for N = 4 M real points from the M-point transform z (natural order), with
// W = W_N^m = W_32^(m 32 / N). X[m] = E + W O, X[M-m] = conj(E) - conj(W O).
template <int N, int m>
inline void splitPair(const Cx* z, double* out) {
  // The complex transform has M = N / 2 points. m must lie strictly between 0 and N / 4, because
  // those two bins pair with themselves and belong to splitEnds.
  constexpr int M = N / 2;
  const Cx a = z[m], b = z[M - m];
  const Cx e = {(a.r + b.r) * 0.5, (a.i - b.i) * 0.5};
  const Cx o = {(a.i + b.i) * 0.5, -(a.r - b.r) * 0.5};
  // One step of W_N is 32 / N steps of W_32: N = 16, m = 3 gives exponent 6.
  const Cx wo = rot<m * 32 / N, false>(o);
  const Cx xm = e + wo, xn = conj(e) - conj(wo);
  out[2 * m] = xm.r;
  out[2 * m + 1] = xm.i;
  out[2 * (M - m)] = xn.r;
  out[2 * (M - m) + 1] = xn.i;
}

// The bins that are their own partners. At m = 0, E and O are the real and imaginary parts of
// Z[0], so X[0] and X[N/2] are both real and share the first two slots. At m = N / 4 the twiddle
// is -i, which makes X the conjugate of Z.
template <int N>
inline void splitEnds(const Cx* z, double* out) {
  out[0] = z[0].r + z[0].i;
  out[1] = z[0].r - z[0].i;
  out[N / 2] = z[N / 4].r;
  out[N / 2 + 1] = -z[N / 4].i;
}

// The inverse split: 2 Z[m] = 2E + i 2O, with 2E = X[m] + conj X[M-m] and
// 2O = (X[m] - conj X[M-m]) conj(W).
template <int N, int m>
inline void unsplitPair(const double* in, Cx* z) {
  // The factors 0.5 of splitPair are left out, so z receives 2 Z. Followed by the unnormalised N /
  // 2 point inverse, an unscaled round trip returns N times the input.
  constexpr int M = N / 2;
  const Cx a = {in[2 * m], in[2 * m + 1]}, b = {in[2 * (M - m)], in[2 * (M - m) + 1]};
  const Cx e2 = {a.r + b.r, a.i - b.i};
  const Cx o2 = rot<m * 32 / N, true>(Cx{a.r - b.r, a.i + b.i});
  const Cx io2 = {-o2.i, o2.r};
  z[m] = e2 + io2;
  z[M - m] = conj(e2 - io2);
}

// Undoes splitEnds with the same factor 2: in[0] = 10 and in[1] = -2, which came from (4, 6), give
// (8, 12).
template <int N>
inline void unsplitEnds(const double* in, Cx* z) {
  z[0] = {in[0] + in[1], in[0] - in[1]};
  z[N / 4] = {2 * in[N / 2], -2 * in[N / 2 + 1]};
}

// Each z[j] carries two neighbouring samples, the even one in r and the odd one in i.
template <int N, bool Scaled>
inline void storeReal(const Cx* z, double* x, double scale) {
  for (int j = 0; j < N / 2; ++j) {
    x[2 * j] = Scaled ? z[j].r * scale : z[j].r;
    x[2 * j + 1] = Scaled ? z[j].i * scale : z[j].i;
  }
}

// When Scaled is false the scale argument is ignored and no multiplication is made.
template <bool Scaled>
inline double sc(double v, double scale) {
  return Scaled ? v * scale : v;
}

// Applying this sum and difference twice gives 2 x, which is why kInverse uses it as well.
template <bool Scaled>
void forward1(double* x, double s) {
  const double x0 = x[0], x1 = x[1];
  x[0] = sc<Scaled>(x0 + x1, s);
  x[1] = sc<Scaled>(x0 - x1, s);
}

// Packed output is X[0], X[2], Re X[1], Im X[1]. The input 1, 2, 3, 4 gives a = 4, b = 6, c = -2,
// d = 2 and stores 10, -2, -2, 2.
template <bool Scaled>
void forward2(double* x, double s) {
  const double a = x[0] + x[2], b = x[1] + x[3];
  const double c = x[0] - x[2], d = x[3] - x[1];
  x[0] = sc<Scaled>(a + b, s);
  x[1] = sc<Scaled>(a - b, s);
  x[2] = sc<Scaled>(c, s);
  x[3] = sc<Scaled>(d, s);
}

template <bool Scaled>
[[gnu::flatten]] void forward3(double* x, double s) {
  Cx z[4] = {{x[0], x[1]}, {x[2], x[3]}, {x[4], x[5]}, {x[6], x[7]}};
  dft4<false>(z[0], z[1], z[2], z[3]);
  splitEnds<8>(z, x);
  splitPair<8, 1>(z, x);
  // splitEnds has filled slots 0, 1, 4, 5 and splitPair 2, 3, 6, 7, so the whole spectrum is
  // present before scaling.
  if (Scaled)
    for (int k = 0; k < 8; ++k) x[k] *= s;
}

template <bool Scaled>
[[gnu::flatten]] void forward4(double* x, double s) {
  Cx z[8];
  for (int j = 0; j < 8; ++j) z[j] = {x[2 * j], x[2 * j + 1]};
  dft8<false>(z[0], z[1], z[2], z[3], z[4], z[5], z[6], z[7]);
  splitEnds<16>(z, x);
  // Pairs m = 1, 2, 3 with bins 7, 6, 5; splitEnds has covered 0, 4 and 8.
  splitPair<16, 1>(z, x);
  splitPair<16, 2>(z, x);
  splitPair<16, 3>(z, x);
  if (Scaled)
    for (int k = 0; k < 16; ++k) x[k] *= s;
}

template <bool Scaled>
[[gnu::flatten]] void forward5(double* x, double s) {
  Cx z[16];
  for (int j = 0; j < 16; ++j) z[j] = {x[2 * j], x[2 * j + 1]};
  dft16<false>(z);
  splitEnds<32>(z, x);
  splitPair<32, 1>(z, x);
  splitPair<32, 2>(z, x);
  splitPair<32, 3>(z, x);
  splitPair<32, 4>(z, x);
  splitPair<32, 5>(z, x);
  splitPair<32, 6>(z, x);
  splitPair<32, 7>(z, x);
  if (Scaled)
    for (int k = 0; k < 32; ++k) x[k] *= s;
}

// Starting from 10, -2, -2, 2 the sums are a = 8, b = 12, re = -4, im = 4, and the result 4, 8,
// 12, 16 is 4 times the input of forward2. A scale of 0.25 restores it.
template <bool Scaled>
void inverse2(double* x, double s) {
  const double a = x[0] + x[1], b = x[0] - x[1];
  const double re = 2 * x[2], im = 2 * x[3];
  x[0] = sc<Scaled>(a + re, s);
  x[1] = sc<Scaled>(b - im, s);
  x[2] = sc<Scaled>(a - re, s);
  x[3] = sc<Scaled>(b + im, s);
}

// The unsplit steps read the whole packed spectrum into z before storeReal overwrites x, so the
// work can be done in place.
template <bool Scaled>
[[gnu::flatten]] void inverse3(double* x, double s) {
  Cx z[4];
  unsplitEnds<8>(x, z);
  unsplitPair<8, 1>(x, z);
  dft4<true>(z[0], z[1], z[2], z[3]);
  storeReal<8, Scaled>(z, x, s);
}

template <bool Scaled>
[[gnu::flatten]] void inverse4(double* x, double s) {
  Cx z[8];
  unsplitEnds<16>(x, z);
  unsplitPair<16, 1>(x, z);
  unsplitPair<16, 2>(x, z);
  unsplitPair<16, 3>(x, z);
  dft8<true>(z[0], z[1], z[2], z[3], z[4], z[5], z[6], z[7]);
  storeReal<16, Scaled>(z, x, s);
}

template <bool Scaled>
[[gnu::flatten]] void inverse5(double* x, double s) {
  Cx z[16];
  unsplitEnds<32>(x, z);
  unsplitPair<32, 1>(x, z);
  unsplitPair<32, 2>(x, z);
  unsplitPair<32, 3>(x, z);
  unsplitPair<32, 4>(x, z);
  unsplitPair<32, 5>(x, z);
  unsplitPair<32, 6>(x, z);
  unsplitPair<32, 7>(x, z);
  dft16<true>(z);
  storeReal<32, Scaled>(z, x, s);
}

using SmallRoutine = void (*)(double*, double);

// The transforms work in place, so leaving x[0] untouched is the complete result for one point.
void copyFirst(double*, double) {}

// Order 0 is its own transform in both directions; its scale is 1 in every scaled mode.
constexpr SmallRoutine kForward[2][6] = {
    {copyFirst, forward1<false>, forward2<false>, forward3<false>, forward4<false>, forward5<false>},
    {copyFirst, forward1<true>, forward2<true>, forward3<true>, forward4<true>, forward5<true>}};
constexpr SmallRoutine kInverse[2][6] = {
    {copyFirst, forward1<false>, inverse2<false>, inverse3<false>, inverse4<false>, inverse5<false>},
    {copyFirst, forward1<true>, inverse2<true>, inverse3<true>, inverse4<true>, inverse5<true>}};

}  // namespace

// The comparison picks row 0 (unscaled) or row 1 (scaled). order indexes the table unchecked and
// must be 0 to 5, with x holding 2^order doubles.
void forwardSmall(double* x, int32_t order, double scale) { kForward[scale != 1.0][order](x, scale); }
void inverseSmall(double* x, int32_t order, double scale) { kInverse[scale != 1.0][order](x, scale); }

// Works in place on 32 interleaved pairs, 64 doubles. A scale of exactly 1.0 selects the body
// without multiplications.
template <bool Inverse>
void dft32(double* a, double scale) {
  if (scale == 1.0)
    dft32Memory<Inverse, false>(a, scale);
  else
    dft32Memory<Inverse, true>(a, scale);
}

// The template body is visible in this translation unit alone, so both directions are instantiated
// here for other callers to link against.
template void dft32<false>(double*, double);
template void dft32<true>(double*, double);

}  // namespace fft
