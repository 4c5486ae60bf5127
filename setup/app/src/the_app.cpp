// The setup program's one application object, preceded by the processor
// check so that nothing of the program runs on a processor it cannot use.
#include "install_app.hpp"

const wchar_t* IncompatibleProcessorText() {
  return L"This Version is not compatible with your Configuration.\n\n"
         L"Cette version n'est pas compatible avec votre configuration.\n\n"
         L"Diese Version ist nicht mit Ihrer Konfiguration kompatibel.";
}

void RequireProcessorFeatures(bool hasSse2) {
  if (hasSse2) return;
  MessageBoxW(nullptr, IncompatibleProcessorText(), nullptr, MB_ICONERROR);
  ExitProcess(1);
}

void CheckProcessorFeatures() {
  RequireProcessorFeatures(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE));
}

namespace {

struct ProcessorCheck {
  ProcessorCheck() { CheckProcessorFeatures(); }
};

// Ahead of every other object of the program, the application's included.
__attribute__((init_priority(101))) const ProcessorCheck processorCheck;

}  // namespace

CInstallApp theApp;
