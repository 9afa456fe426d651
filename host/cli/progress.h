// Progress of a long render on stderr, only when stderr is a terminal: one line of audio
// time done and to do, fitted to the terminal's width so that it never wraps.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

class Progress {
 public:
  // totalFrames: the frames the render will write, -1 while unknown.
  Progress(int64_t totalFrames, int sampleRate);
  // [any thread] The total once it is known.
  void SetTotal(int64_t totalFrames) { m_total = totalFrames; }
  // [one thread] Frames written so far.
  void Update(int64_t framesDone);
  // Erases the line if one was drawn.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;
  std::atomic<int64_t> m_total;
  int m_sampleRate;
  bool m_enabled;
  bool m_drawn = false;
  Clock::time_point m_start;
  Clock::time_point m_next;
};
