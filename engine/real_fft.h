// Real FFT engine: transforms of real sequences of length N = 2^order, in place, with the
// spectrum in a packed form of exactly N doubles:
//   [0] X[0], [1] X[N/2], [2m], [2m+1] real and imaginary part of X[m], m = 1..N/2-1.
// Forward: X[m] = sum x[n] exp(-2 pi i m n / N); inverse: the sum with exp(+2 pi i m n / N).
//
// A context holds everything that depends on the order and is read-only once made, so any
// number of threads may transform with one context at once, each with its own values and
// work buffer. With a work buffer supplied, a transform allocates nothing.
//
// Every operation checks its arguments in a fixed order and returns before writing anything
// when it refuses.
#pragma once
#include <cstdint>

enum FftStatus : int32_t {
  FftOk = 0,
  FftBadLength = -6,     // PackedSpectrumMultiply: count zero or less
  FftNullPointer = -8,   // a required pointer is null
  FftNoMemory = -9,      // an allocation failed
  FftBadOrder = -15,     // order negative or above the largest supported
  FftBadFlag = -16,      // scaling flag not 1, 2, 4 or 8
  FftWrongContext = -17, // the context's id is not 9
};

enum FftScaling : int32_t {
  ScaleForward = 1,    // forward result times 1/N
  ScaleInverse = 2,    // inverse result times 1/N
  ScaleSymmetric = 4,  // both times 1/sqrt(N)
  ScaleNone = 8,
};

constexpr int32_t kRealFftValidId = 9;

// The context. It lies at the start of its own 64-byte aligned memory block, followed by
// the tables of its order; pointers the order does not need are null.
struct RealFftSpec {
  int32_t id;            // 9 while valid, 0 once released
  int32_t order;
  int32_t scaleForward;  // 1: forward results are multiplied by scale
  int32_t scaleInverse;  // 1: inverse results are multiplied by scale
  double scale;          // 1/N (flags 1, 2), 1/sqrt(N) (flag 4), 0 (flag 8)
  int32_t hint;          // kept, read by nothing
  int32_t workBytes;     // work space one transform needs; 0 when none
  int32_t ownsBlock;     // 1: the context owns block
  void* block;           // the block as AlignedAlloc returned it
  int32_t* bitReversal;
  double* radix4Table;
  double* radix2Table;
  double* forwardSplit;
  double* inverseSplit;
  double* columnFftTables[3];
  double* interPassTwiddles[3];
};

// Creates a context for one order and scaling mode; *spec receives it.
int32_t RealFftInitAlloc(RealFftSpec** spec, int32_t order, int32_t flag, int32_t hint);
// *bytes = the work buffer size the transforms of spec need (0 when none).
int32_t RealFftGetBufferSize(const RealFftSpec* spec, int32_t* bytes);
// values: N doubles, replaced by their packed spectrum. work: caller's buffer or null.
int32_t RealFftForward(double* values, const RealFftSpec* spec, uint8_t* work);
// values: a packed spectrum of N doubles, replaced by the real sequence.
int32_t RealFftInverse(double* values, const RealFftSpec* spec, uint8_t* work);
// srcDst[i] = src[i] * srcDst[i] term by term over count doubles of packed spectra.
int32_t PackedSpectrumMultiply(const double* src, double* srcDst, int32_t count);
// Sets id to 0 and returns the context's block.
int32_t RealFftFree(RealFftSpec* spec);

// Support routines.
void* AlignedAlloc(int32_t bytes);  // 64-byte aligned; null for bytes <= 0 or no memory
void AlignedFree(void* p);
int32_t ScaleDoubles(double factor, double* values, int32_t count);
void ZeroBytes(void* p, int32_t bytes);

// Selects the implementation every operation dispatches to (0: portable code). Set when the
// module is loaded; written only in fft_dispatch.cpp (see fft_variants.h).
extern int32_t variantIndex;
