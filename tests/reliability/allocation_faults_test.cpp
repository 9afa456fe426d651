// Every allocation of every operation that allocates, made to fail in turn: the effect,
// its first couple and the couples added by "+" or by a restore, their sample buffers,
// the engine's contexts and work areas, the scratch block. A failure may refuse the
// operation cleanly or leave couples silent; it never crashes, leaks, breaks the pins'
// agreement with the couples, or keeps the effect from working once memory is back.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "tests/reliability/block_rig.h"

namespace {

void GivePins(BlockRig& rig, int32_t couples) {
  rig.session->inputPins.resize(size_t(2 * couples), rig.session->inputPins[0]);
  rig.session->outputPins.resize(size_t(couples), rig.session->outputPins[0]);
}

// What an effect left by a failed operation must show: pins and couples in step (or, after
// a restore, no more couples than pins), a selection and label that name a couple, every
// couple either exact or silent while the outputs without a couple are untouched, and
// every couple exact after the next Start.
void ExpectUsableEffect(BlockRig& rig, bool fewerCouplesThanPins) {
  PlugIn* plugin = rig.plugin();
  const int32_t couples = plugin->CountCouples();
  const int32_t inputs = int32_t(rig.session->inputPins.size());
  const int32_t outputs = int32_t(rig.session->outputPins.size());
  ASSERT_GE(couples, 1);
  EXPECT_EQ(inputs, 2 * outputs);
  if (fewerCouplesThanPins)
    EXPECT_LE(couples, outputs);
  else
    EXPECT_EQ(couples, outputs);
  const int32_t selected = plugin->m_selectedCouple;
  EXPECT_GE(selected, 1);
  EXPECT_LE(selected, couples);
  const std::string label = user_actions::Text(user_actions::Control(rig.window, IDC_COUPLE_LABEL));
  const std::string selector = user_actions::Text(user_actions::Control(rig.window, IDC_COUPLE));
  EXPECT_EQ(label, selector + "/" + std::to_string(couples));

  rig.RouteOwnPins();
  std::vector<Reading> readings = rig.RunBlocks(2);
  for (int32_t o = 0; o < outputs; ++o) {
    const Reading r = readings[size_t(o)];
    if (o < couples)
      EXPECT_TRUE(r == Reading::Exact || r == Reading::Silent) << "output " << o << " " << Name(r);
    else
      EXPECT_EQ(Name(r), Name(Reading::Untouched)) << "output " << o;
  }

  // Memory is back: the next Start gives every couple what it lacked.
  rig.session->Start();
  readings = rig.RunBlocks(2);
  for (int32_t o = 0; o < outputs; ++o)
    EXPECT_EQ(Name(readings[size_t(o)]), Name(o < couples ? Reading::Exact : Reading::Untouched))
        << "output " << o << " after Start";
}

struct EngineState {
  RealFftSpec* spec = nullptr;
  std::vector<double> values;
  int32_t status = 0;
};
RealFftSpec* const kUntouchedSpec = reinterpret_cast<RealFftSpec*>(uintptr_t(0x5A5A5A));

// An effect in the reference host, and a context for the cases that call the engine alone.
struct FaultRig : BlockRig {
  using BlockRig::BlockRig;
  EngineState engine;
};

struct FaultCase {
  std::string what;
  int32_t blockLength;
  std::function<void(FaultRig&)> setUp;
  std::function<void(FaultRig&)> operation;
  // Checks what the failed operation left; the fault was the one at `fault`.
  std::function<void(FaultRig&, int32_t fault)> afterFault;
};

std::vector<FaultCase> FaultCases() {
  const auto createdAndStarted = [](BlockRig& rig) {
    ASSERT_TRUE(rig.Create());
    rig.session->Start();
  };
  const auto twoCouplesStarted = [](BlockRig& rig) {
    ASSERT_TRUE(rig.Create());
    ASSERT_TRUE(rig.Click(IDC_ADD_COUPLE));
    rig.session->Start();
  };
  const auto effectWorks = [](BlockRig& rig, int32_t) {
    ExpectUsableEffect(rig, false);
    rig.Behave();
  };
  // The effect's own memory and its first couple refuse the effect; its host then never
  // sees the pointer. Any later failure leaves a silent first couple.
  const auto loadEffectResult = [](BlockRig& rig, int32_t fault) {
    if (rig.plugin() == nullptr) {
      EXPECT_LE(fault, 1) << "only the effect and its first couple refuse the effect";
      if (fault == 0) {
        EXPECT_TRUE(rig.session->requests.empty()) << "asked the host";
      } else {
        // What the note of LoadEffect says a host sees of a construction that failed.
        ASSERT_EQ((std::vector<int32_t>{SetInputPins, SetOutputPins}),
                  rig.session->RecordedCodes());
        EXPECT_EQ(2, rig.session->requests[0].arg);
        EXPECT_EQ(1, rig.session->requests[1].arg);
        EXPECT_EQ(0, rig.session->requests[0].ptrValue);
        EXPECT_EQ(0, rig.session->requests[1].ptrValue);
      }
      return;
    }
    ExpectUsableEffect(rig, false);
    rig.Behave();
  };
  const auto withRecording = [](BlockRig& rig) { rig.session->recording = true; };

  return {
      {"LoadEffect", 64, withRecording, [](BlockRig& rig) { rig.Create(); }, loadEffectResult},
      {"LoadEffect with work areas", 4096, withRecording, [](BlockRig& rig) { rig.Create(); },
       loadEffectResult},
      {"\"+\"", 64, createdAndStarted, [](BlockRig& rig) { rig.Click(IDC_ADD_COUPLE); },
       effectWorks},
      {"\"+\" with work areas", 4096, createdAndStarted,
       [](BlockRig& rig) { rig.Click(IDC_ADD_COUPLE); }, effectWorks},
      {"Start", 64,
       [](BlockRig& rig) {
         ASSERT_TRUE(rig.Create());
         ASSERT_TRUE(rig.Click(IDC_ADD_COUPLE));
       },
       [](BlockRig& rig) { rig.session->Start(); }, effectWorks},
      {"HostValueChanged 64 to 128", 64, twoCouplesStarted,
       [](BlockRig& rig) { rig.session->ChangeBlockLength(128); }, effectWorks},
      {"HostValueChanged 64 to 4096", 64, twoCouplesStarted,
       [](BlockRig& rig) { rig.session->ChangeBlockLength(4096); }, effectWorks},
      {"LoadState of three couples", 64,
       [](BlockRig& rig) {
         ASSERT_TRUE(rig.Create());
         GivePins(rig, 3);
         rig.session->Start();
       },
       [](BlockRig& rig) { rig.session->Load(SettingsStream(3, 3)); },
       [](BlockRig& rig, int32_t) {
         EXPECT_EQ(rig.session->readPosition, rig.session->document.size())
             << "a couple without memory still has its record read";
         ExpectUsableEffect(rig, true);
         rig.session->Load(SettingsStream(3, 3));
         EXPECT_EQ(rig.plugin()->CountCouples(), 3);
         rig.Behave();
       }},
      {"RealFftInitAlloc, order 13", 0, [](FaultRig& rig) { rig.engine.spec = kUntouchedSpec; },
       [](FaultRig& rig) {
         rig.engine.status = RealFftInitAlloc(&rig.engine.spec, 13, ScaleInverse, 0);
       },
       [](FaultRig& rig, int32_t) {
         EXPECT_EQ(rig.engine.status, FftNoMemory);
         EXPECT_EQ(rig.engine.spec, kUntouchedSpec);
         ASSERT_EQ(RealFftInitAlloc(&rig.engine.spec, 13, ScaleInverse, 0), FftOk);
         RealFftFree(rig.engine.spec);
       }},
      {"RealFftForward without a work buffer, order 13", 0,
       [](FaultRig& rig) {
         ASSERT_EQ(RealFftInitAlloc(&rig.engine.spec, 13, ScaleInverse, 0), FftOk);
         rig.engine.values.assign(size_t(1) << 13, 0.0);
         rig.engine.values[1] = 1.0;
       },
       [](FaultRig& rig) {
         rig.engine.status = RealFftForward(rig.engine.values.data(), rig.engine.spec, nullptr);
       },
       [](FaultRig& rig, int32_t) {
         EXPECT_EQ(rig.engine.status, FftNoMemory);
         EXPECT_EQ(rig.engine.values[1], 1.0) << "a refused transform writes nothing";
         EXPECT_EQ(rig.engine.values[2], 0.0);
         EXPECT_EQ(RealFftForward(rig.engine.values.data(), rig.engine.spec, nullptr), FftOk);
         RealFftFree(rig.engine.spec);
       }},
  };
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

class AllocationFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(AllocationFaults, EachAllocationFailsInTurn) {
  const FaultCase& c = GetParam();
  int32_t allocations = 0;
  {
    FaultRig rig(c.blockLength);
    c.setUp(rig);
    ResetAllocationCount();
    c.operation(rig);
    allocations = AllocationCount();
    if (c.blockLength == 0) RealFftFree(rig.engine.spec);
  }
  EXPECT_GT(allocations, 0) << "the operation allocates nothing";
  std::printf("%-48s %3d allocations, each failed in turn\n", c.what.c_str(), allocations);
  for (int32_t fault = 0; fault < allocations; ++fault) {
    SCOPED_TRACE("allocation " + std::to_string(fault) + " of " + std::to_string(allocations));
    {
      FaultRig rig(c.blockLength);
      c.setUp(rig);
      ResetAllocationCount();
      ArmAllocationFault(fault);
      c.operation(rig);
      ArmAllocationFault(-1);
      ASSERT_GT(AllocationCount(), fault) << "the fault was never reached";
      c.afterFault(rig, fault);
    }
    EXPECT_FALSE(LeaksFound());
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocationFaults, ::testing::ValuesIn(FaultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return CaseName(info.param.what);
                         });

}  // namespace
