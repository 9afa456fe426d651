// Saving and restoring the settings through the host's document.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/effect_fixture.h"
#include "tests/support/settings_stream_builder.h"

namespace {

// Drives an effect through a host session that records its requests, and checks what it writes to
// and reads from the host's document. A stream is three 32-bit values (mute, couple count,
// selected couple) followed by one 12-byte record per couple. The tests save and compare bytes, or
// load a built stream and then look at the couples, the dialog controls and the processed samples.
// Pins belong to the session and must be sized before a load, because they limit how many couples
// are restored and a restore does not request any.
class Persistence : public EffectFixture {
 protected:
  // The host restores its pins with its document before the effect reads its settings.
  void GivePins(int32_t couples) {
    // Each couple takes two inputs and one output, so three couples need six inputs and three
    // outputs. The added pins are copies of pin 0.
    session->inputPins.resize(size_t(2 * couples), session->inputPins[0]);
    session->outputPins.resize(size_t(couples), session->outputPins[0]);
  }
  std::string Text(int id) {
    // Zero-filled, so a control that yields no text compares as an empty string.
    char text[64] = {};
    plugin()->m_dialog.GetDlgItemText(id, text, sizeof(text));
    return text;
  }
  bool Checked(int id) { return plugin()->m_dialog.IsDlgButtonChecked(id) == 1; }
};

TEST_F(Persistence, ANewEffectSavesTwentyFourBytesInFourRequests) {
  // Drops the requests made while the effect was created, so that only those of the save are
  // counted below.
  session->ClearRecording();
  const std::vector<uint8_t> stream = session->Save();
  // Little-endian: mute 0, count 1, selected 1, then the record with its two auto-update bytes 0
  // and 1, two zero bytes, data source 1, mute 0 and three zero bytes. The comparison covers the
  // filler too, so it has to be written as zeros.
  const uint8_t expected[24] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(24u, stream.size());
  EXPECT_EQ(0, std::memcmp(expected, stream.data(), 24));
  ASSERT_EQ(Codes({WriteState, WriteState, WriteState, WriteState}), session->RecordedCodes());
  // The sizes of the requests matter as well as the bytes: three header values of 4 bytes each,
  // then the record in a single piece of 12.
  EXPECT_EQ(4, session->requests[0].arg);
  EXPECT_EQ(4, session->requests[1].arg);
  EXPECT_EQ(4, session->requests[2].arg);
  EXPECT_EQ(12, session->requests[3].arg);
}

// Sets the check box and the mute state to disagree, then reads the first four bytes of the stream
// to see which one was saved.
TEST_F(Persistence, TheSavedMuteIsTheCheckBoxNotTheMuteState) {
  plugin()->m_dialog.CheckDlgButton(IDC_MUTE, 1);
  plugin()->m_muteState = 0;  // as after "+" with the box checked
  const auto stream = session->Save();
  int32_t mute = -1;
  std::memcpy(&mute, stream.data(), 4);
  EXPECT_EQ(1, mute);
}

TEST_F(Persistence, ThreeCouplesRoundTripAndConvolveAlike) {
  AddCouple();
  AddCouple();
  // The three records differ from one another, so swapped fields or records restored in the wrong
  // order show up.
  const CoupleRecord wanted[3] = {Record(1, 0, 3, 0), Record(0, 1, 1, 1), Record(1, 1, 4, 0)};
  for (int i = 0; i < 3; ++i) {
    CConvolver* c = plugin()->FindCouple(i);
    c->m_autoUpdateIR = wanted[i].autoUpdateIR;
    c->m_autoUpdateData = wanted[i].autoUpdateData;
    c->m_dataSourcePin = wanted[i].dataSourcePin;
    c->m_mute = wanted[i].mute;
  }
  // The selection counts from 1 while FindCouple counts from 0, so 3 is the last couple here.
  plugin()->m_selectedCouple = 3;
  plugin()->m_dialog.CheckDlgButton(IDC_MUTE, 1);
  const auto stream = session->Save();
  // A 12-byte header and three records of 12 bytes: 48 in all.
  ASSERT_EQ(12u + 36u, stream.size());

  HostSession restored(16);
  restored.recording = true;
  ASSERT_TRUE(restored.Create(&LoadEffect));
  // Pins for three couples have to exist before Load; with fewer, the restore would make fewer
  // couples.
  restored.inputPins.resize(6, restored.inputPins[0]);
  restored.outputPins.resize(3, restored.outputPins[0]);
  restored.ClearRecording();
  restored.Load(stream);
  for (const RecordedRequest& r : restored.requests) {
    EXPECT_NE(SetInputPins, r.code) << "a restore asks for no pins";
    EXPECT_NE(SetOutputPins, r.code);
  }
  auto* copy = static_cast<PlugIn*>(restored.effect());
  ASSERT_EQ(3, copy->CountCouples());
  for (int i = 0; i < 3; ++i) {
    CConvolver* c = copy->FindCouple(i);
    EXPECT_EQ(i, c->m_index);
    EXPECT_EQ(wanted[i].autoUpdateIR, c->m_autoUpdateIR) << i;
    EXPECT_EQ(wanted[i].autoUpdateData, c->m_autoUpdateData) << i;
    EXPECT_EQ(wanted[i].dataSourcePin, int32_t(c->m_dataSourcePin)) << i;
    EXPECT_EQ(wanted[i].mute, c->m_mute) << i;
  }
  EXPECT_EQ(3, int32_t(copy->m_selectedCouple));
  // The stream holds only the check box value 1; the restored effect derives its mute state from
  // it.
  EXPECT_EQ(kMuteStateMuted, int32_t(copy->m_muteState));

  // Both effects, unmuted, convolve the same blocks alike.
  plugin()->m_muteState = 0;
  // The stream restored this effect as muted, so without this its output could not be compared
  // with the other's.
  copy->m_muteState = 0;
  for (HostSession* s : {session.get(), &restored}) {
    s->Start();
    s->PrepareBlocks();
  }
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-1, 1);
  for (int block = 0; block < 4; ++block) {
    for (int pin = 0; pin < 6; ++pin)
      for (int i = 0; i < 16; ++i) {
        // One draw goes to both sessions, so the outputs can be compared for exact equality rather
        // than within a tolerance.
        const double v = value(random);
        session->InputSamples(pin)[i] = v;
        restored.InputSamples(pin)[i] = v;
      }
    session->ProcessBlock();
    restored.ProcessBlock();
    for (int out = 0; out < 3; ++out)
      for (int i = 0; i < 16; ++i)
        ASSERT_EQ(session->OutputSamples(out)[i], restored.OutputSamples(out)[i])
            << "block " << block << " output " << out;
  }
}

// Only a stored 1 means muted; 0 and 2 both leave the box clear and the state at 0. The cases load
// into the same effect in turn, so the 0 after the 1 also shows that a load clears an earlier
// mute.
TEST_F(Persistence, StoredMuteValues) {
  struct Case {
    int32_t stored;
    bool checked;
    int32_t state;
  } cases[] = {{1, true, kMuteStateMuted}, {0, false, 0}, {2, false, 0}};
  for (const Case& c : cases) {
    session->Load(Stream(c.stored, 1, 1, {Record(0, 1, 1, 0)}));
    EXPECT_EQ(c.checked, Checked(IDC_MUTE)) << c.stored;
    EXPECT_EQ(c.state, int32_t(plugin()->m_muteState)) << c.stored;
  }
}

// Selects the middle of three couples, whose settings are the reverse of its neighbours' in both
// auto-update flags, so controls filled from the wrong couple would be noticed.
TEST_F(Persistence, RestoredSelectionIsShown) {
  GivePins(3);
  session->Load(Stream(0, 3, 2, {Record(0, 1, 1, 0), Record(1, 0, 5, 1), Record(0, 1, 5, 0)}));
  EXPECT_EQ(2, int32_t(plugin()->m_selectedCouple));
  EXPECT_EQ("2", Text(IDC_COUPLE));
  EXPECT_EQ("2/3", Text(IDC_COUPLE_LABEL));
  EXPECT_TRUE(Checked(IDC_AUTOUPDATE_IR));
  EXPECT_FALSE(Checked(IDC_AUTOUPDATE_DATA));
  EXPECT_TRUE(Checked(IDC_MUTE_COUPLE));
  EXPECT_EQ("5", Text(IDC_DATA_SOURCE));
}

// The box is checked only for exactly 1, while processing silences the couple for the stored 2 as
// well. The byte is kept as read, not reduced to 0 or 1.
TEST_F(Persistence, AMuteByteOfTwoMutesTheCoupleButNotTheBox) {
  session->Load(Stream(0, 1, 1, {Record(1, 1, 1, 2)}));
  EXPECT_FALSE(Checked(IDC_MUTE_COUPLE));
  EXPECT_EQ(2, plugin()->FindCouple(0)->m_mute);
  session->Start();
  session->PrepareBlocks();
  // An impulse response and data of all ones would give ones at the output if the couple were not
  // muted, so the zeros below come from the mute.
  session->InputSamples(0)[0] = 1.0;
  for (int i = 0; i < 16; ++i) session->InputSamples(1)[i] = 1.0;
  session->ProcessBlock();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0.0, session->OutputSamples(0)[i]);
}

// The kind, format and length controls are filled from input pin 0 at each load, not from the
// stream: both loads use the same stream and only the pin's flags change. For a play buffer the
// format and length controls are disabled.
TEST_F(Persistence, PinControlsFollowInputZero) {
  session->inputPins[0].flags = PinKindVector | SampleFloat32;
  session->inputPins[0].length = 64;
  session->Load(Stream(0, 1, 1, {Record(0, 1, 1, 0)}));
  PropDialog& d = plugin()->m_dialog;
  EXPECT_EQ(1, d.m_kindCombo.GetCurSel());
  EXPECT_EQ(2, d.m_formatCombo.GetCurSel());
  EXPECT_TRUE(d.m_lengthEdit.IsWindowEnabled());
  EXPECT_TRUE(d.m_formatCombo.IsWindowEnabled());
  EXPECT_EQ("64", Text(IDC_LENGTH));

  session->inputPins[0].flags = PinKindPlayBuffer;
  session->Load(Stream(0, 1, 1, {Record(0, 1, 1, 0)}));
  EXPECT_EQ(2, d.m_kindCombo.GetCurSel());
  EXPECT_EQ(0, d.m_formatCombo.GetCurSel());
  EXPECT_FALSE(d.m_formatCombo.IsWindowEnabled());
  EXPECT_FALSE(d.m_lengthEdit.IsWindowEnabled());
}

// Streams SaveState cannot write: each is bounded, and the effect keeps processing.
TEST_F(Persistence, DamagedStreams) {
  // Two full records, 36 bytes in all, which the truncated cases below cut short.
  const auto good = Stream(0, 2, 2, {Record(1, 1, 3, 0), Record(1, 1, 1, 0)});
  struct Case {
    std::string what;
    std::vector<uint8_t> stream;
    // The expected values after loading; -1 means that only the general bounds are checked.
    int32_t couples, selected;
  } cases[] = {
      {"count 0", Stream(0, 0, 1, {}), 1, 1},
      {"count -1", Stream(0, -1, 1, {}), 1, 1},
      {"count 10^9", Stream(0, 1000000000, 1, {Record(1, 1, 1, 0)}), 2, 1},
      {"selected 0", Stream(0, 2, 0, {Record(1, 1, 1, 0), Record(1, 1, 3, 0)}), 2, 1},
      {"selected 99", Stream(0, 2, 99, {Record(1, 1, 1, 0), Record(1, 1, 3, 0)}), 2, 2},
      {"data source beyond the inputs", Stream(0, 2, 1, {Record(1, 1, 9, 0), Record(1, 1, -3, 0)}),
       2, 1},
      {"empty", {}, 1, 1},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The cuts fall inside and between the header values (2 to 10), right after the header (12),
  // inside the first record (18), right after it (24) and inside the second (30).
  for (size_t cut : {2u, 4u, 6u, 8u, 10u, 12u, 18u, 24u, 30u})
    all.push_back({"truncated after " + std::to_string(cut) + " bytes",
                   std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), -1, -1});
  for (const Case& c : all) {
    // A new effect for each case, so nothing left by one damaged stream can affect the next.
    CreateEffect(16);
    AddCouple();
    AddCouple();  // a longer list than any stream restores: the surplus goes
    // Four inputs and two outputs leave room for two couples, which is why an announced count of
    // 10^9 ends up as 2.
    session->inputPins.resize(4);
    session->outputPins.resize(2);
    session->ClearRecording();
    session->Load(c.stream);
    for (const RecordedRequest& r : session->requests)
      EXPECT_TRUE(r.code != SetInputPins && r.code != SetOutputPins) << c.what;
    const int32_t count = plugin()->CountCouples();
    EXPECT_GE(count, 1) << c.what;
    EXPECT_LE(count, 2) << c.what;
    if (c.couples > 0) {
      EXPECT_EQ(c.couples, count) << c.what;
    }
    const int32_t selected = plugin()->m_selectedCouple;
    EXPECT_GE(selected, 1) << c.what;
    EXPECT_LE(selected, count) << c.what;
    if (c.selected > 0) {
      EXPECT_EQ(c.selected, selected) << c.what;
    }
    for (int32_t i = 0; i < count; ++i) {
      // Stored sources such as 9 and -3 must end up among the four inputs, since the pin number
      // selects a buffer during processing.
      const int32_t pin = plugin()->FindCouple(i)->m_dataSourcePin;
      EXPECT_TRUE(pin >= 0 && pin < 4) << c.what << " couple " << i << " pin " << pin;
    }
    // Still processing: couple 0 with an impulse IR gives its data back.
    CConvolver* first = plugin()->FindCouple(0);
    // Overrides whatever the stream restored, so every case runs the same convolution: data from
    // input 1 with the response from input 0.
    first->m_mute = 0;
    first->m_autoUpdateIR = 1;
    first->m_autoUpdateData = 1;
    first->m_dataSourcePin = 1;
    plugin()->m_muteState = 0;
    session->Start();
    session->PrepareBlocks();
    // An impulse at sample 0 is the identity response, so output sample i should equal input
    // sample i.
    session->InputSamples(0)[0] = 1.0;
    for (int i = 0; i < 16; ++i) session->InputSamples(1)[i] = i;
    session->ProcessBlock();
    for (int i = 0; i < 16; ++i) ASSERT_NEAR(i, session->OutputSamples(0)[i], 1e-9) << c.what;
  }
}

// A host that serves ReadState from one sequential document must find it in step after the
// effect: every record the stream announces is read (up to 1024), whatever number of
// couples the pins allow; the couples made are those the pins have room for.
struct StoredRecordsCase {
  int32_t count;
  int32_t inputs;
};

// Googletest finds this overload by argument lookup and prints the case in words instead of as raw
// bytes.
void PrintTo(const StoredRecordsCase& c, std::ostream* os) {
  *os << "count " << c.count << ", " << c.inputs << " inputs";
}

// Persistence already brings in the googletest base class, so only the parameter interface is
// added; TestWithParam would bring in a second one.
class StoredRecords : public Persistence,
                      public ::testing::WithParamInterface<StoredRecordsCase> {};

TEST_P(StoredRecords, EveryAnnouncedRecordIsReadAndThePinsBoundTheCouples) {
  const StoredRecordsCase c = GetParam();
  std::vector<CoupleRecord> records;
  // At most five records are actually supplied, so the count of 2000 announces far more than the
  // stream holds. The sources 1, 3, 5 and so on are the odd-numbered inputs, some of them beyond
  // the pins of the smaller cases.
  for (int32_t i = 0; i < std::min(c.count, 5); ++i) records.push_back(Record(1, 1, 2 * i + 1, 0));
  GivePins(c.inputs / 2);
  session->ClearRecording();
  session->Load(Stream(0, c.count, 1, records));

  std::vector<int32_t> sizes;
  for (const RecordedRequest& r : session->requests)
    if (r.code == ReadState) sizes.push_back(r.arg);
  std::vector<int32_t> expected = {4, 4, 4};
  // The number of reads follows the announced count and not the pins: a count of 5 with 2 inputs
  // still gives five reads of 12 bytes, and 2000 stops at 1024.
  expected.insert(expected.end(), size_t(std::min(c.count, 1024)), 12);
  EXPECT_EQ(expected, sizes);
  // A count of 5 with 6 inputs makes min(5, 3) = 3 couples; there is always at least one.
  EXPECT_EQ(std::max(1, std::min(c.count, c.inputs / 2)), plugin()->CountCouples());
}

INSTANTIATE_TEST_SUITE_P(
    CountsAndInputs, StoredRecords,
    ::testing::Values(StoredRecordsCase{1, 2}, StoredRecordsCase{1, 6}, StoredRecordsCase{1, 10},
                      StoredRecordsCase{3, 2}, StoredRecordsCase{3, 6}, StoredRecordsCase{3, 10},
                      StoredRecordsCase{5, 2}, StoredRecordsCase{5, 6}, StoredRecordsCase{5, 10},
                      StoredRecordsCase{2000, 6}),
    [](const ::testing::TestParamInfo<StoredRecordsCase>& info) {
      // Test names may hold only letters, digits and underscores and must be unique, so both
      // numbers go into the name.
      return "Count" + std::to_string(info.param.count) + "Inputs" +
             std::to_string(info.param.inputs);
    });

}  // namespace
