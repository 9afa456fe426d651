#include "effect/convolution_app.h"

CConvolutionApp::CConvolutionApp() : CWinApp(nullptr) {}

int CConvolutionApp::InitInstance() {
  CWinApp::InitInstance();
  return 1;
}

namespace {
CConvolutionApp theApp;
// Same translation unit, so it runs right after theApp is constructed: the start-up
// happens when the module is attached.
const bool g_started = AfxStartModule();
}  // namespace
