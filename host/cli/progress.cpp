#include "host/cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {
// A render shorter than this shows no progress at all.
constexpr auto kQuietStart = std::chrono::milliseconds(500);
constexpr auto kInterval = std::chrono::milliseconds(200);
constexpr int kDefaultColumns = 80;

int TerminalColumns() {
#if !defined(_WIN32)
  winsize size = {};
  if (ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return kDefaultColumns;
}

// "m:ss", or "h:mm:ss" from an hour on.
std::string AudioTime(double seconds) {
  const long long whole = seconds > 0 ? (long long)seconds : 0;
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}
// The line for a terminal of this many columns: the longest form that fits in one column
// less (a line as wide as the terminal wraps on some of them).
std::string Line(int columns, int64_t framesDone, int64_t totalFrames,
                 int sampleRate, double elapsedSeconds) {
  const std::string done = AudioTime(double(framesDone) / sampleRate);
  std::string forms[4];
  if (totalFrames > 0) {
    const double fraction = std::min(1.0, double(framesDone) / double(totalFrames));
    const double left = fraction > 0 ? elapsedSeconds * (1.0 - fraction) / fraction : 0.0;
    char percent[16], remaining[32];
    std::snprintf(percent, sizeof percent, "%.0f%%", 100.0 * fraction);
    std::snprintf(remaining, sizeof remaining, "%.0f s left", left);
    const std::string of = done + " of " + AudioTime(double(totalFrames) / sampleRate);
    forms[0] = "rendering " + of + " (" + percent + "), " + remaining;
    forms[1] = "rendering " + of + " (" + percent + ")";
    forms[2] = of;
    forms[3] = percent;
  } else {
    forms[0] = "rendering " + done + " of audio so far";
    forms[1] = "rendering " + done;
    forms[2] = done;
    forms[3] = done;
  }
  for (const std::string& form : forms)
    if (int(form.size()) < columns) return form;
  return std::string();
}
}  // namespace

Progress::Progress(int64_t totalFrames, int sampleRate)
    : m_total(totalFrames), m_sampleRate(sampleRate),
      m_enabled(isatty(fileno(stderr)) != 0), m_start(Clock::now()),
      m_next(m_start + kQuietStart) {}

void Progress::Update(int64_t framesDone) {
  if (!m_enabled) return;
  const Clock::time_point now = Clock::now();
  if (now < m_next) return;
  m_next = now + kInterval;
  const double seconds = std::chrono::duration<double>(now - m_start).count();
  const std::string line =
      Line(TerminalColumns(), framesDone, m_total.load(), m_sampleRate, seconds);
  // Back to the line's start, the new text, the rest of the old one erased.
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  m_drawn = true;
}

void Progress::Finish() {
  if (!m_drawn) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  m_drawn = false;
}
