// Reference values for the FFT tests, computed in long double straight from the definitions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

constexpr long double kEpsilon = 2.220446049250313080847e-16L;  // 2^-52

// cos and sin of 2 pi k / n for any k, with the argument reduced to the first octant exactly.
struct UnitRoots {
  explicit UnitRoots(int64_t n);
  long double cos(int64_t k) const;
  long double sin(int64_t k) const;
  int64_t n;
  std::vector<long double> quarter;  // sin(2 pi i / n), i = 0..n/4 (n >= 4)
};

// Packed spectrum of x by the direct sum (O(N^2)).
std::vector<long double> directForward(const std::vector<double>& x);
// Real sequence of a packed spectrum by the direct sum, unscaled.
std::vector<long double> directInverse(const std::vector<double>& packed);

// Packed spectrum of x[n] = sum of terms, each known in closed form.
struct Signal {
  enum Kind { Cosine, Sine, Alternating, Impulse } kind;
  int64_t where;  // bin for Cosine and Sine, position for Impulse
  double amplitude;
};
std::vector<double> sampled(const std::vector<Signal>& terms, int64_t n, const UnitRoots& roots);
std::vector<long double> spectrumOf(const std::vector<Signal>& terms, int64_t n, const UnitRoots& roots);

// rms of (actual - exact) over rms of exact.
template <typename A, typename E>
double relativeRmsError(const A& actual, const E& exact, long double factor = 1) {
  long double err = 0, ref = 0;
  for (size_t i = 0; i < exact.size(); ++i) {
    const long double e = exact[i] * factor;
    const long double d = static_cast<long double>(actual[i]) - e;
    err += d * d;
    ref += e * e;
  }
  return ref == 0 ? static_cast<double>(err) : static_cast<double>(__builtin_sqrtl(err / ref));
}

// The accuracy promised for one transform of 2^order points.
inline double bound(int32_t order) { return static_cast<double>((2 * order + 1) * kEpsilon); }

std::vector<double> randomValues(int64_t n, uint64_t seed);

}  // namespace reference
