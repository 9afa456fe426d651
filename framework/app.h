// The application object a module with windows of its own must hold, exactly one per module.
#pragma once
#include "framework/object.h"

class CWinApp : public CObject {
  DECLARE_DYNAMIC(CWinApp)
 public:
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;

  // Application start-up; the framework calls it once when the module is attached.
  virtual int InitInstance();

  const char* m_pszAppName;
};

// Runs the start-up of the module's application object once. The module calls it from its
// static initialisation, right after the application object is constructed, so that it
// runs when the module is attached to the process.
bool AfxStartModule();
