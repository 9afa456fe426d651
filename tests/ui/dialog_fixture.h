// An effect created by the reference host, its settings window (left hidden: the user
// actions work on hidden windows, and showing one costs seconds under wine), and small
// readers of what the window shows.
#pragma once
#include <string>

#include "framework/user_actions.h"
#include "framework/win_defs.h"
#include "tests/support/effect_fixture.h"
#include "ui/prop_dialog.h"

class DialogFixture : public EffectFixture {
 protected:
  void SetUp() override {
    EffectFixture::SetUp();
    ASSERT_NE(plugin(), nullptr);
    window = static_cast<HWND>(plugin()->GetWindowHandle());
    ASSERT_NE(window, nullptr);
    visibleWhenCreated = user_actions::IsVisible(window);
    Pump();
    session->ClearRecording();
  }

  PropDialog& dialog() { return plugin()->m_dialog; }
  HWND Item(int id) { return user_actions::Control(window, id); }
  std::string Text(int id) { return user_actions::Text(Item(id)); }
  bool Checked(int id) { return user_actions::IsChecked(Item(id)); }
  bool Enabled(int id) { return user_actions::IsEnabled(Item(id)); }
  void Pump() { user_actions::PumpMessages(); }

  bool Click(int id) { return user_actions::Click(Item(id)); }
  // Types into a field and presses Enter, then lets the posted commit arrive.
  void Enter(int id, const char* text) {
    ASSERT_TRUE(user_actions::TypeText(Item(id), text));
    ASSERT_TRUE(user_actions::PressEnter(Item(id)));
    Pump();
  }
  void SelectCouple(int number) { Enter(IDC_COUPLE, std::to_string(number).c_str()); }

  int32_t Selected() { return plugin()->m_selectedCouple; }

  HWND window = nullptr;
  bool visibleWhenCreated = true;
};
