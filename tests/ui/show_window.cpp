// Shows the settings window of the module built beside this program the way a host shows
// it, so that a picture of it can be taken (tools/screenshot.sh). Prints the window's place
// on the screen as "window X Y WIDTH HEIGHT", then keeps it painted until the stop file
// exists or a minute has passed.
//
// Usage: ui_show_window.exe [--stop FILE] [--couples N]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/user_actions.h"
#include "host/host_session.h"
#include "host/module_loader.h"
#include "ui/resource.h"

namespace {

void PumpFor(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  do {
    user_actions::PumpMessages();
    Sleep(20);
  } while (GetTickCount() - start < milliseconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::string stopFile;
  int couples = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--stop") == 0) stopFile = argv[i + 1];
    if (std::strcmp(argv[i], "--couples") == 0) couples = std::atoi(argv[i + 1]);
  }

  LoadedModule module;
  std::string error;
  if (!module.Open(DefaultModulePath(), &error)) {
    std::fprintf(stderr, "ui_show_window: %s\n", error.c_str());
    return 1;
  }
  HostSession session(512);
  if (!session.Create(module.loadEffect)) {
    std::fprintf(stderr, "ui_show_window: LoadEffect returned null\n");
    return 1;
  }
  HWND window = static_cast<HWND>(session.effect()->GetWindowHandle());
  if (window == nullptr) {
    std::fprintf(stderr, "ui_show_window: the effect has no window\n");
    return 1;
  }
  for (int i = 1; i < couples; ++i)
    user_actions::Click(user_actions::Control(window, IDC_ADD_COUPLE));
  user_actions::Show(window, true);
  SetForegroundWindow(window);
  PumpFor(1000);

  RECT place;
  GetWindowRect(window, &place);
  std::printf("window %ld %ld %ld %ld\n", place.left, place.top, place.right - place.left,
              place.bottom - place.top);
  std::fflush(stdout);

  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 60000) {
    if (!stopFile.empty() && GetFileAttributesA(stopFile.c_str()) != INVALID_FILE_ATTRIBUTES)
      break;
    PumpFor(50);
  }
  session.Destroy();
  return 0;
}
