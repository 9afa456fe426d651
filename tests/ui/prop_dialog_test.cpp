// The settings window as the effect creates it: what it shows, which controls are usable,
// the pin-format requests, and its close, OK and Cancel behaviour.
#include <cstring>

#include "tests/ui/dialog_fixture.h"

namespace {

using PropDialogTest = DialogFixture;

TEST_F(PropDialogTest, FreshDialogShowsOneCoupleHiddenUntilTheHostShowsIt) {
  EXPECT_FALSE(visibleWhenCreated);
  EXPECT_EQ(user_actions::Text(window), "Convolver");
  EXPECT_STREQ(dialog().GetRuntimeClass()->m_lpszClassName, "PropDialog");

  struct ComboItem {
    const char* text;
    intptr_t data;
  };
  // The item data are the flag bits that ApplyPinFormat combines, written out as numbers. The
  // order matters too, because other tests choose items by index: kind 1 is Vector, format 3 is
  // Double 64bit.
  const ComboItem kinds[] = {{"Scalar", 256}, {"Vector", 1}, {"PlayBuffer", 2}};
  const ComboItem formats[] = {{"Integer 32bit", 4}, {"Integer 16bit", 8}, {"Float 32bit", 32},
                          {"Double 64bit", 64}};
  ASSERT_EQ(user_actions::ComboItemCount(Item(IDC_PIN_KIND)), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(user_actions::ComboItemText(Item(IDC_PIN_KIND), i), kinds[i].text);
    EXPECT_EQ(dialog().m_kindCombo.GetItemData(i), kinds[i].data);
  }
  ASSERT_EQ(user_actions::ComboItemCount(Item(IDC_SAMPLE_FORMAT)), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(user_actions::ComboItemText(Item(IDC_SAMPLE_FORMAT), i), formats[i].text);
    EXPECT_EQ(dialog().m_formatCombo.GetItemData(i), formats[i].data);
  }
  EXPECT_EQ(user_actions::ComboSelection(Item(IDC_PIN_KIND)), 2);
  EXPECT_EQ(user_actions::ComboSelection(Item(IDC_SAMPLE_FORMAT)), 0);
  EXPECT_EQ(Text(IDC_LENGTH), "16");
  EXPECT_EQ(Text(IDC_COUPLE), "1");
  EXPECT_EQ(Text(IDC_COUPLE_LABEL), "1/1");
  EXPECT_EQ(Text(IDC_DATA_SOURCE), "1");

  const int checked[] = {IDC_AUTOUPDATE_DATA, IDC_FREQUENCY};
  const int unchecked[] = {IDC_AUTOUPDATE_IR, IDC_MUTE_COUPLE, IDC_MUTE, IDC_TIME};
  for (int id : checked) EXPECT_TRUE(Checked(id)) << id;
  for (int id : unchecked) EXPECT_FALSE(Checked(id)) << id;

  const int disabled[] = {IDC_PIN_KIND, IDC_SAMPLE_FORMAT, IDC_LENGTH, IDC_FREQUENCY, IDC_TIME};
  const int enabled[] = {IDC_MUTE,          IDC_AUTOUPDATE_IR,   IDC_AUTOUPDATE_DATA,
                         IDC_UPDATE_IR_NOW, IDC_UPDATE_DATA_NOW, IDC_MUTE_COUPLE,
                         IDC_ADD_COUPLE,    IDC_REMOVE_COUPLE,   IDC_COUPLE,
                         IDC_DATA_SOURCE,   IDC_UPDATE_ALL};
  for (int id : disabled) EXPECT_FALSE(Enabled(id)) << id;
  for (int id : enabled) EXPECT_TRUE(Enabled(id)) << id;

  // The fields' bounds are those of one couple.
  SelectCouple(5);
  EXPECT_EQ(Text(IDC_COUPLE), "1");
  // One couple has input pins 0 and 1, so 7 is clamped to 1, and -3 further down to 0.
  Enter(IDC_DATA_SOURCE, "7");
  EXPECT_EQ(Text(IDC_DATA_SOURCE), "1");
  Enter(IDC_DATA_SOURCE, "-3");
  EXPECT_EQ(Text(IDC_DATA_SOURCE), "0");
  // The clamped text must also have reached the couple, through the field's posted commit.
  EXPECT_EQ(int32_t(plugin()->FindCouple(0)->m_dataSourcePin), 0);
}

// The helpers report false for a disabled control, and neither the selection nor the host may
// notice the attempt.
TEST_F(PropDialogTest, DisabledControlsRefuseTheUser) {
  EXPECT_FALSE(user_actions::ChooseComboItem(Item(IDC_PIN_KIND), 1));
  EXPECT_FALSE(user_actions::TypeText(Item(IDC_LENGTH), "5"));
  EXPECT_FALSE(user_actions::Click(Item(IDC_TIME)));
  EXPECT_EQ(user_actions::ComboSelection(Item(IDC_PIN_KIND)), 2);
  EXPECT_TRUE(session->requests.empty());
}

TEST_F(PropDialogTest, StartAndStopDisableTheirControls) {
  // These controls start out disabled, so they are enabled first. Otherwise the checks after Start
  // would pass even if it did nothing; the same goes for the pin kind before Stop.
  for (int id : {IDC_FREQUENCY, IDC_TIME, IDC_PIN_KIND}) dialog().EnableControl(id, true);
  session->Start();
  for (int id : {IDC_FREQUENCY, IDC_TIME, IDC_PIN_KIND}) EXPECT_FALSE(Enabled(id)) << id;
  dialog().EnableControl(IDC_PIN_KIND, true);
  session->Stop();
  EXPECT_FALSE(Enabled(IDC_PIN_KIND));
}

// One row: the state of the three controls before ApplyPinFormat, then what it must send and how
// it must leave the controls. When sends is false, flags and length are not compared with any
// request.
struct PinFormatCase {
  const char* name;
  int kind;    // selection of IDC_PIN_KIND, -1 none
  int format;  // selection of IDC_SAMPLE_FORMAT, -1 none
  const char* lengthText;
  bool sends;
  // The kind bit combined with the format bit: Vector with Double 64bit is 1 | 64 = 65, Scalar
  // with Float 32bit is 256 | 32 = 288. PlayBuffer stays 2, whatever format is selected.
  uint32_t flags;
  int32_t length;
  bool formatEnabled, lengthEnabled;
  const char* lengthShown;
};

// The PlayBuffer row expects the host's block length, 16, and not the 300 in the field. The rows
// without a selection send nothing, but still expect the controls to be switched on or off.
const PinFormatCase kPinFormatCases[] = {
    {"PlayBuffer ignores the format", 2, 3, "300", true, 2, 16, false, false, "300"},
    {"Vector, length 1 becomes 2", 1, 3, "1", true, 65, 2, true, true, "2"},
    {"Vector, length 300", 1, 3, "300", true, 65, 300, true, true, "300"},
    {"Vector, length not a number", 1, 1, "x", true, 9, 2, true, true, "2"},
    {"Scalar, Float 32bit", 0, 2, "300", true, 288, 1, true, false, "300"},
    {"no kind selected", -1, 0, "16", false, 0, 0, false, false, "16"},
    {"no format selected", 1, -1, "16", false, 0, 0, true, true, "16"},
};

// The parameter is an index into kPinFormatCases, so the trace with the row's name tells which
// case failed.
class PinFormatTable : public DialogFixture, public ::testing::WithParamInterface<int> {};

TEST_P(PinFormatTable, EveryPinGetsTheSameFormatInsideTheBracket) {
  const PinFormatCase& c = kPinFormatCases[GetParam()];
  SCOPED_TRACE(c.name);
  AddCouple();  // three inputs pairs would do as well: every pin is sent
  // Adding the couple made host requests of its own, which must not count as part of the round
  // under test.
  session->ClearRecording();
  // Selecting from code raises no selection-change notification, and SetValueText posts no commit,
  // so the explicit ApplyPinFormat call is what produces the recorded round.
  dialog().m_kindCombo.SetCurSel(c.kind);
  dialog().m_formatCombo.SetCurSel(c.format);
  dialog().m_lengthEdit.SetValueText(c.lengthText);
  dialog().ApplyPinFormat();

  std::vector<int32_t> expected;
  // The host is asked for its block length on the PlayBuffer path. A missing kind takes that path
  // too, because its item data of -1 has every bit set, and then stops before the bracket.
  if (c.flags == 2 || c.kind == -1) expected.push_back(GetHostValue);
  if (c.sends) {
    expected.push_back(QueryInputPins);
    expected.push_back(QueryOutputPins);
    expected.push_back(BeginPinChange);
    // Two couples have four inputs and two outputs.
    for (int i = 0; i < 4; ++i) expected.push_back(SetInputFormat);
    for (int i = 0; i < 2; ++i) expected.push_back(SetOutputFormat);
    expected.push_back(EndPinChange);
  }
  EXPECT_EQ(session->RecordedCodes(), expected);
  int input = 0, output = 0;
  for (const RecordedRequest& r : session->requests) {
    if (r.code != SetInputFormat && r.code != SetOutputFormat) continue;
    // Pin numbers count up from 0, separately for inputs and outputs.
    EXPECT_EQ(r.arg, r.code == SetInputFormat ? input++ : output++);
    // A size mismatch must end the test here, before memcpy reads sizeof(PinFormat) bytes.
    ASSERT_EQ(r.bytes.size(), sizeof(PinFormat));
    PinFormat sent;
    std::memcpy(&sent, r.bytes.data(), sizeof sent);
    EXPECT_EQ(sent.flags, c.flags);
    EXPECT_EQ(sent.length, c.length);
    EXPECT_EQ(sent.length2, c.length);
    EXPECT_EQ(sent.reserved, 0u);
    EXPECT_EQ(sent.reservedByte, 0);
  }
  if (c.sends) {
    // Index 3 is the last input and index 1 the last output, so a loop that stopped early would
    // show here.
    EXPECT_EQ(session->inputPins[3].flags, c.flags) << "the host took the format";
    EXPECT_EQ(session->outputPins[1].length, c.length);
  }
  EXPECT_EQ(Enabled(IDC_SAMPLE_FORMAT), c.formatEnabled);
  EXPECT_EQ(Enabled(IDC_LENGTH), c.lengthEnabled);
  EXPECT_EQ(Text(IDC_LENGTH), c.lengthShown);
  Pump();
}

// The upper end of Range is exclusive and follows the table's size, so a new row is run without a
// change here.
INSTANTIATE_TEST_SUITE_P(Cases, PinFormatTable,
                         ::testing::Range(0, static_cast<int>(std::size(kPinFormatCases))));

// The dialog as a restore with Vector pins leaves it: format list and length field usable.
class VectorPinsDialog : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    // None of these calls sends a format, so a test starts with the controls set and no round made
    // by this setup.
    dialog().m_kindCombo.SetCurSel(1);
    dialog().EnableControl(IDC_SAMPLE_FORMAT, true);
    dialog().EnableControl(IDC_LENGTH, true);
    dialog().m_lengthEdit.SetValueText("64");
  }
  // Number of complete pin-format rounds recorded, and the length each one sent.
  std::vector<int32_t> SentLengths() {
    std::vector<int32_t> lengths;
    for (const RecordedRequest& r : session->requests) {
      // One couple has a single output, so one SetOutputFormat stands for one round.
      if (r.code != SetOutputFormat) continue;
      PinFormat sent;
      std::memcpy(&sent, r.bytes.data(), sizeof sent);
      lengths.push_back(sent.length);
    }
    return lengths;
  }
};

TEST_F(VectorPinsDialog, ChoosingAFormatSendsIt) {
  // Index 3 is Double 64bit, which with Vector gives the 65 expected below. The round is complete
  // without pumping, as the notification is handled directly.
  ASSERT_TRUE(user_actions::ChooseComboItem(Item(IDC_SAMPLE_FORMAT), 3));
  EXPECT_EQ(SentLengths(), std::vector<int32_t>{64});
  EXPECT_EQ(session->outputPins[0].flags, 65u);
}

TEST_F(VectorPinsDialog, FocusLeavingTheLengthSendsOnceUnchangedTwiceEdited) {
  // Retyping the same text leaves the field equal to the text it last took, so only the focus
  // notification sends a round and no commit follows.
  ASSERT_TRUE(user_actions::TypeText(Item(IDC_LENGTH), "64"));
  session->ClearRecording();
  ASSERT_TRUE(user_actions::MoveFocusAway(Item(IDC_LENGTH)));
  Pump();
  EXPECT_EQ(SentLengths(), std::vector<int32_t>{64});

  ASSERT_TRUE(user_actions::TypeText(Item(IDC_LENGTH), "300.7"));
  session->ClearRecording();
  ASSERT_TRUE(user_actions::MoveFocusAway(Item(IDC_LENGTH)));
  // Checked before pumping: the focus notification has already read the raw text, and
  // ReadIntegerText stops at the point, giving 300.
  EXPECT_EQ(SentLengths(), std::vector<int32_t>{300}) << "as typed, during the focus loss";
  Pump();
  // The length field allows decimals, so the commit keeps the one typed place while the length
  // sent stays 300.
  EXPECT_EQ(Text(IDC_LENGTH), "300.7");
  EXPECT_EQ(SentLengths(), (std::vector<int32_t>{300, 300})) << "then the posted commit";
}

TEST_F(PropDialogTest, EscapeAndEnterLeaveItOpenTheCloseBoxHidesIt) {
  user_actions::Show(window, true);
  SelectCouple(1);
  // Starts from a known flag, so the check after Escape and Enter speaks for those two keys alone.
  dialog().m_closing = 0;
  ASSERT_TRUE(user_actions::PressEscape(window));
  Pump();
  EXPECT_TRUE(user_actions::IsVisible(window));
  ASSERT_TRUE(user_actions::PressEnterInDialog(window));
  Pump();
  EXPECT_TRUE(user_actions::IsVisible(window));
  EXPECT_EQ(dialog().m_closing, 0);

  ASSERT_TRUE(user_actions::CloseWithCaptionBox(window));
  Pump();
  EXPECT_FALSE(user_actions::IsVisible(window));
  // Cancel handling uses the flag up. Left at 1, it would let the Escape at the end hide the
  // window.
  EXPECT_EQ(dialog().m_closing, 0);
  EXPECT_TRUE(platform::IsWindow(window)) << "hidden, not destroyed";

  user_actions::Show(window, true);
  EXPECT_TRUE(user_actions::IsVisible(window));
  EXPECT_EQ(Text(IDC_COUPLE_LABEL), "1/1");
  EXPECT_TRUE(Checked(IDC_AUTOUPDATE_DATA));
  ASSERT_TRUE(user_actions::PressEscape(window));
  Pump();
  EXPECT_TRUE(user_actions::IsVisible(window)) << "Escape after a close still leaves it open";
}

TEST_F(PropDialogTest, WindowGoesWithTheEffect) {
  ASSERT_TRUE(platform::IsWindow(window));
  AddCouple();
  // Drops the requests made by adding the couple, so the list can show that destruction itself
  // makes none.
  session->ClearRecording();
  session->Destroy();
  // Checked before pumping: the window must be gone by the time Destroy returns.
  EXPECT_FALSE(platform::IsWindow(window));
  EXPECT_TRUE(session->requests.empty());
  Pump();
}

}  // namespace
