// The couple commands through the window: "+", "-", the selector, the per-couple switches,
// "Update All" and the effect-wide "mute".
#include "tests/ui/dialog_fixture.h"

namespace {

using CoupleCommands = DialogFixture;

// Clicks and types in the hidden settings window, then compares three things: what the window
// shows, what the effect's couples hold, and which requests reached the host. Adding and removing
// change the couples and the shown bounds at once, while a new selection takes effect only when
// the posted commit is pumped, so several tests look both before and after Pump. The recording is
// empty when a test begins, which lets requests be checked by index. Selected() counts couples
// from 1, FindCouple from 0.
TEST_F(CoupleCommands, AddAsksForThePinsInsideTheBracketAndRaisesTheBounds) {
  ASSERT_TRUE(Click(IDC_ADD_COUPLE));
  EXPECT_EQ(session->RecordedCodes(),
            Codes({BeginPinChange, GetHostValue, QueryInputPins, GetInputFormat, SetInputPins,
                   QueryOutputPins, GetOutputFormat, SetOutputPins, EndPinChange}));
  // Entry 4 of the list above is SetInputPins and entry 7 SetOutputPins: two couples need 2 * 2 =
  // 4 inputs and 2 outputs.
  EXPECT_EQ(session->requests[4].arg, 4);
  EXPECT_EQ(session->requests[7].arg, 2);
  EXPECT_EQ(plugin()->CountCouples(), 2);
  EXPECT_EQ(Text(IDC_COUPLE_LABEL), "1/2");
  EXPECT_EQ(Selected(), 1);
  Pump();
  EXPECT_EQ(Text(IDC_COUPLE), "1") << "raising the bounds posts nothing";
  EXPECT_EQ(Selected(), 1);

  // Four input pins are numbered 0 to 3, so 9 is cut to 3.
  Enter(IDC_DATA_SOURCE, "9");
  EXPECT_EQ(Text(IDC_DATA_SOURCE), "3");
  EXPECT_EQ(int32_t(plugin()->FindCouple(0)->m_dataSourcePin), 3);
}

TEST_F(CoupleCommands, TypingPastTheLastCoupleSelectsTheLast) {
  ASSERT_TRUE(Click(IDC_ADD_COUPLE));
  // Only the second couple has this switch on, so the checked box below proves that the window
  // shows that couple.
  plugin()->FindCouple(1)->m_autoUpdateIR = 1;
  for (bool byEnter : {true, false}) {
    SCOPED_TRACE(byEnter ? "Enter" : "focus away");
    // Without this the second pass would start on couple 2 and prove nothing.
    SelectCouple(1);
    ASSERT_TRUE(user_actions::TypeText(Item(IDC_COUPLE), "9"));
    if (byEnter)
      ASSERT_TRUE(user_actions::PressEnter(Item(IDC_COUPLE)));
    else
      ASSERT_TRUE(user_actions::MoveFocusAway(Item(IDC_COUPLE)));
    Pump();
    EXPECT_EQ(Text(IDC_COUPLE), "2");
    EXPECT_EQ(Selected(), 2);
    EXPECT_EQ(Text(IDC_COUPLE_LABEL), "2/2");
    EXPECT_TRUE(Checked(IDC_AUTOUPDATE_IR));
    EXPECT_EQ(Text(IDC_DATA_SOURCE), "3");
  }
}

TEST_F(CoupleCommands, RemovingTheOnlyCoupleDoesNothing) {
  ASSERT_TRUE(Click(IDC_REMOVE_COUPLE));
  Pump();
  // Not even an empty bracket may be opened, since BeginPinChange would have been recorded.
  EXPECT_TRUE(session->requests.empty());
  EXPECT_EQ(plugin()->CountCouples(), 1);
  EXPECT_EQ(Text(IDC_COUPLE_LABEL), "1/1");
}

TEST_F(CoupleCommands, RemovingTheSelectedCoupleMovesTheSelectionWhenTheCommitArrives) {
  ASSERT_TRUE(Click(IDC_ADD_COUPLE));
  ASSERT_TRUE(Click(IDC_ADD_COUPLE));
  CConvolver* second = plugin()->FindCouple(1);
  // All four values differ from what a new second couple holds (0, 1, 0 and pin 3), so each
  // control checked at the end must have been refreshed from this couple. The pointer outlives the
  // removal because the third couple is the one that goes.
  second->m_autoUpdateIR = 1;
  second->m_autoUpdateData = 0;
  second->m_mute = 1;
  second->m_dataSourcePin = 0;
  SelectCouple(3);
  ASSERT_EQ(Selected(), 3);
  // Drops the requests of the two adds, so the indexes below count from the click on "-".
  session->ClearRecording();

  ASSERT_TRUE(Click(IDC_REMOVE_COUPLE));
  EXPECT_EQ(session->RecordedCodes(),
            Codes({BeginPinChange, QueryInputPins, SetInputPins, QueryOutputPins, SetOutputPins,
                   EndPinChange}));
  // Going from three couples to two leaves 4 inputs and 2 outputs. Unlike adding, removing asks
  // for no format, and the pointer recorded with SetInputPins is 0.
  EXPECT_EQ(session->requests[2].arg, 4);
  EXPECT_EQ(session->requests[4].arg, 2);
  EXPECT_EQ(session->requests[2].ptrValue, 0);
  EXPECT_EQ(plugin()->CountCouples(), 2);
  EXPECT_EQ(Text(IDC_COUPLE), "2");
  EXPECT_EQ(Text(IDC_COUPLE_LABEL), "2/2");
  // The field already reads 2, but the selection still names a couple that is gone. Handlers can
  // run in this state and must do nothing, as the test with selection 7 requires.
  EXPECT_EQ(Selected(), 3) << "until the posted commit arrives";

  Pump();
  EXPECT_EQ(Selected(), 2);
  EXPECT_TRUE(Checked(IDC_AUTOUPDATE_IR));
  EXPECT_FALSE(Checked(IDC_AUTOUPDATE_DATA));
  EXPECT_TRUE(Checked(IDC_MUTE_COUPLE));
  EXPECT_EQ(Text(IDC_DATA_SOURCE), "0");
  EXPECT_EQ(int32_t(second->m_dataSourcePin), 0) << "the posted data-source commit kept it";
}

TEST_F(CoupleCommands, RemovingBringsEveryDataSourceBackToAnExistingPin) {
  ASSERT_TRUE(Click(IDC_ADD_COUPLE));
  ASSERT_TRUE(Click(IDC_ADD_COUPLE));
  SelectCouple(1);
  Enter(IDC_DATA_SOURCE, "5");
  ASSERT_EQ(int32_t(plugin()->FindCouple(0)->m_dataSourcePin), 5);
  // Written directly, because the window shows only the first couple. Removing leaves pins 0 to 3,
  // so both this 4 and the 5 above must come down to 3.
  plugin()->FindCouple(1)->m_dataSourcePin = 4;

  ASSERT_TRUE(Click(IDC_REMOVE_COUPLE));
  EXPECT_EQ(Text(IDC_DATA_SOURCE), "3");
  EXPECT_EQ(int32_t(plugin()->FindCouple(1)->m_dataSourcePin), 3)
      << "not shown, still repaired";
  Pump();
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(int32_t(plugin()->FindCouple(0)->m_dataSourcePin), 3);
}

TEST_F(CoupleCommands, WheelOnTheSelectorStepsThroughTheCouples) {
  ASSERT_TRUE(Click(IDC_ADD_COUPLE));
  ASSERT_TRUE(Click(IDC_ADD_COUPLE));
  // Only the middle couple is muted, so the box must be checked at couple 2 and clear again at
  // couple 3.
  for (int i = 0; i < 3; ++i) plugin()->FindCouple(i)->m_mute = i == 1 ? 1 : 0;
  const bool mutedShown[] = {true, false, false};
  for (int notch = 0; notch < 3; ++notch) {
    ASSERT_TRUE(user_actions::TurnWheel(Item(IDC_COUPLE), 120));
    Pump();
    // Notches 0 and 1 lead to couples 2 and 3; the third stays at the upper bound, 3.
    const int expected = notch < 2 ? notch + 2 : 3;
    EXPECT_EQ(Selected(), expected);
    EXPECT_EQ(Text(IDC_COUPLE_LABEL), std::to_string(expected) + "/3");
    EXPECT_EQ(Checked(IDC_MUTE_COUPLE), mutedShown[notch]) << "notch " << notch;
  }
}

TEST_F(CoupleCommands, CheckBoxesWriteTheSelectedCoupleAndShowEachCouplesOwn) {
  ASSERT_TRUE(Click(IDC_ADD_COUPLE));
  session->ClearRecording();
  // The data switch starts on and the other two start off, so one click each gives 0, 1 and 1.
  ASSERT_TRUE(Click(IDC_AUTOUPDATE_DATA));
  ASSERT_TRUE(Click(IDC_AUTOUPDATE_IR));
  ASSERT_TRUE(Click(IDC_MUTE_COUPLE));
  CConvolver* first = plugin()->FindCouple(0);
  CConvolver* second = plugin()->FindCouple(1);
  EXPECT_EQ(int(first->m_autoUpdateData), 0);
  EXPECT_EQ(int(first->m_autoUpdateIR), 1);
  EXPECT_EQ(int(first->m_mute), 1);
  EXPECT_EQ(int(second->m_autoUpdateData), 1);

  SelectCouple(2);
  EXPECT_TRUE(Checked(IDC_AUTOUPDATE_DATA));
  EXPECT_FALSE(Checked(IDC_AUTOUPDATE_IR));
  EXPECT_FALSE(Checked(IDC_MUTE_COUPLE));
  // Going back shows that the boxes are reloaded in both directions, not just cleared for a newer
  // couple.
  SelectCouple(1);
  EXPECT_FALSE(Checked(IDC_AUTOUPDATE_DATA));
  EXPECT_TRUE(Checked(IDC_AUTOUPDATE_IR));
  EXPECT_TRUE(Checked(IDC_MUTE_COUPLE));

  ASSERT_TRUE(Click(IDC_MUTE_COUPLE));
  EXPECT_EQ(int(first->m_mute), 0);
  EXPECT_TRUE(session->requests.empty()) << "switches never talk to the host";
}

TEST_F(CoupleCommands, UpdateNowAndUpdateAll) {
  ASSERT_TRUE(Click(IDC_ADD_COUPLE));
  ASSERT_TRUE(Click(IDC_ADD_COUPLE));
  SelectCouple(2);
  ASSERT_TRUE(Click(IDC_UPDATE_IR_NOW));
  CConvolver* second = plugin()->FindCouple(1);
  EXPECT_EQ(int(second->m_updateIRNow), 1);
  EXPECT_EQ(int(second->m_updateDataNow), 0);
  ASSERT_TRUE(Click(IDC_UPDATE_DATA_NOW));
  EXPECT_EQ(int(second->m_updateDataNow), 1);
  EXPECT_EQ(int(plugin()->FindCouple(0)->m_updateIRNow), 0);

  ASSERT_TRUE(Click(IDC_UPDATE_ALL));
  // The second couple had both flags from the clicks above; the first and third prove that the
  // button reaches every couple.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(int(plugin()->FindCouple(i)->m_updateIRNow), 1) << i;
    EXPECT_EQ(int(plugin()->FindCouple(i)->m_updateDataNow), 1) << i;
  }
}

TEST_F(CoupleCommands, MuteIsEffectWideAndEndedByAddOrRemove) {
  ASSERT_TRUE(Click(IDC_MUTE));
  EXPECT_EQ(int32_t(plugin()->m_muteState), 4);
  ASSERT_TRUE(Click(IDC_ADD_COUPLE));
  EXPECT_EQ(int32_t(plugin()->m_muteState), 0);
  EXPECT_TRUE(Checked(IDC_MUTE)) << "the box stays as it was";
  // The box was still checked, so this click clears it and the state stays 0; the next click
  // checks it and gives 4. The state follows the box rather than flipping at each click.
  ASSERT_TRUE(Click(IDC_MUTE));
  EXPECT_EQ(int32_t(plugin()->m_muteState), 0);
  ASSERT_TRUE(Click(IDC_MUTE));
  EXPECT_EQ(int32_t(plugin()->m_muteState), 4);
  ASSERT_TRUE(Click(IDC_REMOVE_COUPLE));
  EXPECT_EQ(int32_t(plugin()->m_muteState), 0);
}

TEST_F(CoupleCommands, HandlersOnASelectionThatNamesNoCoupleDoNothing) {
  // Set directly, since a number typed in the window would be cut to the last couple.
  plugin()->m_selectedCouple = 7;
  ASSERT_TRUE(Click(IDC_UPDATE_IR_NOW));
  ASSERT_TRUE(Click(IDC_MUTE_COUPLE));
  dialog().OnDataSourceCommit();
  CConvolver* only = plugin()->FindCouple(0);
  EXPECT_EQ(int(only->m_updateIRNow), 0);
  EXPECT_EQ(int(only->m_mute), 0);
  EXPECT_EQ(int32_t(only->m_dataSourcePin), 1);
}

TEST_F(CoupleCommands, DomainCommandsSetEveryCouple) {
  ASSERT_TRUE(Click(IDC_ADD_COUPLE));
  // Checking 0 and then 1 proves that both commands write, whichever value the couples began with.
  dialog().OnFrequency();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(int(plugin()->FindCouple(i)->m_timeDomain), 0);
  dialog().OnTime();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(int(plugin()->FindCouple(i)->m_timeDomain), 1);
}

}  // namespace
