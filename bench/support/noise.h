// Uniform noise in [-1, 1) from a fixed seed: the same signal in every run, and in the 32-bit
// and 64-bit builds alike, so that their timings are of the same work.
#pragma once
#include <cstddef>
#include <random>
#include <vector>

namespace bench {

inline std::vector<double> Noise(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = value(random);
  return v;
}

}  // namespace bench
