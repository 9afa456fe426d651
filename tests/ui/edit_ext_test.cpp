// The numeric field: commit rules, parsing, clamping, formats, the wheel and SetMaximum.
#include <cfloat>
#include <string>

#include "tests/ui/edit_field_fixture.h"

namespace {

using user_actions::MoveFocusAway;
using user_actions::PressEnter;
using user_actions::TurnWheel;
using user_actions::TypeText;

// Checks how the numeric field turns text into a bounded number, writes it back and announces it
// with a posted commit. Three tables hold the cases for Enter and focus loss, for the wheel and
// for SetMaximum; each parameterised test takes a row by index, sets the field up, triggers it
// once and compares the text and the commits. Reading Commits() also uses them up, so a later
// Never() speaks only of what came after the last reading. The single tests cover what fits no
// table.
struct CommitCase {
  const char* name;
  uint8_t allowDecimals;
  // A pair of -DBL_MAX and DBL_MAX leaves the field in effect unbounded.
  double minimum, maximum;
  const char* lastText;  // set with SetValueText before the user types
  const char* typed;
  const char* shown;     // the field's text afterwards
  bool posted;
};

// With decimals allowed, the places shown are the characters typed after the point: "2.5e1" has
// three, giving 25.000, and "-3.5x" has two, giving -3.50. Text that is no number counts as 0 and
// is then bounded, so "abc" within 1 to 3 gives 1. With the bounds crossed at 5 and 3, a typed 4
// is first cut to 3 and then raised to 5.
const CommitCase kCommitCases[] = {
    {"unchanged text", 1, -DBL_MAX, DBL_MAX, "1", "1", "1", false},
    {"same value, other text", 1, -DBL_MAX, DBL_MAX, "1", "01", "1", true},
    {"places kept", 1, -DBL_MAX, DBL_MAX, "", "2.50", "2.50", true},
    {"exponent counts as places", 1, -DBL_MAX, DBL_MAX, "", "2.5e1", "25.000", true},
    {"integer stays integer", 1, -DBL_MAX, DBL_MAX, "", "7", "7", true},
    {"decimals off", 0, -DBL_MAX, DBL_MAX, "", "2.75", "3", true},
    {"not a number takes the lower bound", 0, 1, 3, "", "abc", "1", true},
    {"above the upper bound", 0, 1, 3, "", "9", "3", true},
    {"below the lower bound", 0, 0, 5, "", "-5", "0", true},
    {"upper bound applied first", 0, 5, 3, "", "4", "5", true},
    {"hexadecimal is not read", 0, -DBL_MAX, DBL_MAX, "", "0x10", "0", true},
    {"inf is not a number", 0, -DBL_MAX, DBL_MAX, "", "inf", "0", true},
    {"overflow clamps", 0, 0, 10, "", "1e999", "10", true},
    {"leading blanks and sign", 1, -DBL_MAX, DBL_MAX, "", "  -3.5x", "-3.50", true},
};

// Each row gets a new fixture, but the two passes inside one test share its field.
class CommitTable : public EditFieldFixture, public ::testing::WithParamInterface<int> {};

TEST_P(CommitTable, EnterAndFocusLossCommitTheSameWay) {
  const CommitCase& c = kCommitCases[GetParam()];
  for (bool byEnter : {true, false}) {
    SCOPED_TRACE(std::string(c.name) + (byEnter ? " (Enter)" : " (focus away)"));
    // Resets the last text for the second pass. Otherwise the "7" taken by Enter would make the
    // "7" typed for the focus pass count as unchanged, and nothing would be posted.
    field.SetValueText(c.lastText);
    field.SetAllowDecimals(c.allowDecimals);
    field.SetMinimum(c.minimum);
    // SetMaximum posts when it lowers the shown value, but no row's last text lies above its
    // maximum, so the check below still expects nothing.
    field.SetMaximum(c.maximum);
    EXPECT_EQ(Commits(), Never()) << "SetValueText posts nothing";

    ASSERT_TRUE(TypeText(field.m_hWnd, c.typed));
    EXPECT_EQ(Commits(), Never()) << "typing alone commits nothing";
    if (byEnter)
      ASSERT_TRUE(PressEnter(field.m_hWnd));
    else
      ASSERT_TRUE(MoveFocusAway(field.m_hWnd));
    EXPECT_EQ(Text(), c.shown);
    EXPECT_EQ(Commits(), c.posted ? Once(kFieldId) : Never());
    EXPECT_STREQ(field.m_lastText, c.shown);

    // What was taken is now the last text: a second Enter takes nothing.
    ASSERT_TRUE(PressEnter(field.m_hWnd));
    EXPECT_EQ(Commits(), Never());
    EXPECT_EQ(Text(), c.shown) << "no carriage return reaches the text";
  }
}

// The end of Range is exclusive, so the indexes run from 0 to the last row and follow the table
// when rows are added.
INSTANTIATE_TEST_SUITE_P(Cases, CommitTable,
                         ::testing::Range(0, static_cast<int>(std::size(kCommitCases))));

TEST_F(EditFieldFixture, UnchangedFieldLosingFocusPostsNothing) {
  field.SetValueText("42");
  ASSERT_TRUE(TypeText(field.m_hWnd, "42"));
  ASSERT_TRUE(MoveFocusAway(field.m_hWnd));
  EXPECT_EQ(Commits(), Never());
  EXPECT_EQ(Text(), "42");
}

TEST_F(EditFieldFixture, WrittenBackTextIsBoundedToItsCapacity) {
  // 1e300 with 2041 characters after the point asks for 301 + 1 + 2041 characters.
  const std::string typed = "1e300." + std::string(2041, '0');
  ASSERT_EQ(typed.size(), 2047u);
  ASSERT_TRUE(TypeText(field.m_hWnd, typed.c_str()));
  ASSERT_EQ(Text(), typed);
  ASSERT_TRUE(PressEnter(field.m_hWnd));
  const std::string shown = Text();
  ASSERT_EQ(shown.size(), 2047u);
  EXPECT_EQ(shown[0], '1');
  // 1e300 has 301 digits before the point, which puts the point at index 301. Of the 2041 places
  // asked for, 2047 - 302 = 1745 fit.
  EXPECT_EQ(shown.find('.'), 301u);
  // Only the places are compared with zero: the double nearest 1e300 is not an exact power of ten,
  // so the digits before the point need not be zeros.
  EXPECT_EQ(shown.find_first_not_of('0', 302), std::string::npos);
  EXPECT_EQ(std::string(field.m_lastText), shown);
  EXPECT_EQ(Commits(), Once(kFieldId));
}

struct WheelCase {
  const char* name;
  uint8_t allowDecimals;
  uint8_t wheelEnabled;
  double minimum, maximum;
  const char* text;
  // 120 is one notch and a positive value turns up, so -240 is two notches down.
  int delta;
  const char* shown;
  bool posted;
};

// From "1.5" the last place gives a step of 0.1; from "1000.00" it would give 0.01, but the
// relative step of 12 is larger and is taken. A turn below a notch, or one at the upper bound,
// leaves the text alone and still posts; only a disabled wheel posts nothing.
const WheelCase kWheelCases[] = {
    {"one notch up", 0, 1, -DBL_MAX, DBL_MAX, "5", 120, "6", true},
    {"two notches down", 0, 1, -DBL_MAX, DBL_MAX, "5", -240, "3", true},
    {"below a notch", 0, 1, -DBL_MAX, DBL_MAX, "5", 60, "5", true},
    {"decimal: one unit of the last place", 1, 1, -DBL_MAX, DBL_MAX, "1.5", 120, "1.6", true},
    {"decimal: relative step wins", 1, 1, -DBL_MAX, DBL_MAX, "1000.00", 120, "1012.00", true},
    {"decimals off steps integers", 0, 1, -DBL_MAX, DBL_MAX, "1.25", 120, "2", true},
    {"at the upper bound", 0, 1, 1, 3, "3", 120, "3", true},
    {"empty field into the bounds", 0, 1, 1, 3, "", 120, "1", true},
    {"wheel off", 0, 0, -DBL_MAX, DBL_MAX, "5", 120, "5", false},
};

class WheelTable : public EditFieldFixture, public ::testing::WithParamInterface<int> {};

TEST_P(WheelTable, StepsAndAnnounces) {
  const WheelCase& c = kWheelCases[GetParam()];
  SCOPED_TRACE(c.name);
  field.SetAllowDecimals(c.allowDecimals);
  field.EnableWheel(c.wheelEnabled);
  field.SetMinimum(c.minimum);
  field.SetMaximum(c.maximum);
  // Comes after the bounds, so SetMaximum cannot lower the row's text and post a commit of its own
  // before the wheel turns.
  field.SetValueText(c.text);
  ASSERT_TRUE(TurnWheel(field.m_hWnd, c.delta));
  EXPECT_EQ(Text(), c.shown);
  EXPECT_EQ(Commits(), c.posted ? Once(kFieldId) : Never());
}

INSTANTIATE_TEST_SUITE_P(Cases, WheelTable,
                         ::testing::Range(0, static_cast<int>(std::size(kWheelCases))));

TEST_F(EditFieldFixture, WheelTakesTheTypedTextAsItsStart) {
  ASSERT_TRUE(TypeText(field.m_hWnd, "41"));
  // The typed 41 has not been committed, yet the step starts from it, and a single commit covers
  // both.
  ASSERT_TRUE(TurnWheel(field.m_hWnd, 120));
  EXPECT_EQ(Text(), "42");
  EXPECT_EQ(Commits(), Once(kFieldId));
  ASSERT_TRUE(PressEnter(field.m_hWnd));
  EXPECT_EQ(Commits(), Never()) << "the wheel's text is the last text";
}

struct MaximumCase {
  const char* name;
  uint8_t allowDecimals;
  const char* text;
  double maximum;
  const char* shown;
  bool posted;
};

// Only the integral part is compared with the new maximum: 3.5 counts as 3 and stays under a
// maximum of 3, while 5 is lowered, to "3" or, with decimals, to "3.000000". "abc" counts as 0,
// which is above -1.
const MaximumCase kMaximumCases[] = {
    {"lowers an integer", 0, "5", 3, "3", true},
    {"lowers with six places", 1, "5", 3, "3.000000", true},
    {"integral part only", 0, "2.9", 3, "2.9", false},
    {"integral part at the bound", 1, "3.5", 3, "3.5", false},
    {"equal stays", 0, "3", 3, "3", false},
    {"raising changes nothing", 0, "2", 9, "2", false},
    {"text that is not a number counts as 0", 0, "abc", -1, "-1", true},
};

class MaximumTable : public EditFieldFixture, public ::testing::WithParamInterface<int> {};

TEST_P(MaximumTable, OnlyEverLowersTheShownValue) {
  const MaximumCase& c = kMaximumCases[GetParam()];
  SCOPED_TRACE(c.name);
  field.SetAllowDecimals(c.allowDecimals);
  field.SetValueText(c.text);
  // Called last because it is the trigger here; it must find the row's text already in place.
  field.SetMaximum(c.maximum);
  EXPECT_EQ(Text(), c.shown);
  EXPECT_EQ(Commits(), c.posted ? Once(kFieldId) : Never());
  EXPECT_STREQ(field.m_lastText, c.shown);
  // The shown text is also the last text, so Enter takes nothing, and even the 3.5 above its
  // maximum stays.
  ASSERT_TRUE(PressEnter(field.m_hWnd));
  EXPECT_EQ(Commits(), Never());
}

INSTANTIATE_TEST_SUITE_P(Cases, MaximumTable,
                         ::testing::Range(0, static_cast<int>(std::size(kMaximumCases))));

TEST_F(EditFieldFixture, MaximumBelowMinimumShowsTheMinimumAtTheNextCommit) {
  field.SetAllowDecimals(0);
  field.SetMinimum(2);
  field.SetValueText("0");
  // 0 is not above 1, so nothing is lowered, and the minimum of 2 does not touch the shown text by
  // itself.
  field.SetMaximum(1);
  EXPECT_EQ(Text(), "0");
  EXPECT_EQ(Commits(), Never());
  // 7 is cut to the maximum, 1, and then raised to the minimum, 2.
  ASSERT_TRUE(TypeText(field.m_hWnd, "7"));
  ASSERT_TRUE(PressEnter(field.m_hWnd));
  EXPECT_EQ(Text(), "2");
  EXPECT_EQ(Commits(), Once(kFieldId));
}

TEST_F(EditFieldFixture, OwnWindowIsLimitedAttachedOneIsNot) {
  EXPECT_EQ(field.GetLimitText(), 2048u);
  // A control that already exists never shows its WM_CREATE to the field.
  CEditExt attached;
  // The other field lets go of its window first, so that the new object can take it over.
  HWND window = other.UnsubclassWindow();
  ASSERT_TRUE(attached.SubclassWindow(window));
  EXPECT_GT(attached.GetLimitText(), 2048u);
  ASSERT_TRUE(TypeText(window, "12"));
  ASSERT_TRUE(PressEnter(window));
  // The commit carries the id of the window that was taken over.
  EXPECT_EQ(Commits(), Once(kOtherId));
}

TEST_F(EditFieldFixture, RunTimeClassName) {
  EXPECT_STREQ(field.GetRuntimeClass()->m_lpszClassName, "CEditExt");
  // IsKindOf also accepts base classes, so a CEditExt passes as a CEdit.
  EXPECT_TRUE(field.IsKindOf(RUNTIME_CLASS(CEdit)));
}

}  // namespace
