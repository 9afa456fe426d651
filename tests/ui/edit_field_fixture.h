// A numeric field on a bare parent window that records the field's posted commits.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/user_actions.h"
#include "framework/win_defs.h"
#include "ui/edit_ext.h"

// Records each commit before handing the message on to CWnd, which therefore still sees every
// message.
class RecordingParent : public CWnd {
 public:
  std::vector<int> commits;  // wParam of every WM_EDITEXT_COMMIT received

 protected:
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == WM_EDITEXT_COMMIT) {
      // A non-zero lParam fails the test without stopping it, so the commit is still recorded.
      EXPECT_EQ(lParam, 0);
      commits.push_back(static_cast<int>(wParam));
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

class EditFieldFixture : public ::testing::Test {
 protected:
  static constexpr int kFieldId = 6011;
  static constexpr int kOtherId = 6012;

  void SetUp() override {
    ASSERT_TRUE(parent.CreateEx(0, "Static", "", WS_POPUP, 0, 0, 300, 200,
                                nullptr, 0));
    ASSERT_TRUE(field.Create(WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 10, 10, 200,
                             24, &parent, kFieldId));
    ASSERT_TRUE(other.Create(WS_VISIBLE | WS_BORDER | WS_TABSTOP, 10, 50, 200, 24, &parent,
                             kOtherId));
    // Whatever creation posted has to be delivered before the list is cleared, or it would turn up
    // in a test's first Commits().
    user_actions::PumpMessages();
    parent.commits.clear();
  }

  // What the parent has received since the last call.
  std::vector<int> Commits() {
    // Commits are posted, so they reach the parent only once messages are pumped.
    user_actions::PumpMessages();
    std::vector<int> received;
    // The swap leaves the parent's list empty, so the next call returns only newer commits.
    received.swap(parent.commits);
    return received;
  }
  std::string Text() { return user_actions::Text(field.m_hWnd); }

  // Declared first and so destroyed last, after both child window objects.
  RecordingParent parent;
  CEditExt field;
  CEdit other;
};

inline std::vector<int> Once(int id) { return {id}; }
inline std::vector<int> Never() { return {}; }
