// Loads by name a DLL that lies beside the program (mv_planted_probe.dll),
// once from a static object as early as the library's start-up objects and
// once from main, and a system DLL; reports whether each load succeeded.
// Built with and without the DLL search restriction.
#include "probe_report.hpp"

namespace {

std::string load(const wchar_t* name) {
  const HMODULE module = LoadLibraryW(name);
  if (!module) return "refused";
  FreeLibrary(module);
  return "loaded";
}

struct early_load {
  std::string result = load(L"mv_planted_probe.dll");
};

__attribute__((init_priority(101))) early_load early;

}  // namespace

int main() {
  probe::put("static", early.result);
  probe::put("main", load(L"mv_planted_probe.dll"));
  probe::put("system", load(L"version.dll"));
  return 0;
}
