// convolver-host render over many files: inputs into --output-dir with one IR, or the rows
// of a --manifest (input, IR, output and an optional gain in dB). Each file renders on its
// own; one that fails is reported and the others still render. The summary lists every
// file; the exit code is 0 when all succeeded, else the code of the first that failed.
#pragma once

struct RenderOptions;

bool IsBatch(const RenderOptions& options);
int RunBatch(const RenderOptions& options);
