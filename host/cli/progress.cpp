#include "host/cli/progress.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {
// A render shorter than this shows no progress at all.
constexpr auto kQuietStart = std::chrono::milliseconds(500);
constexpr auto kInterval = std::chrono::milliseconds(200);
}  // namespace

Progress::Progress(int64_t totalBlocks)
    : m_total(totalBlocks), m_enabled(isatty(fileno(stderr)) != 0), m_start(Clock::now()),
      m_next(m_start + kQuietStart) {}

void Progress::Update(int64_t blocksDone) {
  if (!m_enabled) return;
  const Clock::time_point now = Clock::now();
  if (now < m_next) return;
  m_next = now + kInterval;
  const double seconds = std::chrono::duration<double>(now - m_start).count();
  const double fraction = m_total > 0 ? double(blocksDone) / double(m_total) : 1.0;
  const double remaining = fraction > 0 ? seconds * (1.0 - fraction) / fraction : 0.0;
  std::fprintf(stderr, "\rrendering %5.1f%%  block %lld of %lld  %.0f s left \033[K",
               100.0 * fraction, static_cast<long long>(blocksDone),
               static_cast<long long>(m_total), remaining);
  std::fflush(stderr);
  m_drawn = true;
}

void Progress::Finish() {
  if (!m_drawn) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  m_drawn = false;
}
