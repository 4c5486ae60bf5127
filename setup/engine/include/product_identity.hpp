// Identity of the product this setup program installs.
#pragma once

#include <cstdint>
#include <string>

namespace setup_product {

inline constexpr std::uint32_t code = 775;  // family 3, major version 7
inline constexpr const wchar_t* name = L"Orvanta";
inline constexpr const wchar_t* version_text = L"7.12b";
// 7.12.2.1 as (MS << 32) | LS: decides the install state against an installed copy.
inline constexpr std::uint64_t version = 0x0007000C00020001ull;
inline constexpr const wchar_t* version_string = L"7.12.2.1";

}  // namespace setup_product

// "Orvanta" (short form) or "Orvanta 7.12b".
std::wstring GetProductName(bool shortForm);

// Path of the installed product's program, read once per process from the
// maker's registry key; empty when there is none.
std::wstring GetInstalledProgramPath();
