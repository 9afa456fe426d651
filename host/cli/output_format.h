// The one place that decides an output's file type and sample coding.
#pragma once
#include <string>

struct OutputEncoding {
  std::string type;  // --format: a name of TypeNames(), empty: by the output's extension
  int bits = 0;      // --bits: PCM of 8, 16, 24 or 32 bits, 0: not asked for
  bool floatSamples = false;   // --float
  bool doubleSamples = false;  // --double
};

// The file type is the one named, else the output's extension's where libsndfile knows it
// (as SoX does), else the input's; the coding is the one asked for, else the input's where
// the type holds it, else the nearest it holds. A coding the type does not hold, or a type
// libsndfile cannot write with these channels, is a mismatch (CliError kExitMismatch).
int ChooseOutputFormat(const std::string& outputPath, int inputFormat,
                       const OutputEncoding& encoding, int channels, int sampleRate);
// The type a --format name stands for (libsndfile's extensions, the first word of its
// names, and everyday aliases), 0 when none.
int TypeOfName(const std::string& name);
// Every name --format takes, comma-separated.
std::string TypeNames();
// The usual extension of a file type ("flac").
std::string ExtensionOfType(int type);
