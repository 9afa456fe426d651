// The one place that decides an output's file type and sample coding.
#pragma once
#include <string>

// The file type follows the output's extension where libsndfile knows it (as SoX does),
// else the input's; the coding is the input's where the type holds it, else the nearest
// it holds. floatSamples asks for 32-bit float samples: a type without them is a mismatch
// (CliError kExitMismatch), as is a type libsndfile cannot write with these channels.
int ChooseOutputFormat(const std::string& outputPath, int inputFormat, bool floatSamples,
                       int channels, int sampleRate);
