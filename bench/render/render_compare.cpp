// render_compare: how far two renders of the same job agree.
//
//   render_compare peak FILE        index of the sample of largest magnitude (channel 1)
//   render_compare diff A B LAG     B[n + LAG] against A[n] over the frames both have:
//                                   the gain g that fits B = g A best, and the difference
//                                   B - g A as RMS and peak in dB relative to A's RMS
//
// Peers shift their output (a linear-phase delay compensation) or scale it; the lag comes
// from the peak of each tool's render of one impulse, the gain is fitted, and what is left
// is the disagreement. Files are streamed, so ten minutes of audio need little memory.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Stream {
 public:
  explicit Stream(const char* path) {
    m_file = sf_open(path, SFM_READ, &m_info);
    if (m_file == nullptr) {
      std::fprintf(stderr, "render_compare: cannot read %s: %s\n", path, sf_strerror(nullptr));
      std::exit(1);
    }
  }
  ~Stream() { sf_close(m_file); }
  int64_t frames() const { return m_info.frames; }
  void Seek(int64_t frame) { sf_seek(m_file, frame, SEEK_SET); }
  // Channel 1 of the next count frames.
  int64_t Read(std::vector<double>* out, int64_t count) {
    m_buffer.resize(size_t(count) * size_t(m_info.channels));
    const int64_t got = sf_readf_double(m_file, m_buffer.data(), count);
    out->resize(size_t(std::max<int64_t>(got, 0)));
    for (int64_t i = 0; i < got; ++i) (*out)[size_t(i)] = m_buffer[size_t(i) * m_info.channels];
    return got;
  }

 private:
  SF_INFO m_info = {};
  SNDFILE* m_file = nullptr;
  std::vector<double> m_buffer;
};

constexpr int64_t kChunk = 1 << 16;

double Db(double ratio) { return ratio > 0 ? 20.0 * std::log10(ratio) : -INFINITY; }

int Peak(const char* path) {
  Stream s(path);
  std::vector<double> chunk;
  int64_t at = 0, position = 0;
  double best = -1;
  while (s.Read(&chunk, kChunk) > 0) {
    for (size_t i = 0; i < chunk.size(); ++i)
      if (std::fabs(chunk[i]) > best) best = std::fabs(chunk[i]), at = position + int64_t(i);
    position += int64_t(chunk.size());
  }
  std::printf("%lld\n", static_cast<long long>(at));
  return 0;
}

int Diff(const char* pathA, const char* pathB, int64_t lag) {
  Stream a(pathA), b(pathB);
  const int64_t startA = lag < 0 ? -lag : 0, startB = lag > 0 ? lag : 0;
  const int64_t frames = std::min(a.frames() - startA, b.frames() - startB);
  if (frames <= 0) {
    std::fprintf(stderr, "render_compare: no frames in common at lag %lld\n",
                 static_cast<long long>(lag));
    return 1;
  }
  std::vector<double> ca, cb;
  auto pass = [&](auto&& visit) {
    a.Seek(startA);
    b.Seek(startB);
    for (int64_t done = 0; done < frames;) {
      const int64_t n = std::min(kChunk, frames - done);
      if (a.Read(&ca, n) != n || b.Read(&cb, n) != n) break;
      for (int64_t i = 0; i < n; ++i) visit(ca[size_t(i)], cb[size_t(i)]);
      done += n;
    }
  };
  long double aa = 0, ab = 0;
  pass([&](double x, double y) {
    aa += (long double)x * x;
    ab += (long double)x * y;
  });
  const double gain = aa > 0 ? double(ab / aa) : 0.0;
  long double rr = 0;
  double peak = 0;
  pass([&](double x, double y) {
    const double r = y - gain * x;
    rr += (long double)r * r;
    peak = std::max(peak, std::fabs(r));
  });
  const double rmsA = std::sqrt(double(aa / frames));
  const double rmsR = std::sqrt(double(rr / frames));
  std::printf("gain %.6f  difference RMS %7.1f dB  peak %7.1f dB  over %lld frames\n", gain,
              Db(rmsR / rmsA), Db(peak / rmsA), static_cast<long long>(frames));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "peak" && argc == 3) return Peak(argv[2]);
  if (command == "diff" && argc == 5) return Diff(argv[2], argv[3], std::atoll(argv[4]));
  std::fprintf(stderr, "usage: render_compare peak FILE | diff A B LAG\n");
  return 2;
}
