/*
 * Computes transforms in long double by summing cosines and sines term by term, and builds test
 * signals together with their closed-form spectra. The sines and cosines come from one
 * quarter-wave table in UnitRoots, onto which other angles are folded. Spectra are packed: slot 0
 * holds bin 0, slot 1 holds bin n/2, and slots 2m and 2m + 1 hold the real and imaginary parts of
 * bin m. Neither direction scales, so forward followed by inverse multiplies the input by n.
 */
#include "tests/engine/dft_reference.h"

#include <cmath>
#include <random>

namespace reference {

constexpr long double kTwoPi = 6.283185307179586476925286766559005768L;

UnitRoots::UnitRoots(int64_t n_) : n(n_) {
  if (n < 4) return;
  quarter.resize(n / 4 + 1);
  const int64_t eighth = n / 8;
  for (int64_t i = 0; i <= n / 4; ++i) {
    // Arguments of at most pi/4 keep sinl and cosl at their best.
    quarter[i] = i <= eighth ? std::sin(kTwoPi * i / n) : std::cos(kTwoPi * (n / 4 - i) / n);
  }
}

long double UnitRoots::cos(int64_t k) const { return sin(k + n / 4); }

// Folds k into the quarter wave by symmetry. With n = 16, k = 10 is 225 degrees: it lies in the
// third quarter and gives -quarter[2], minus the sine of 45 degrees.
long double UnitRoots::sin(int64_t k) const {
  if (n == 1) return 0;
  if (n == 2) return 0;
  k %= n;
  if (k < 0) k += n;
  const int64_t q = n / 4;
  if (k <= q) return quarter[k];
  if (k <= 2 * q) return quarter[2 * q - k];
  if (k <= 3 * q) return -quarter[k - 2 * q];
  return -quarter[n - k];
}

namespace {

// Lengths 1 and 2 have no quarter wave to shift by, so the cosine is set directly: 1 at even k, -1
// at odd k for n = 2.
long double cosOf(const UnitRoots& r, int64_t k) {
  if (r.n <= 2) return (k % r.n == 0) ? 1 : -1;
  return r.cos(k);
}

}  // namespace

std::vector<long double> directForward(const std::vector<double>& x) {
  const int64_t n = static_cast<int64_t>(x.size());
  std::vector<long double> out(n);
  if (n == 1) {
    out[0] = x[0];
    return out;
  }
  const UnitRoots roots(n);
  for (int64_t m = 0; m <= n / 2; ++m) {
    long double re = 0, im = 0;
    int64_t k = 0;
    for (int64_t j = 0; j < n; ++j) {
      re += x[j] * cosOf(roots, k);
      if (n > 2) im -= x[j] * roots.sin(k);
      // k is j * m modulo n, kept by addition; one subtraction is enough because m is below n.
      k += m;
      if (k >= n) k -= n;
    }
    if (m == 0)
      out[0] = re;
    else if (m == n / 2)
      out[1] = re;
    else {
      out[2 * m] = re;
      out[2 * m + 1] = im;
    }
  }
  return out;
}

std::vector<long double> directInverse(const std::vector<double>& p) {
  const int64_t n = static_cast<int64_t>(p.size());
  std::vector<long double> out(n);
  if (n == 1) {
    out[0] = p[0];
    return out;
  }
  const UnitRoots roots(n);
  for (int64_t j = 0; j < n; ++j) {
    long double v = p[0] + ((j & 1) ? -p[1] : p[1]);
    int64_t k = 0;
    for (int64_t m = 1; m < n / 2; ++m) {
      k += j;
      if (k >= n) k -= n;
      // The factor 2 stands for the mirrored bin n - m, which a real sequence makes the conjugate
      // of bin m and which the packed form omits.
      v += 2 * (p[2 * m] * roots.cos(k) - p[2 * m + 1] * roots.sin(k));
    }
    out[j] = v;
  }
  return out;
}

std::vector<double> sampled(const std::vector<Signal>& terms, int64_t n, const UnitRoots& roots) {
  std::vector<long double> x(n, 0);
  for (const Signal& t : terms) {
    switch (t.kind) {
      case Signal::Cosine:
        for (int64_t j = 0; j < n; ++j) x[j] += t.amplitude * roots.cos((t.where * j) % n);
        break;
      case Signal::Sine:
        for (int64_t j = 0; j < n; ++j) x[j] += t.amplitude * roots.sin((t.where * j) % n);
        break;
      case Signal::Alternating:
        for (int64_t j = 0; j < n; ++j) x[j] += (j & 1) ? -t.amplitude : t.amplitude;
        break;
      case Signal::Impulse: x[t.where] += t.amplitude; break;
    }
  }
  return std::vector<double>(x.begin(), x.end());
}

// Cosine and Sine bins must lie between 1 and n/2 - 1, since slots 0 and 1 are not a real and
// imaginary pair. With n = 16, a cosine of amplitude 1 at bin 3 adds 8 to s[6], and a sine
// subtracts 8 from s[7].
std::vector<long double> spectrumOf(const std::vector<Signal>& terms, int64_t n, const UnitRoots& roots) {
  std::vector<long double> s(n, 0);
  for (const Signal& t : terms) {
    switch (t.kind) {
      case Signal::Cosine: s[2 * t.where] += t.amplitude * n / 2; break;
      case Signal::Sine: s[2 * t.where + 1] -= t.amplitude * n / 2; break;
      case Signal::Alternating: s[1] += t.amplitude * n; break;
      case Signal::Impulse: {
        s[0] += t.amplitude;
        s[1] += (t.where & 1) ? -t.amplitude : t.amplitude;
        int64_t k = 0;
        for (int64_t m = 1; m < n / 2; ++m) {
          k += t.where;
          if (k >= n) k -= n;
          s[2 * m] += t.amplitude * roots.cos(k);
          s[2 * m + 1] -= t.amplitude * roots.sin(k);
        }
        break;
      }
    }
  }
  return s;
}

std::vector<double> randomValues(int64_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = uniform(rng);
  return v;
}

}  // namespace reference
