// The variants' radix-4 stages over a whole row after its bit reversal, and the radix-2
// join of two 1024-point halves. Part of the kernels (fft_kernels.h).
#pragma once
#include <cstdint>
#include <type_traits>

#include "engine/fft_internal.h"
#include "engine/fft_kernels_bit_reversal.h"
#include "engine/fft_kernels_butterflies.h"
#include "engine/fft_kernels_first_stages.h"
#include "engine/real_fft.h"

namespace fft {
namespace {

template <class V>
void scaleV(double* values, Index count, double factor) {
  if (factor == 1.0) return;
  if (factor == 0.0) {
    scaleInPlace(values, count, factor);
    return;
  }
  const typename V::T f = V::set1(factor);
  constexpr int kStep = 2 * V::W;
  Index i = 0;
  for (; i + kStep <= count; i += kStep) V::store(values + i, V::mul(V::load(values + i), f));
  for (; i < count; ++i) values[i] *= factor;
}

// One radix-4 butterfly of the stage whose group is the whole row, its twiddles made at use.
template <class V, bool Inverse, bool Scaled>
inline void oneGroupButterfly(double* p, Index q, const double* w, Index stride, typename V::T factor) {
  using T = typename V::T;
  T x0 = V::load(p), x1 = V::load(p + 2 * q), x2 = V::load(p + 4 * q), x3 = V::load(p + 6 * q);
  butterflyRegs<V, Inverse>(x0, x1, x2, x3, conjugated<V, Inverse>(V::twiddles(w, stride)),
                            conjugated<V, Inverse>(V::twiddles(w + 2, stride)),
                            conjugated<V, Inverse>(V::twiddles(w + 4, stride)));
  if (Scaled) {
    x0 = V::mul(x0, factor);
    x1 = V::mul(x1, factor);
    x2 = V::mul(x2, factor);
    x3 = V::mul(x3, factor);
  }
  V::store(p, x0);
  V::store(p + 2 * q, x1);
  V::store(p + 4 * q, x2);
  V::store(p + 6 * q, x3);
}

// V whose products with twiddles take the twiddles' conjugates (V::cmulConjugate).
template <class V>
struct ConjugatingV : V {
  static typename V::T cmul(typename V::T x, const typename V::Tw& w) { return V::cmulConjugate(x, w); }
};

// The same stage from the spread twiddles that follow the radix-4 table (fft_internal.h).
// The butterflies are oneGroupButterfly's, their twiddles loaded whole.
template <class V, bool Inverse, bool Scaled>
void spreadLastStage(double* a, Index q, const double* spread, typename V::T factor) {
  using T = typename V::T;
  using Tw = typename V::Tw;
  static_assert(V::W == 2, "the spread twiddles hold two butterflies a register");
  for (Index j = 0; j < q; j += 2, spread += 24) {
    double* p = a + 2 * j;
    T x[4] = {loadOnce<V>(p), loadOnce<V>(p + 2 * q), loadOnce<V>(p + 4 * q), loadOnce<V>(p + 6 * q)};
    const Tw w1{V::load(spread), V::load(spread + 4)}, w2{V::load(spread + 8), V::load(spread + 12)},
        w3{V::load(spread + 16), V::load(spread + 20)};
    // 32-bit code with FMA: the inverse's conjugates taken in the products, not made.
    if constexpr (Inverse && kEightRegisterForms && V::kFma)
      butterflyRegs<ConjugatingV<V>, Inverse>(x[0], x[1], x[2], x[3], w1, w2, w3);
    else
      butterflyRegs<V, Inverse>(x[0], x[1], x[2], x[3], conjugated<V, Inverse>(w1), conjugated<V, Inverse>(w2),
                                conjugated<V, Inverse>(w3));
    for (int k = 0; k < 4; ++k) V::store(p + 2 * k * q, Scaled ? V::mul(x[k], factor) : x[k]);
  }
}

// The stage of groups of q = points / 16 butterflies and the last one (spreadLastStage's) in
// one pass, as radix-16 butterflies on values in registers: for each j the first stage's
// four groups, whose results are the last stage's butterflies j + m q (m = 0..3). Each
// butterfly is the one the two stages make apart, so the results have their bits; the row is
// read and written once for both. Sixteen values fill the sixteen registers, so some spill,
// which measured cheaper than the pass over the row.
template <class V, bool Inverse, bool Scaled, Index points>
void lastTwoStages(double* a, const double* w, const double* spread, typename V::T factor) {
  using T = typename V::T;
  using Tw = typename V::Tw;
  static_assert(V::W == 2, "the spread twiddles hold two butterflies a register");
  constexpr Index q = points / 16, length = points / 4, stride = 24;
  for (Index j = 0; j < q; j += 2, w += 2 * stride) {
    const Tw w1 = conjugated<V, Inverse>(V::twiddles(w, stride));
    const Tw w2 = conjugated<V, Inverse>(V::twiddles(w + 2, stride));
    const Tw w3 = conjugated<V, Inverse>(V::twiddles(w + 4, stride));
    T x[16];
    for (int g = 0; g < 4; ++g) {
      const double* p = a + 2 * (g * length + j);
      for (int m = 0; m < 4; ++m) x[4 * g + m] = V::load(p + 2 * m * q);
      butterflyRegs<V, Inverse>(x[4 * g], x[4 * g + 1], x[4 * g + 2], x[4 * g + 3], w1, w2, w3);
    }
    for (int m = 0; m < 4; ++m) {
      const Index jm = j + m * q;
      const double* s = spread + 12 * jm;
      butterflyRegs<V, Inverse>(x[m], x[4 + m], x[8 + m], x[12 + m],
                                conjugated<V, Inverse>(Tw{V::load(s), V::load(s + 4)}),
                                conjugated<V, Inverse>(Tw{V::load(s + 8), V::load(s + 12)}),
                                conjugated<V, Inverse>(Tw{V::load(s + 16), V::load(s + 20)}));
      double* p = a + 2 * jm;
      for (int g = 0; g < 4; ++g) V::store(p + 2 * g * length, Scaled ? V::mul(x[4 * g + m], factor) : x[4 * g + m]);
    }
  }
}

// That stage, the choice to scale made once for the whole loop.
template <class V, bool Inverse, bool Scaled>
void oneGroupStage(double* a, Index q, const double* w, Index stride, typename V::T factor) {
  for (Index j = 0; j < q; j += V::W, w += V::W * stride)
    oneGroupButterfly<V, Inverse, Scaled>(a + 2 * j, q, w, stride, factor);
}

// That stage over `points` values, from the spread twiddles where the table has them (not
// in the AVX-512 unit, as for kEightRegisterForms).
template <class V, bool Inverse, bool Spread>
void oneGroupLastStage(double* a, Index points, const double* radix4, Index stride, bool scaled,
                       typename V::T factor) {
  const Index q = points / 4;
  if constexpr (Spread && V::W == 2 && kEightRegisterForms) {
    const double* spread = radix4 + radix4TableDoubles(points);
    if (scaled)
      spreadLastStage<V, Inverse, true>(a, q, spread, factor);
    else
      spreadLastStage<V, Inverse, false>(a, q, spread, factor);
  } else if (scaled) {
    oneGroupStage<V, Inverse, true>(a, q, radix4, stride, factor);
  } else {
    oneGroupStage<V, Inverse, false>(a, q, radix4, stride, factor);
  }
}

// The radix-4 stages of group lengths from `first` (16 * 4^k or 32 * 4^k) up to `points`;
// the last one multiplies its results by `scale` on the way out. Spread: the radix-4 table
// is a context's, with the last stage's spread twiddles after it. Last false (32-bit code):
// the last stage left to the caller.
template <class V, bool Inverse, bool Spread, bool Last = true>
void radix4From(double* a, Index points, const double* radix4, Index first, double scale) {
  using T = typename V::T;
  using Tw = typename V::Tw;
  if (first > points) {
    scaleV<V>(a, 2 * points, scale);
    return;
  }
  const T factor = V::set1(scale);
  for (Index length = first; length <= points; length *= 4) {
    const Index q = length / 4;
    const Index stride = 6 * (points / length);
    const bool scaled = length == points && scale != 1.0;
    const double* w = radix4;
    if constexpr (sizeof(void*) == 4) {
      // Eight vector registers: twiddles held across the groups are spilled and reloaded,
      // so the last stage, one group long, takes them where they are used.
      if (length == points) {
        if constexpr (Last) oneGroupLastStage<V, Inverse, Spread>(a, points, w, stride, scaled, factor);
        continue;
      }
      if constexpr (Spread && V::W == 2 && kEightRegisterForms) {
        // The stage before the last group by group, each group as the last stage over it,
        // from that stage's spread twiddles (fft_internal.h): none held across the groups.
        if (4 * length == points) {
          const double* spread = radix4 + radix4TableDoubles(points) + spreadLastStageDoubles(points);
          for (double* g = a; g < a + 2 * points; g += 2 * length)
            spreadLastStage<V, Inverse, false>(g, q, spread, factor);
          continue;
        }
      }
    }
    if constexpr (Spread && V::W == 2 && sizeof(void*) == 8) {
      // The last two stages in one pass, for the row lengths the transforms have: with the
      // length a compile-time constant every address is a displacement of one pointer (run
      // time lengths spilled the general registers, and the pass was slower than two).
      if (4 * length == points && (points == 256 || points == 512 || points == 1024)) {
        const double* spread = radix4 + radix4TableDoubles(points);
        const auto run = [&](auto n) {
          if (scale != 1.0)
            lastTwoStages<V, Inverse, true, n()>(a, w, spread, factor);
          else
            lastTwoStages<V, Inverse, false, n()>(a, w, spread, factor);
        };
        if (points == 256)
          run(std::integral_constant<Index, 256>{});
        else if (points == 512)
          run(std::integral_constant<Index, 512>{});
        else
          run(std::integral_constant<Index, 1024>{});
        return;
      }
    }
    if constexpr (Spread && V::W == 2) {
      if (length == points) {
        const double* spread = radix4 + radix4TableDoubles(points);
        if (scaled)
          spreadLastStage<V, Inverse, true>(a, q, spread, factor);
        else
          spreadLastStage<V, Inverse, false>(a, q, spread, factor);
        continue;
      }
    }
    // Twiddles once per j, for every group.
    for (Index j = 0; j < q; j += V::W, w += V::W * stride) {
      const Tw w1 = conjugated<V, Inverse>(V::twiddles(w, stride));
      const Tw w2 = conjugated<V, Inverse>(V::twiddles(w + 2, stride));
      const Tw w3 = conjugated<V, Inverse>(V::twiddles(w + 4, stride));
      if constexpr (sizeof(void*) == 4) {
        // Eight general registers too: the groups walked by a pointer to their end, and the
        // last stage, the only one scaled, taken above.
        const double* const end = a + 2 * points;
        for (double* p = a + 2 * j; p < end; p += 2 * length)
          butterfly<V, Inverse>(p, p + 2 * q, p + 4 * q, p + 6 * q, w1, w2, w3);
        continue;
      }
      for (Index base = 0; base < points; base += length) {
        double* p = a + 2 * (base + j);
        if (!scaled) {
          butterfly<V, Inverse>(p, p + 2 * q, p + 4 * q, p + 6 * q, w1, w2, w3);
          continue;
        }
        T x0 = V::load(p), x1 = V::load(p + 2 * q), x2 = V::load(p + 4 * q), x3 = V::load(p + 6 * q);
        butterflyRegs<V, Inverse>(x0, x1, x2, x3, w1, w2, w3);
        V::store(p, V::mul(x0, factor));
        V::store(p + 2 * q, V::mul(x1, factor));
        V::store(p + 4 * q, V::mul(x2, factor));
        V::store(p + 6 * q, V::mul(x3, factor));
      }
    }
  }
}

// Radix-4 stages over `points` complex values in natural memory order, after the bit
// reversal by the same V, which may have done the first stage. Four values per register: the
// first stages run on registers of two. FromSine32 as for firstStagesV; Spread and Last as
// for radix4From.
template <class V, bool Inverse, bool FromSine32 = false, bool Spread = true, bool Last = true>
void radix4StagesV(double* a, Index points, const double* radix4, double scale) {
  static_assert(Last || kEightRegisterForms, "the last stage is left out in 32-bit code only");
  Index first;
  if constexpr (V::W == 4)
    first = firstStagesV<typename V::Half, Inverse, false>(a, points, radix4);
  else
    first = firstStagesV<V, Inverse, kFirstRadix4InReversal<V>, FromSine32>(a, points, radix4);
  if constexpr (kEightRegisterForms) {
    // One stage left, one group long: run it here rather than set up the general loop.
    if (first == points) {
      if constexpr (Last) oneGroupLastStage<V, Inverse, Spread>(a, points, radix4, 6, scale != 1.0, V::set1(scale));
      return;
    }
  }
  radix4From<V, Inverse, Spread, Last>(a, points, radix4, first, scale);
}

template <class V, bool Inverse>
void radix2JoinV(double* a, const double* radix2, double scale) {
  using T = typename V::T;
  using Tw = typename V::Tw;
  double* b = a + 2 * kJoinedHalf;
  // Scaling the sum and difference is scaling the two halves first.
  const T factor = V::set1(scale);
  for (Index j = 0; j < kJoinedHalf; j += V::W) {
    Tw w = V::twiddlesContiguous(radix2 + 2 * (j & (kRadix2Entries - 1)));
    if (j >= kRadix2Entries) w = Tw{w.im, V::neg(w.re)};  // -i W_2048^(j - kRadix2Entries)
    w = conjugated<V, Inverse>(w);
    const T t = V::cmul(V::load(b + 2 * j), w);
    const T x = V::load(a + 2 * j);
    if (scale == 1.0) {
      V::store(a + 2 * j, V::add(x, t));
      V::store(b + 2 * j, V::sub(x, t));
    } else {
      V::store(a + 2 * j, V::mul(V::add(x, t), factor));
      V::store(b + 2 * j, V::mul(V::sub(x, t), factor));
    }
  }
}

template <class V, bool Inverse>
void row2048V(double* row, const RealFftSpec* spec, double scale) {
  radix4StagesV<V, Inverse>(row, kJoinedHalf, spec->radix4Table, 1.0);
  radix4StagesV<V, Inverse>(row + 2 * kJoinedHalf, kJoinedHalf, spec->radix4Table, 1.0);
  radix2JoinV<V, Inverse>(row, spec->radix2Table, scale);
}

}  // namespace
}  // namespace fft
