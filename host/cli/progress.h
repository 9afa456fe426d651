// Progress of a long render on stderr, only when stderr is a terminal.
#pragma once
#include <chrono>
#include <cstdint>

class Progress {
 public:
  explicit Progress(int64_t totalBlocks);
  void Update(int64_t blocksDone);
  // Clears the line if one was drawn.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;
  int64_t m_total;
  bool m_enabled;
  bool m_drawn = false;
  Clock::time_point m_start;
  Clock::time_point m_next;
};
