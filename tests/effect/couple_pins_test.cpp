// A couple's pins: what it asks of the host when it is created and deleted.
#include <cstring>

#include "tests/support/effect_fixture.h"

namespace {

using CouplePins = EffectFixture;

// The inputs and outputs of pin 0 get different sample formats, so a couple that copied the input
// format to its output pins would be caught.
TEST_F(CouplePins, ANewCoupleAsksForTwoInputsAndAnOutputInTheFormatsOfPinZero) {
  session->inputPins[0].flags = PinKindVector | SampleFloat32;
  session->inputPins[0].length = 77;
  session->outputPins[0].flags = PinKindVector | SampleDouble64;
  plugin()->m_muteState = kMuteStateMuted;
  session->ClearRecording();

  CConvolver* couple = AddCouple();
  // The order matters: the current count and pin 0's format are read before each new count is set,
  // and the begin and end requests enclose both changes.
  EXPECT_EQ(Codes({BeginPinChange, GetHostValue, QueryInputPins, GetInputFormat, SetInputPins,
                   QueryOutputPins, GetOutputFormat, SetOutputPins, EndPinChange}),
            session->RecordedCodes());
  const auto& r = session->requests;
  // Indices follow the list above: r[3] reads the format of input pin 0, r[4] sets 2 + 2 = 4
  // inputs and r[7] sets 1 + 1 = 2 outputs.
  EXPECT_EQ(0, r[3].arg);
  EXPECT_EQ(4, r[4].arg);
  PinFormat sent;
  std::memcpy(&sent, r[4].bytes.data(), sizeof(sent));
  EXPECT_EQ(uint32_t(PinKindVector | SampleFloat32), sent.flags);
  EXPECT_EQ(77, sent.length);
  EXPECT_EQ(2, r[7].arg);
  std::memcpy(&sent, r[7].bytes.data(), sizeof(sent));
  EXPECT_EQ(uint32_t(PinKindVector | SampleDouble64), sent.flags);

  // The couple at index i reads its data from input 2 * i + 1, so index 1 gives pin 3.
  EXPECT_EQ(1, couple->m_index);
  EXPECT_EQ(3, int32_t(couple->m_dataSourcePin));
  EXPECT_EQ(0, int32_t(plugin()->m_muteState)) << "adding a couple ends an effect-wide mute";
  EXPECT_EQ(4u, session->inputPins.size());
  EXPECT_EQ(2u, session->outputPins.size());
  EXPECT_EQ(uint32_t(PinKindVector | SampleFloat32), session->inputPins[3].flags);
}

// The switch is read from the head of the list when a couple is created, so the couple made
// earlier keeps its own value.
TEST_F(CouplePins, NewCouplesInheritFrequencyDomainFromTheFirst) {
  EXPECT_EQ(1, int(AddCouple()->m_timeDomain));
  plugin()->m_couples->m_timeDomain = 0;
  EXPECT_EQ(0, int(AddCouple()->m_timeDomain));
}

// While loading, a couple asks only for the block length and leaves the pin counts alone, yet its
// data pin still follows its index.
TEST_F(CouplePins, CouplesMadeWhileLoadingOrFirstAskForNoPins) {
  plugin()->m_loading = 1;
  session->ClearRecording();
  auto* restored = new CConvolver(plugin(), 1);
  EXPECT_EQ(Codes({GetHostValue}), session->RecordedCodes());
  EXPECT_EQ(3, int32_t(restored->m_dataSourcePin));
  plugin()->AppendCouple(restored);
  plugin()->m_loading = 0;

  plugin()->m_firstCouple = 1;
  session->ClearRecording();
  // Index 5 would mean pin 11; the first-couple flag forces pin 1 instead and is cleared by this
  // construction.
  auto* first = new CConvolver(plugin(), 5);
  EXPECT_EQ(Codes({GetHostValue}), session->RecordedCodes());
  EXPECT_EQ(1, int32_t(first->m_dataSourcePin));
  EXPECT_EQ(0, plugin()->m_firstCouple);
  plugin()->AppendCouple(first);
}

// Unlinking hands the couple to the caller, who deletes it. The counts fall from 4 to 2 inputs and
// from 2 to 1 outputs, each sent with a null format.
TEST_F(CouplePins, DeletingACoupleGivesItsPinsBackAndEndsTheMute) {
  AddCouple();
  plugin()->m_muteState = kMuteStateMuted;
  session->ClearRecording();
  delete plugin()->UnlinkLastCouple();
  EXPECT_EQ(Codes({QueryInputPins, SetInputPins, QueryOutputPins, SetOutputPins}),
            session->RecordedCodes());
  EXPECT_EQ(2, session->requests[1].arg);
  EXPECT_EQ(0, session->requests[1].ptrValue);
  EXPECT_EQ(1, session->requests[3].arg);
  EXPECT_EQ(0, session->requests[3].ptrValue);
  EXPECT_EQ(0, int32_t(plugin()->m_muteState));
  EXPECT_EQ(1, plugin()->CountCouples());
}

TEST_F(CouplePins, NoPinCountGoesBelowTwoInputsAndOneOutput) {
  // The host reports the minimum already: the couple asks for no change, still unmutes.
  plugin()->m_loading = 1;
  // Made while loading, this couple never raised the host's counts, which are still 2 and 1 when
  // it is deleted.
  auto* couple = new CConvolver(plugin(), 1);
  plugin()->m_loading = 0;
  plugin()->m_muteState = kMuteStateMuted;
  session->ClearRecording();
  delete couple;
  EXPECT_EQ(Codes({QueryInputPins, QueryOutputPins}), session->RecordedCodes());
  EXPECT_EQ(0, int32_t(plugin()->m_muteState));
}

// With one couple left the result is null, so a caller that deletes what it gets deletes nothing.
TEST_F(CouplePins, TheLastCoupleIsNeverUnlinked) {
  EXPECT_EQ(nullptr, plugin()->UnlinkLastCouple());
  EXPECT_EQ(1, plugin()->CountCouples());
}

}  // namespace
