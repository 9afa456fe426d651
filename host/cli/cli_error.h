// The one-line failures of convolver-host and the exit code each kind of failure gives.
#pragma once
#include <stdexcept>
#include <string>

enum ExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,      // the module cannot be loaded or misbehaves
  kExitUsage = 2,        // a bad option or option value, outputs that collide
  kExitInputFile = 3,    // a file to read is missing, unreadable, not audio, yields no
                         // frame or holds a sample that is not finite
  kExitMismatch = 4,     // files and options that do not fit together
  kExitOutputFile = 5,   // an output cannot be written
  kExitInterrupted = 130,
};

class CliError : public std::runtime_error {
 public:
  CliError(ExitCode code, const std::string& message)
      : std::runtime_error(message), m_code(code) {}
  ExitCode code() const { return m_code; }

 private:
  ExitCode m_code;
};
