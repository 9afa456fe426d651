// (native build) Ctrl-C, a kill, a closed terminal or a reader of standard output that went away end the
// program at once, whatever it waits for (a stalled pipe holds a read for good): the
// handler removes the temporary files and folders made so far, stops gnuplot, says
// "interrupted" and exits with 130. Outputs appear only when complete, so nothing partial
// is left.
#pragma once
#include <string>

// Handles SIGINT, SIGTERM, SIGHUP and SIGPIPE while it lives.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// [main-thread] A temporary file or folder to remove if a signal ends the program; folders
// go after the files made in them.
void RemoveOnInterrupt(const std::string& path);
// [main-thread] Removes path from that list (it was renamed or removed).
void ForgetOnInterrupt(const std::string& path);
// [main-thread] A child to stop if a signal ends the program; 0 when there is none.
void StopOnInterrupt(int processId);
