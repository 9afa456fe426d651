/*
 * Remembers the application object constructed last and runs its InitInstance on request; a failed
 * start can be retried, a successful one is not repeated.
 */
#include "framework/app.h"

namespace {
CWinApp* g_app = nullptr;
bool g_started = false;
}  // namespace

IMPLEMENT_DYNAMIC(CWinApp, CObject)

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName) { g_app = this; }

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

int CWinApp::InitInstance() { return 1; }

bool AfxStartModule() {
  if (g_started || g_app == nullptr) return g_started;
  g_started = g_app->InitInstance() != 0;
  return g_started;
}
