// The butterflies every step of the variants' kernels is made of, over a register type V
// (simd_*.h) of V::W complex values. Part of the kernels (fft_kernels.h).
#pragma once
#include <cstdint>
#include <type_traits>
#include <utility>

namespace fft {
namespace {

constexpr double kHalfRoot2V = 0x1.6a09e667f3bcdp-1;

// Two values per register: two stages at once, eight values of a butterfly each. Sixteen
// registers hold them; with eight (32-bit code) they spill, which measured cheaper than the
// extra pass over the values.
template <class V>
constexpr bool kTwoStagesInRegisters = V::W == 2;

// The forms of some steps for eight vector registers (32-bit code). They were measured on a
// processor without AVX-512, so the AVX-512 unit keeps the forms it was measured with.
#if defined(__AVX512F__)
constexpr bool kEightRegisterForms = false;
#else
constexpr bool kEightRegisterForms = sizeof(void*) == 4;
#endif

// A load whose value two instructions read. GCC folds such a load into both of them, and
// with eight vector registers the loops that spill are bound by their loads: in 32-bit code
// the value is held in a register instead (the empty asm changes nothing but that choice).
template <class V>
inline typename V::T loadOnce(const double* p) {
  typename V::T x = V::load(p);
  if constexpr (kEightRegisterForms) asm("" : "+x"(x));
  return x;
}

template <class V, bool Inverse>
inline typename V::T rotate(typename V::T v) {  // -i v forward, +i v inverse
  return Inverse ? V::mulI(v) : V::mulNegI(v);
}

template <class V, bool Inverse>
inline typename V::Tw conjugated(typename V::Tw w) {
  if (Inverse) w.im = V::neg(w.im);
  return w;
}

// 64-bit code whose registers have V::addRotated (t +- rotate(d) without the rotation); the
// 32-bit build keeps its instructions as they were.
template <class V, class = void>
struct HasAddRotated : std::false_type {};
template <class V>
struct HasAddRotated<V, std::void_t<decltype(V::template addRotated<false>(
                            std::declval<typename V::T>(), std::declval<typename V::T>(),
                            std::declval<typename V::T&>(), std::declval<typename V::T&>()))>>
    : std::bool_constant<sizeof(void*) == 8> {};

// x1 holds the residue 2 quarter (twiddle W^2j), x2 the residue 1 quarter (W^j).
template <class V, bool Inverse>
FFT_INLINE_STEP void butterflyRegs(typename V::T& x0, typename V::T& x1, typename V::T& x2,
                                   typename V::T& x3, const typename V::Tw& w1,
                                   const typename V::Tw& w2, const typename V::Tw& w3) {
  using T = typename V::T;
  const T s1 = V::cmul(x2, w1), s2 = V::cmul(x1, w2), s3 = V::cmul(x3, w3);
  const T t0 = V::add(x0, s2), t1 = V::sub(x0, s2), t2 = V::add(s1, s3);
  if constexpr (HasAddRotated<V>::value) {
    x0 = V::add(t0, t2);
    x2 = V::sub(t0, t2);
    V::template addRotated<Inverse>(t1, V::sub(s1, s3), x1, x3);
  } else {
    const T t3 = rotate<V, Inverse>(V::sub(s1, s3));
    x0 = V::add(t0, t2);
    x2 = V::sub(t0, t2);
    x1 = V::add(t1, t3);
    x3 = V::sub(t1, t3);
  }
}

template <class V, bool Inverse>
inline void butterfly(double* p0, double* p1, double* p2, double* p3, const typename V::Tw& w1,
                      const typename V::Tw& w2, const typename V::Tw& w3) {
  typename V::T x0 = loadOnce<V>(p0), x1 = loadOnce<V>(p1), x2 = loadOnce<V>(p2), x3 = loadOnce<V>(p3);
  butterflyRegs<V, Inverse>(x0, x1, x2, x3, w1, w2, w3);
  V::store(p0, x0);
  V::store(p1, x1);
  V::store(p2, x2);
  V::store(p3, x3);
}

// The first radix-4 stage on four registers that each belong to one element of the group.
template <class V, bool Inverse>
inline void firstRadix4(double* p0, double* p1, double* p2, double* p3) {
  using T = typename V::T;
  const T a0 = V::load(p0), a1 = V::load(p1), a2 = V::load(p2), a3 = V::load(p3);
  const T s01 = V::add(a0, a1), d01 = V::sub(a0, a1), s23 = V::add(a2, a3);
  const T d23 = rotate<V, Inverse>(V::sub(a2, a3));
  V::store(p0, V::add(s01, s23));
  V::store(p2, V::sub(s01, s23));
  V::store(p1, V::add(d01, d23));
  V::store(p3, V::sub(d01, d23));
}

// a[j] +- W_8^j a[j+4] for registers of element j (j = 0..3 in one lane each).
template <class V, bool Inverse>
inline void radix2Regs(typename V::T& x, typename V::T& y, int j) {
  using T = typename V::T;
  const double sg = Inverse ? -1.0 : 1.0;
  T t;
  if (j == 0) {
    t = y;
  } else if (j == 2) {
    t = rotate<V, Inverse>(y);
  } else {
    const double re = j == 1 ? kHalfRoot2V : -kHalfRoot2V, im = -sg * kHalfRoot2V;
    t = V::cmul(y, typename V::Tw{V::set1(re), V::set1(im)});
  }
  const T u = x;
  x = V::add(u, t);
  y = V::sub(u, t);
}

template <class V, bool Inverse>
inline void radix2Pair(double* lower, double* upper, int j) {
  typename V::T x = V::load(lower), y = V::load(upper);
  radix2Regs<V, Inverse>(x, y, j);
  V::store(lower, x);
  V::store(upper, y);
}

}  // namespace
}  // namespace fft
