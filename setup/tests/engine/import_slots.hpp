// This program's import table: every call of an imported system function
// goes through its slot, so a test can stand in front of one for a while.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string_view>

namespace import_test {

// The slot of the function this program imports by `name`, else null.
inline ULONG_PTR* import_slot(std::string_view name) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       dll->Name != 0; ++dll) {
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* named =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::string_view(reinterpret_cast<const char*>(named->Name)) == name)
        return reinterpret_cast<ULONG_PTR*>(&slots->u1.Function);
    }
  }
  return nullptr;
}

// While it lives, the calls of the imported function `name` go to
// `replacement`; system() is the function they went to before.
template <class Function>
class replaced_import {
public:
  replaced_import(std::string_view name, Function* replacement) : slot_(import_slot(name)) {
    EXPECT_NE(slot_, nullptr) << name;
    if (!slot_) return;
    system_ = reinterpret_cast<Function*>(*slot_);
    put(reinterpret_cast<ULONG_PTR>(replacement));
  }
  ~replaced_import() {
    if (slot_) put(reinterpret_cast<ULONG_PTR>(system_));
  }
  replaced_import(const replaced_import&) = delete;
  replaced_import& operator=(const replaced_import&) = delete;

  Function* system() const { return system_; }

private:
  void put(ULONG_PTR function) {
    DWORD protection = 0;
    ASSERT_TRUE(VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection));
    *slot_ = function;
    VirtualProtect(slot_, sizeof *slot_, protection, &protection);
  }

  ULONG_PTR* slot_ = nullptr;
  Function* system_ = nullptr;
};

}  // namespace import_test
