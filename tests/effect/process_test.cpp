// Block processing: the status word, the effect-wide mute, the PlayBuffer path with its
// per-couple routing and missing blocks, the Vector and Scalar copies, element sizes, and
// hosts whose pins and blocks disagree with the couples.
#include <cmath>
#include <cstring>
#include <string>

#include "tests/support/effect_fixture.h"

namespace {

constexpr int32_t N = 16;

// Couple c takes its impulse response from input 2c and its data from input 2c + 1, and writes
// output c. The data is 100 * (c + 1) + i, so couple 0 carries 100 to 115 and couple 1 carries 200
// to 215. No sample equals another couple's, the marker -7 or the zero of silence, so a check can
// tell which of them reached an output.
class Processing : public EffectFixture {
 protected:
  // Couples with a unit impulse as IR, refreshed on every block, so that each output is
  // its data block.
  void SetUpCouples(int32_t count) {
    while (plugin()->CountCouples() < count) AddCouple();
    for (int32_t c = 0; c < count; ++c) plugin()->FindCouple(c)->m_autoUpdateIR = 1;
    // The inputs are written only after Start and PrepareBlocks, and the tests that change the
    // pins later prepare and refill in the same order.
    session->Start();
    session->PrepareBlocks();
    for (int32_t c = 0; c < count; ++c) {
      session->InputSamples(2 * c)[0] = 1.0;
      for (int32_t i = 0; i < N; ++i) session->InputSamples(2 * c + 1)[i] = 100 * (c + 1) + i;
    }
  }
  // Fills every output with a marker so that untouched outputs can be told apart.
  void MarkOutputs(double marker = -7.0) {
    for (size_t o = 0; o < session->outputPins.size(); ++o)
      for (int32_t i = 0; i < session->OutputBuffer(int32_t(o)).length; ++i)
        session->OutputSamples(int32_t(o))[i] = marker;
  }
  bool OutputIs(int32_t pin, double value) {
    for (int32_t i = 0; i < N; ++i)
      if (session->OutputSamples(pin)[i] != value) return false;
    return true;
  }
  // Convolved samples carry rounding errors, hence the tolerance, which is tiny beside the step of
  // 1 between data samples. Only the first N samples are compared.
  bool OutputIsDataOf(int32_t pin, int32_t dataPin) {
    for (int32_t i = 0; i < N; ++i)
      if (std::fabs(session->OutputSamples(pin)[i] - session->InputSamples(dataPin)[i]) > 1e-9)
        return false;
    return true;
  }
};

// 0xFE sets every bit except bit 0 and 0x01 sets no other, so the pair shows that the remaining
// seven bits play no part. A null status counts as permission to process. The return value is 1
// whether or not the block was processed.
TEST_F(Processing, StatusBitZeroDecides) {
  SetUpCouples(1);
  MarkOutputs();
  uint8_t skip = 0xFE;
  EXPECT_EQ(1, session->ProcessBlock(&skip));
  EXPECT_TRUE(OutputIs(0, -7.0)) << "a clear bit 0 leaves every output as the host left it";
  uint8_t go = 0x01;
  EXPECT_EQ(1, session->ProcessBlock(&go));
  EXPECT_TRUE(OutputIsDataOf(0, 1));
  MarkOutputs();
  EXPECT_EQ(1, session->ProcessBlock(nullptr));
  EXPECT_TRUE(OutputIsDataOf(0, 1));
}

TEST_F(Processing, EffectWideMuteClearsEveryOutputAndKeepsCoupleState) {
  SetUpCouples(2);
  CConvolver* second = plugin()->FindCouple(1);
  // Couple 1 now takes its response only on request, so the flag shows whether a block reached it:
  // it stays 1 through the muted block and drops to 0 in the first block after the mute is lifted.
  second->m_autoUpdateIR = 0;
  second->m_updateIRNow = 1;
  plugin()->m_muteState = kMuteStateMuted;
  MarkOutputs();
  session->ProcessBlock();
  EXPECT_TRUE(OutputIs(0, 0.0));
  EXPECT_TRUE(OutputIs(1, 0.0));
  EXPECT_EQ(1, int(second->m_updateIRNow)) << "a pending request stays pending";

  plugin()->m_muteState = 0;
  session->ProcessBlock();
  EXPECT_EQ(0, int(second->m_updateIRNow));
  EXPECT_TRUE(OutputIsDataOf(1, 3));
}

TEST_F(Processing, EffectWideMuteClearsOutputsOfEveryKind) {
  SetUpCouples(1);
  struct Case {
    uint32_t flags;
    int32_t bytesPerElement;
  } cases[] = {{PinKindVector | SampleInteger16, 2}, {PinKindScalar | SampleFloat32, 4},
               {PinKindUnnamed | SampleDouble64, 8}, {PinKindVector | SampleInteger32, 4}};
  plugin()->m_muteState = kMuteStateMuted;
  // Ten elements cover 20, 40, 80 and 40 bytes in turn. With 16-bit samples bytes 0 to 19 must be
  // cleared and bytes 20 to 79 must keep 0x5A, so a clear that took the elements for doubles would
  // be caught.
  for (const Case& c : cases) {
    session->outputPins[0].flags = c.flags;
    session->outputPins[0].length = 10;
    session->PrepareBlocks();
    auto* bytes = reinterpret_cast<uint8_t*>(session->OutputSamples(0));
    std::memset(bytes, 0x5A, 80);
    session->ProcessBlock();
    for (int i = 0; i < 10 * c.bytesPerElement; ++i) ASSERT_EQ(0, bytes[i]) << c.flags;
    for (int i = 10 * c.bytesPerElement; i < 80; ++i) ASSERT_EQ(0x5A, bytes[i]) << c.flags;
  }
}

// The value 2 has bit 0 clear, so a test of that bit alone would miss the mute. Couple 2 shows
// that processing goes on past a muted couple.
TEST_F(Processing, MutedCoupleIsSilentWhileOthersConvolve) {
  SetUpCouples(3);
  plugin()->FindCouple(1)->m_mute = 2;  // any nonzero byte mutes
  MarkOutputs();
  session->ProcessBlock();
  EXPECT_TRUE(OutputIsDataOf(0, 1));
  EXPECT_TRUE(OutputIs(1, 0.0));
  EXPECT_TRUE(OutputIsDataOf(2, 5));
}

TEST_F(Processing, MissingBlocksSilenceTheCoupleAndKeepItsState) {
  struct Case {
    const char* what;
    int32_t pinWithoutBlock;
  } cases[] = {{"IR input", 0}, {"data input", 1}};
  for (const Case& c : cases) {
    CreateEffect(N);
    SetUpCouples(1);
    CConvolver* couple = plugin()->FindCouple(0);
    // With automatic refresh on, the response would be taken on every block and a lost request
    // would go unnoticed.
    couple->m_autoUpdateIR = 0;
    couple->m_updateIRNow = 1;
    session->InputBuffer(c.pinWithoutBlock).data = nullptr;
    MarkOutputs();
    session->ProcessBlock();
    EXPECT_TRUE(OutputIs(0, 0.0)) << c.what;
    EXPECT_EQ(1, int(couple->m_updateIRNow)) << c.what << ": the request waits";
  }
}

// With no output samples to look at, the request flag is the evidence for couple 0, since a
// convolved block clears it.
TEST_F(Processing, AnOutputWithoutBlockSkipsItsCouple) {
  SetUpCouples(2);
  plugin()->FindCouple(0)->m_autoUpdateIR = 0;
  plugin()->FindCouple(0)->m_updateIRNow = 1;
  session->OutputBuffer(0).data = nullptr;
  session->ProcessBlock();
  EXPECT_EQ(1, int(plugin()->FindCouple(0)->m_updateIRNow)) << "not convolved";
  EXPECT_TRUE(OutputIsDataOf(1, 3));
}

// The source is an index over all the inputs, not a couple number: 0 and 2 are the impulse
// responses, 1 and 3 the data. With source 2 couple 1 filters its own unit impulse by itself,
// which gives that impulse back.
TEST_F(Processing, DataSourceRouting) {
  SetUpCouples(2);
  plugin()->FindCouple(1)->m_dataSourcePin = 1;
  session->ProcessBlock();
  EXPECT_TRUE(OutputIsDataOf(1, 1)) << "couple 1 filters couple 0's data";
  plugin()->FindCouple(1)->m_dataSourcePin = 2;  // an IR input works as a source too
  session->ProcessBlock();
  EXPECT_TRUE(OutputIsDataOf(1, 2));
}

// Two couples have inputs 0 to 3, so 4 is the first index past the end, and -1 tries the lower
// side of the range.
TEST_F(Processing, ADataSourceBeyondTheInputsSilencesOnlyThatCouple) {
  SetUpCouples(2);
  for (int32_t pin : {4, 99, -1}) {
    plugin()->FindCouple(1)->m_dataSourcePin = pin;
    MarkOutputs();
    session->ProcessBlock();
    EXPECT_TRUE(OutputIs(1, 0.0)) << pin;
    EXPECT_TRUE(OutputIsDataOf(0, 1)) << pin;
  }
}

// The marker must survive: these outputs are not even cleared, unlike those of a muted effect. A
// known element size is not enough to be written, as the unnamed kind with doubles has one.
TEST_F(Processing, OutputKindsOutsideThePlayBufferPathWriteNothing) {
  SetUpCouples(1);
  for (uint32_t flags : {uint32_t(PinKindPlayBuffer | SampleDouble64), uint32_t(PinKindUnnamed | SampleDouble64),
                         uint32_t(PinKindVector | SampleInteger32 | SampleInteger16), uint32_t(3)}) {
    session->outputPins[0].flags = flags;
    session->PrepareBlocks();
    MarkOutputs();
    session->ProcessBlock();
    EXPECT_TRUE(OutputIs(0, -7.0)) << flags;
  }
}

TEST_F(Processing, VectorAndScalarOutputsCopyOnlyAScratchBlockThatExists) {
  SetUpCouples(1);
  session->ProcessBlock();  // the scratch block now holds couple 0's result
  struct Case {
    uint32_t flags;
    int32_t length;
    int32_t doublesCopied;
  } cases[] = {
      {PinKindVector | SampleDouble64, N, N},
      {PinKindVector | SampleDouble64, 3 * N, N},  // no read beyond the scratch block
      {PinKindScalar | SampleDouble64, N, 1},
      {PinKindVector | SampleFloat32, N, 0},  // no float block exists
      {PinKindScalar | SampleInteger16, N, 0},
  };
  for (const Case& c : cases) {
    session->outputPins[0].flags = c.flags;
    session->outputPins[0].length = c.length;
    session->PrepareBlocks();
    double* out = session->OutputSamples(0);
    // The marker loop must stay inside the block, whose size follows from the element size: 16
    // floats take 64 bytes, which is 8 doubles.
    const int32_t doubles = c.length * HostElementSize(c.flags) / 8;
    for (int32_t i = 0; i < doubles; ++i) out[i] = -7.0;
    session->ProcessBlock();
    for (int32_t i = 0; i < doubles; ++i) {
      const double expected = i < c.doublesCopied ? 100.0 + i : -7.0;
      ASSERT_NEAR(expected, out[i], 1e-9) << "flags " << c.flags << " element " << i;
    }
  }
}

TEST_F(Processing, ProcessBeforeStartWritesZerosAndReadsNoScratch) {
  SetUpCouples(1);
  CreateEffect(N);  // a fresh effect, never started
  session->PrepareBlocks();
  session->InputSamples(0)[0] = 1.0;
  MarkOutputs();
  session->ProcessBlock();
  EXPECT_TRUE(OutputIs(0, 0.0));
}

TEST_F(Processing, HostsWhosePinsDisagreeWithTheCouples) {
  SetUpCouples(1);
  // Two more inputs than couples: the extra pair has no couple and is left alone.
  session->inputPins.resize(4, session->inputPins[0]);
  session->outputPins.resize(2, session->outputPins[0]);
  session->PrepareBlocks();
  session->InputSamples(0)[0] = 1.0;
  for (int32_t i = 0; i < N; ++i) session->InputSamples(1)[i] = i;
  MarkOutputs();
  session->ProcessBlock();
  EXPECT_TRUE(OutputIsDataOf(0, 1));
  EXPECT_TRUE(OutputIs(1, -7.0));

  // Blocks longer than the scratch block: only the scratch's length is copied.
  session->outputPins[0].length = 4 * N;
  session->inputPins.resize(2);
  session->outputPins.resize(1);
  session->PrepareBlocks();
  session->InputSamples(0)[0] = 1.0;
  for (int32_t i = 0; i < N; ++i) session->InputSamples(1)[i] = i;
  for (int32_t i = 0; i < 4 * N; ++i) session->OutputSamples(0)[i] = -7.0;
  session->ProcessBlock();
  // The 48 samples past the scratch block must read 0 and not -7: the rest of a long output is
  // cleared, not skipped.
  for (int32_t i = 0; i < 4 * N; ++i)
    EXPECT_NEAR(i < N ? double(i) : 0.0, session->OutputSamples(0)[i], 1e-12) << i;

  // Input blocks shorter than the couple reads: silence instead of a read past them.
  session->outputPins[0].length = N;
  session->inputPins[1].length = N / 2;
  session->PrepareBlocks();
  session->InputSamples(0)[0] = 1.0;
  MarkOutputs();
  session->ProcessBlock();
  EXPECT_TRUE(OutputIs(0, 0.0));
}

// The response is taken once, at the noise block, and kept while silence and subnormal input
// follow, so both the tail of the noise and products of the tiny input are covered. That input is
// about 4.9e-321, far below the smallest normal double, 2.2e-308.
TEST_F(Processing, OutputsHoldNoSubnormalValues) {
  SetUpCouples(1);
  plugin()->FindCouple(0)->m_autoUpdateIR = 0;
  plugin()->FindCouple(0)->m_updateIRNow = 1;
  for (int32_t i = 0; i < N; ++i) session->InputSamples(0)[i] = 0.5 / (i + 1);
  const double tiny = 4.9e-324 * 1000;  // subnormal
  struct Block {
    const char* what;
    double value;
  } blocks[] = {{"noise", 0.9}, {"silence", 0.0}, {"silence", 0.0}, {"subnormal input", tiny},
                {"subnormal input", -tiny}};
  for (const Block& b : blocks) {
    for (int32_t i = 0; i < N; ++i) session->InputSamples(1)[i] = (i % 3 - 1) * b.value;
    session->ProcessBlock();
    for (int32_t i = 0; i < N; ++i)
      ASSERT_NE(FP_SUBNORMAL, std::fpclassify(session->OutputSamples(0)[i])) << b.what << " " << i;
  }
  // The caller's floating-point mode is its own again afterwards.
  volatile double small = 1e-300;
  // The product, 1e-310, is itself subnormal and would read as 0 if flushing to zero were on. The
  // volatile operand keeps the multiplication at run time.
  EXPECT_NE(0.0, small * 1e-10);
}

// The reference host serves the two requests of a block from the thread that runs it,
// without its registry; a recording and a test's own answers still see every request.
struct ServedBlock {
  // Becomes the suffix of the test name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  bool callingThread;  // ProcessOnCallingThread rather than the processing thread
  bool recording;
  bool noInputs;  // the test answers QueryInputPins with 0: no couple runs
};

class BlockRequests : public Processing, public ::testing::WithParamInterface<ServedBlock> {};

TEST_P(BlockRequests, ReachTheSessionThatRunsTheBlock) {
  const ServedBlock& c = GetParam();
  SetUpCouples(1);
  session->recording = c.recording;
  session->ClearRecording();
  if (c.noInputs)
    session->intercept = [](int32_t code, int32_t, void*, int32_t* answer) {
      *answer = 0;
      return code == QueryInputPins;
    };
  MarkOutputs();
  EXPECT_EQ(1, c.callingThread ? session->ProcessOnCallingThread() : session->ProcessBlock());
  if (c.noInputs)
    EXPECT_TRUE(OutputIs(0, -7.0));
  else
    EXPECT_TRUE(OutputIsDataOf(0, 1));
  // Both requests are expected in this order even when the test answers the first with 0, so the
  // output pins are asked for although no couple will run.
  EXPECT_EQ(c.recording ? Codes({QueryInputPins, QueryOutputPins}) : Codes({}),
            session->RecordedCodes());
}

INSTANTIATE_TEST_SUITE_P(
    Threads, BlockRequests,
    ::testing::Values(ServedBlock{"ProcessingThread", false, false, false},
                      ServedBlock{"CallingThread", true, false, false},
                      ServedBlock{"CallingThreadRecorded", true, true, false},
                      ServedBlock{"ProcessingThreadAnswered", false, false, true},
                      ServedBlock{"CallingThreadAnswered", true, false, true},
                      ServedBlock{"CallingThreadRecordedAndAnswered", true, true, true}),
    [](const ::testing::TestParamInfo<ServedBlock>& info) { return std::string(info.param.name); });

TEST(ElementSize, Table) {
  struct Case {
    uint32_t kind, format;
    bool fails;
    int32_t size;
  } cases[] = {
      {PinKindPlayBuffer, 0, false, 8},        {PinKindPlayBuffer, 0xFC, false, 8},
      {PinKindVector, SampleInteger32, false, 4}, {PinKindVector, SampleInteger16, false, 2},
      {PinKindScalar, SampleFloat32, false, 4},   {PinKindUnnamed, SampleDouble64, false, 8},
      {PinKindVector, SampleInteger32 | SampleInteger16, true, 0},
      {PinKindScalar, 16, true, 0},               {PinKindVector, 0, true, 0},
      {3, SampleDouble64, true, 0},               {0, SampleDouble64, true, 0},
  };
  for (const Case& c : cases) {
    // GetElementSize returns true on failure and then leaves the size alone; starting from -1
    // makes a stray write visible. The size 0 in the failing rows is not compared.
    int32_t size = -1;
    EXPECT_EQ(c.fails, PlugIn::GetElementSize(c.kind, c.format, &size)) << c.kind << "/" << c.format;
    EXPECT_EQ(c.fails ? -1 : c.size, size) << c.kind << "/" << c.format;
  }
}

}  // namespace
