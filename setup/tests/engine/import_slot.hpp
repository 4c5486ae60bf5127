// A function that this program imports, replaced in its import table while
// the object lives: every call of the program's (and of the libraries linked
// into it) goes through that one slot.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string_view>

namespace import_test {

class replaced_import {
public:
  // Replaces the function `name` of the import table by `replacement`.
  replaced_import(std::string_view name, const void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* dll =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         dll->Name != 0 && !m_slot; ++dll) {
      const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* named =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::string_view(reinterpret_cast<const char*>(named->Name)) == name) {
          m_slot = reinterpret_cast<ULONG_PTR*>(&slots->u1.Function);
          break;
        }
      }
    }
    EXPECT_NE(m_slot, nullptr) << "the program does not import " << name;
    if (!m_slot) return;
    m_original = *m_slot;
    write(reinterpret_cast<ULONG_PTR>(replacement));
  }
  ~replaced_import() {
    if (m_slot) write(m_original);
  }
  replaced_import(const replaced_import&) = delete;
  replaced_import& operator=(const replaced_import&) = delete;

  // The function the slot held before.
  template <typename Function>
  Function original() const {
    return reinterpret_cast<Function>(m_original);
  }

private:
  void write(ULONG_PTR function) {
    DWORD protection = 0;
    VirtualProtect(m_slot, sizeof *m_slot, PAGE_READWRITE, &protection);
    *m_slot = function;
    VirtualProtect(m_slot, sizeof *m_slot, protection, &protection);
  }

  ULONG_PTR* m_slot = nullptr;
  ULONG_PTR m_original = 0;
};

}  // namespace import_test
