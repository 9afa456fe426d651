// The window thread works every control of the settings window while a processing thread
// runs blocks, with a host that keeps blocks out of its pin-change brackets the way a
// real host must. Built with the thread sanitizer (native-tsan) any data race between the
// two fails the run; in every build no block may hold a value that is not finite, and the
// effect works normally afterwards.
#include <atomic>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "tests/reliability/block_rig.h"
#include "ui/prop_dialog_template.h"

namespace {

// Turns random window actions on the test's thread while a second thread runs blocks back to back,
// filling the inputs before each block and checking the outputs after it. The threads meet in the
// rig's session and effect; beyond those they share three atomics: a stop flag and the counts of
// blocks and bad values. The session is started and its pins routed before the second thread
// exists, and the results are judged only after it has been joined.
constexpr int32_t kWindowActions = 6000;
// The default case below adds a couple in about one action of six, so without this cap 6000
// actions would pile up couples.
constexpr int32_t kMostCouples = 6;

struct Controls {
  std::vector<int> buttons, fields, combos;
};

Controls TemplateControls() {
  Controls controls;
  const DialogTemplate& dialog = PropDialogTemplate();
  for (int i = 0; i < dialog.itemCount; ++i) {
    const DialogItemTemplate& item = dialog.items[i];
    if (item.id < 0) continue;  // group boxes and labels share the static identifier
    const std::string cls = item.className;
    if (cls == "Button") controls.buttons.push_back(item.id);
    if (cls == "Edit") controls.fields.push_back(item.id);
    if (cls == "ComboBox") controls.combos.push_back(item.id);
  }
  return controls;
}

TEST(WindowAndBlocks, EveryControlWorkedWhileBlocksRun) {
  BlockRig rig(64);
  // Set before the processing thread exists, so that thread cannot see it change.
  rig.session->exclusivePinChanges = true;
  ASSERT_TRUE(rig.Create());
  rig.session->Start();
  rig.RouteOwnPins();
  const Controls controls = TemplateControls();
  // Both lists are drawn from with `% size()`, which would divide by zero on an empty one; the
  // combo list is tested at its use instead.
  ASSERT_FALSE(controls.buttons.empty());
  ASSERT_FALSE(controls.fields.empty());

  std::atomic<bool> stop{false};
  std::atomic<int64_t> blocks{0}, badValues{0};
  // No ASSERT may stand between here and the join: it would return from the test, and destroying a
  // joinable std::thread ends the program.
  std::thread processing([&] {
    std::mt19937 noise(7);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    const auto fill = [&](HostSession& host) {
      for (int32_t pin = 0; pin < host.BlockInputCount(); ++pin) {
        PinBuffer& in = host.InputBuffer(pin);
        auto* samples = static_cast<double*>(in.data);
        // A pin without data is skipped. Even pins get four samples of 0.5 and then silence, odd
        // pins get noise.
        for (int32_t i = 0; samples != nullptr && i < in.length; ++i)
          samples[i] = pin % 2 == 0 ? (i < 4 ? 0.5 : 0.0) : sample(noise);
      }
    };
    const auto check = [&](HostSession& host) {
      for (int32_t pin = 0; pin < host.BlockOutputCount(); ++pin) {
        const PinBuffer& out = host.OutputBuffer(pin);
        const auto* samples = static_cast<const double*>(out.data);
        // NaN > 64.0 is false, so the size test alone would let NaN through.
        for (int32_t i = 0; samples != nullptr && i < out.length; ++i)
          if (!std::isfinite(samples[i]) || std::fabs(samples[i]) > 64.0) ++badValues;
      }
    };
    while (!stop.load()) {
      rig.session->ProcessBlock(nullptr, fill, check);
      ++blocks;
    }
  });

  std::mt19937 random(2024);
  std::set<int> worked;
  auto pick = [&](const std::vector<int>& ids) {
    const int id = ids[random() % ids.size()];
    worked.insert(id);
    return user_actions::Control(rig.window, id);
  };
  for (int32_t action = 0; action < kWindowActions; ++action) {
    switch (random() % 6) {
      case 0:
      case 1: {
        const int id = controls.buttons[random() % controls.buttons.size()];
        // Leaves before the insert, so a skipped "+" does not count as worked; the default case's
        // clicks on "+" are not recorded either.
        if (id == IDC_ADD_COUPLE && rig.plugin()->CountCouples() >= kMostCouples) break;
        worked.insert(id);
        user_actions::Click(user_actions::Control(rig.window, id));
        break;
      }
      case 2: {
        HWND field = pick(controls.fields);
        // Gives -2 to 12. The cast comes first because 0 - 2 would wrap in the generator's
        // unsigned type.
        const std::string text = std::to_string(int(random() % 15) - 2);
        user_actions::TypeText(field, text.c_str());
        if (random() % 2)
          user_actions::PressEnter(field);
        else
          user_actions::MoveFocusAway(field);
        break;
      }
      case 3: {
        const int deltas[] = {120, -120, 240, -360, 60};
        user_actions::TurnWheel(pick(controls.fields), deltas[random() % 5]);
        break;
      }
      case 4:
        if (!controls.combos.empty())
          user_actions::ChooseComboItem(pick(controls.combos), int(random() % 4));
        break;
      default:
        if (rig.plugin()->CountCouples() < kMostCouples)
          user_actions::Click(user_actions::Control(rig.window, IDC_ADD_COUPLE));
        break;
    }
    // Commits are posted, so their handlers run here.
    user_actions::PumpMessages();
    // Let blocks run between actions, so the two threads keep meeting.
    if (action % 2 == 0) {
      const int64_t seen = blocks.load();
      while (blocks.load() == seen) std::this_thread::yield();
    }
  }
  stop = true;
  processing.join();

  // The set drops repeats, so the sizes agree only if each listed id was drawn and no two controls
  // share one.
  EXPECT_EQ(worked.size(),
            controls.buttons.size() + controls.fields.size() + controls.combos.size())
      << "every control was worked; " << controls.buttons.size() << " buttons, "
      << controls.fields.size() << " fields, " << controls.combos.size() << " combo boxes";
  EXPECT_EQ(badValues.load(), 0);
  // Each even action waited for at least one more block, which makes 3000.
  EXPECT_GE(blocks.load(), kWindowActions / 2);
  EXPECT_EQ(rig.session->processCallsInPinChange, 0);
  std::printf("window actions: %d, blocks run beside them: %lld, couples at the end: %d\n",
              kWindowActions, static_cast<long long>(blocks.load()), rig.plugin()->CountCouples());
  rig.Behave();
}

}  // namespace
