// The module's application object: the window framework wants one in a module that shows
// windows of its own. It adds nothing to the framework's defaults.
#pragma once
#include "framework/app.h"

class CConvolutionApp : public CWinApp {
 public:
  CConvolutionApp();
  int InitInstance() override;
};
