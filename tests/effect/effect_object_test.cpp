// The effect object as the host meets it: exports, construction, names, formats, start and
// stop, block-length changes, the couple list and deletion.
#include <cstring>

#include "tests/support/effect_fixture.h"

namespace {

// Buffers are filled with marker values first, so untouched places show: words 2, 5, 6 and 7 must
// still be -5, and the name must end after 12 bytes.
TEST(ModuleExports, GetInfoEffectWritesExactlyItsBytes) {
  char name[16];
  std::memset(name, 0x7E, sizeof(name));
  int32_t code = -1;
  int32_t info[8];
  for (int32_t& w : info) w = -5;
  GetInfoEffect(name, &code, info);
  // memcmp is needed because a string comparison would stop at the first zero and miss the two
  // padding bytes after it.
  EXPECT_EQ(0, std::memcmp(name, "Convolver\0\0\0", 12));
  for (int i = 12; i < 16; ++i) EXPECT_EQ(0x7E, name[i]) << "byte " << i;
  EXPECT_EQ(95, code);
  const int32_t expected[8] = {2, 1, -5, 7, 1, -5, -5, -5};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], info[i]) << "word " << i;
}

// Recording is on before Create, so an empty list proves that the failed load sent the host no
// request at all.
TEST(ModuleExports, LoadEffectWithoutMemoryReturnsNullAndAsksNothing) {
  HostSession session;
  session.recording = true;
  ArmAllocationFault(0);
  EXPECT_FALSE(session.Create(&LoadEffect));
  ArmAllocationFault(-1);
  EXPECT_TRUE(session.requests.empty());
}

using EffectObject = EffectFixture;

// The requests recorded here were made while the effect was being built: both pin counts are set,
// with null formats, before the block length is asked for.
TEST_F(EffectObject, ConstructionAsksForTwoInputsOneOutputThenTheBlockLength) {
  ASSERT_EQ(3u, session->requests.size());
  EXPECT_EQ(Codes({SetInputPins, SetOutputPins, GetHostValue}), session->RecordedCodes());
  EXPECT_EQ(2, session->requests[0].arg);
  EXPECT_EQ(0, session->requests[0].ptrValue);
  EXPECT_EQ(1, session->requests[1].arg);
  EXPECT_EQ(0, session->requests[1].ptrValue);
  // For GetHostValue the pointer argument carries the selector of the wanted value, not an
  // address.
  EXPECT_EQ(intptr_t(BlockLength), session->requests[2].ptrValue);

  PlugIn* p = plugin();
  EXPECT_EQ(11, p->m_hostArg1);
  EXPECT_EQ(22, p->m_hostArg2);
  EXPECT_EQ(0, p->m_hostFlag);
  EXPECT_EQ(2, p->m_hostWordC);
  EXPECT_EQ(2u, session->inputPins.size());
  EXPECT_EQ(1u, session->outputPins.size());
  ASSERT_EQ(1, p->CountCouples());
  CConvolver* couple = p->FindCouple(0);
  // The couple's m_index counts from 0, while m_selectedCouple starts at 1.
  EXPECT_EQ(0, couple->m_index);
  EXPECT_EQ(1, int32_t(couple->m_dataSourcePin));
  EXPECT_EQ(1, int32_t(p->m_selectedCouple));
  EXPECT_EQ(0, int32_t(p->m_muteState));
  // The effect's own couple has used up the first-couple flag; a couple added later therefore asks
  // the host for pins.
  EXPECT_EQ(0, p->m_firstCouple);
  EXPECT_EQ(0, p->m_destroying);
  EXPECT_EQ(0, p->m_loading);
  EXPECT_EQ(nullptr, p->m_scratchDouble);
  EXPECT_STREQ("CConvolver", couple->GetRuntimeClass()->m_lpszClassName);
}

TEST_F(EffectObject, GetNameWritesTwelveBytes) {
  char name[16];
  std::memset(name, 0x55, sizeof(name));
  plugin()->GetName(name);
  EXPECT_EQ(0, std::memcmp(name, "Convolver\0\0\0", 12));
  for (int i = 12; i < 16; ++i) EXPECT_EQ(0x55, name[i]);
}

// Direction 0 is input, where even pins are IR and odd pins data. Direction 1 is output, where pin
// p covers channels 2p and 2p + 1, so pin 7 is named 14-15.
TEST_F(EffectObject, PinNames) {
  struct Case {
    int32_t pin, direction;
    const char* name;
  } cases[] = {{0, 0, "IR In[0]"},     {1, 0, "Data In[1]"},   {2, 0, "IR In[2]"},
               {3, 0, "Data In[3]"},   {0, 1, "Conv [0-1]"},   {1, 1, "Conv [2-3]"},
               {7, 1, "Conv [14-15]"}};
  for (const Case& c : cases) {
    char name[32] = {};
    EXPECT_TRUE(plugin()->GetPinName(c.pin, c.direction, name));
    EXPECT_STREQ(c.name, name) << c.pin << "/" << c.direction;
  }
  // An unknown direction still returns true but leaves the buffer alone, so the return value does
  // not tell whether a name was written.
  char untouched[8] = "xxxxxxx";
  EXPECT_TRUE(plugin()->GetPinName(0, 2, untouched));
  EXPECT_STREQ("xxxxxxx", untouched);
}

// The answer is the direction itself, even for pin 5, which this effect does not have. The 0xAB
// fill shows which fields are left to the caller: reserved and unused keep it, while the flags,
// the reserved byte and both lengths are written.
TEST_F(EffectObject, PinFormatsArePlayBuffersOfOneBlock) {
  for (int32_t direction : {0, 1}) {
    PinFormat format;
    std::memset(&format, 0xAB, sizeof(format));
    session->ClearRecording();
    EXPECT_EQ(direction, plugin()->GetPinFormat(5, direction, &format));
    EXPECT_EQ(Codes({GetHostValue}), session->RecordedCodes());
    EXPECT_EQ(2u, format.flags);
    EXPECT_EQ(0, format.reservedByte);
    EXPECT_EQ(16, format.length);
    EXPECT_EQ(16, format.length2);
    EXPECT_EQ(0xABABABABu, format.reserved);
    for (uint8_t b : format.unused) EXPECT_EQ(0xAB, b);
  }
  PinFormat format;
  std::memset(&format, 0xCD, sizeof(format));
  PinFormat before = format;
  session->ClearRecording();
  // An unknown direction gives -1 and changes no byte, yet the block length is still requested
  // from the host.
  EXPECT_EQ(-1, plugin()->GetPinFormat(0, 7, &format));
  EXPECT_EQ(0, std::memcmp(&before, &format, sizeof(format)));
  EXPECT_EQ(Codes({GetHostValue}), session->RecordedCodes());
}

// Start decides by the output pin's format at that moment, so the test changes the format between
// two starts.
TEST_F(EffectObject, StartAllocatesTheScratchBlockOnlyForPlayBufferOutputs) {
  session->outputPins[0].flags = PinKindVector | SampleFloat32;
  session->Start();
  EXPECT_EQ(nullptr, plugin()->m_scratchDouble);

  session->outputPins[0].flags = PinKindPlayBuffer;
  session->Start();
  ASSERT_NE(nullptr, plugin()->m_scratchDouble);
  EXPECT_EQ(16, plugin()->m_scratchDoubleCount);
  // The 9.0 is a marker: Stop must keep the block, and the next Start must hand it back filled
  // with zeros.
  plugin()->m_scratchDouble[3] = 9.0;
  session->Stop();
  EXPECT_NE(nullptr, plugin()->m_scratchDouble) << "Stop keeps the block";
  session->Start();
  ASSERT_NE(nullptr, plugin()->m_scratchDouble);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0.0, plugin()->m_scratchDouble[i]);
}

TEST_F(EffectObject, HostValueChangedFollowsOnlyTheBlockLength) {
  AddCouple();
  AddCouple();
  session->Start();
  // The second argument is the selector. 2 is not the block length here, so the 512 must change
  // neither the couples nor the scratch block.
  plugin()->HostValueChanged(512, 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(16, plugin()->FindCouple(i)->m_blockLength);
  EXPECT_EQ(16, plugin()->m_scratchDoubleCount);

  // This time the change comes through the session as a block length, and it must reach every
  // couple in the list, not just the first.
  session->ChangeBlockLength(512);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(512, plugin()->FindCouple(i)->m_blockLength);
  // The scratch block follows, since Process writes a whole block into it.
  EXPECT_EQ(512, plugin()->m_scratchDoubleCount);
}

// Positions run from 0 to the count minus 1; beyond either end FindCouple returns null, so callers
// must check the result.
TEST_F(EffectObject, CoupleListPositions) {
  CConvolver* second = AddCouple();
  PlugIn* p = plugin();
  EXPECT_EQ(2, p->CountCouples());
  EXPECT_EQ(p->m_couples, p->FindCouple(0));
  EXPECT_EQ(second, p->FindCouple(1));
  EXPECT_EQ(nullptr, p->FindCouple(2));
  EXPECT_EQ(nullptr, p->FindCouple(-1));
  // True is expected even though this test never called Start, so releasing without a scratch
  // block counts as success.
  EXPECT_TRUE(p->ReleaseScratch());
}

// Deleting a single couple gives its pins back through four requests. When the whole effect goes,
// its couples must stay silent towards the host.
TEST_F(EffectObject, DeletingAnEffectWithThreeCouplesAsksNothing) {
  AddCouple();
  AddCouple();
  ASSERT_EQ(3, plugin()->CountCouples());
  session->ClearRecording();
  session->Destroy();
  EXPECT_TRUE(session->requests.empty());
}

// The effects have different block lengths and separate sessions, so state shared between them
// would show in the lengths, couple counts or pin counts. Destroying the second must not disturb
// what the first still uses.
TEST_F(EffectObject, TwoEffectsAreIndependent) {
  HostSession other(32);
  other.recording = true;
  ASSERT_TRUE(other.Create(&LoadEffect));
  auto* second = static_cast<PlugIn*>(other.effect());
  EXPECT_EQ(32, second->FindCouple(0)->m_blockLength);
  EXPECT_EQ(16, plugin()->FindCouple(0)->m_blockLength);
  AddCouple();
  EXPECT_EQ(1, second->CountCouples());
  EXPECT_EQ(4u, session->inputPins.size());
  EXPECT_EQ(2u, other.inputPins.size());
  other.Destroy();
  // The first effect keeps working after the other is gone.
  session->Start();
  EXPECT_EQ(1, session->ProcessBlock());
  EXPECT_EQ(2, plugin()->CountCouples());
}

// A KZEffect that overrides nothing.
HostSession* g_bareHost = nullptr;
// A plain function has no place for the session, so it reaches the host through the global.
// g_bareHost must be set before the effect makes its first request, and it points at a local of
// the test, so it is valid only while that test runs.
int32_t KZ_STDCALL BareCallback(KZEffect*, int32_t request, int32_t arg, void* ptr) {
  return g_bareHost->Serve(request, arg, ptr);
}

class BareEffect : public KZEffect {
 public:
  explicit BareEffect(HostCallback callback) : KZEffect(callback, 1, 2) {}
};

// Each buffer holds a marker value before the call, because a default answer must also leave the
// caller's memory as it was.
TEST(BaseEffect, EverySlotKeepsItsDefaultAnswer) {
  HostSession host;
  host.recording = true;
  g_bareHost = &host;
  auto* effect = new BareEffect(&BareCallback);

  char name[8] = "unset!";
  EXPECT_FALSE(effect->GetPinName(0, 0, name));
  EXPECT_STREQ("unset!", name);
  effect->GetName(name);
  EXPECT_STREQ("unset!", name);
  PinFormat format;
  std::memset(&format, 0x11, sizeof(format));
  EXPECT_EQ(0, effect->GetPinFormat(0, 0, &format));
  EXPECT_EQ(0x11111111u, format.flags);
  EXPECT_EQ(nullptr, effect->GetWindowHandle());
  EXPECT_EQ(1, effect->Process(nullptr, nullptr, nullptr));
  EXPECT_EQ(0, effect->Reserved11(1, 2));
  EXPECT_EQ(0, effect->Reserved14(1));
  EXPECT_EQ(1, effect->Reserved15(1, 2, 3, 4, 5, 6, 7));
  EXPECT_EQ(1, effect->Reserved16(1, 2));
  EXPECT_EQ(0, effect->Reserved22(1, 2, 3));
  EXPECT_EQ(0, effect->Reserved23(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11));
  EXPECT_EQ(0, effect->Reserved24(1, 2, 3, 4));
  effect->Reserved10(1, 2, 3);
  effect->Reserved19(1, 2);
  effect->Reserved21(1, 2, 3);
  effect->Reserved25();
  effect->Start();
  effect->Stop();
  effect->SaveState();
  effect->LoadState();
  effect->HostValueChanged(64, BlockLength);
  // This check has to come before the pin calls below, which do reach the host.
  EXPECT_TRUE(host.requests.empty()) << "only slots 6 to 9 talk to the host";

  host.inputPins.resize(3);
  host.outputPins.resize(5);
  // The counts come from the host's pin lists, resized just above, and not from anything the
  // effect stores.
  EXPECT_EQ(3, effect->GetInputCount());
  EXPECT_EQ(5, effect->GetOutputCount());
  effect->SetInputCount(4, nullptr);
  effect->SetOutputCount(2, nullptr);
  // The two queries take indices 0 and 1, so requests 2 and 3 are the set calls checked next.
  EXPECT_EQ(Codes({QueryInputPins, QueryOutputPins, SetInputPins, SetOutputPins}),
            host.RecordedCodes());
  EXPECT_EQ(0, host.requests[2].ptrValue) << "a null format reaches the host unchanged";
  EXPECT_EQ(4, host.requests[2].arg);
  EXPECT_EQ(0, host.requests[3].ptrValue);
  EXPECT_EQ(2, host.requests[3].arg);
  // The effect was made with new and ends through its own Destroy slot, while the host it calls
  // still exists.
  effect->Destroy(1);
}

}  // namespace

#if defined(_WIN32)
#include "framework/module_state.h"

namespace {
// The guard around LoadEffect and GetWindowHandle activates the context made from the
// module's manifest, resource 2 of the image that holds the effect's code.
TEST(ModuleStateGuard, ActivatesTheModulesOwnManifest) {
  // The first guard is still alive when the second is made, so this also checks that activation
  // nests; the two are undone in reverse order at the end of the scope.
  CModuleStateGuard guard;
  EXPECT_TRUE(guard.active());
  CModuleStateGuard nested;
  EXPECT_TRUE(nested.active());
}
}  // namespace
#endif
