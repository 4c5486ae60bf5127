// The product's names and where the maker's registry key says it is installed.
#include "product_identity.hpp"

#include <mv/registry.hpp>

#include <exception>

std::wstring GetProductName(bool shortForm) {
  std::wstring result = setup_product::name;
  if (!shortForm) {
    result += L' ';
    result += setup_product::version_text;
  }
  return result;
}

std::wstring GetInstalledProgramPath() {
  static const std::wstring path = [] {
    try {
      return mv::product_install_path(setup_product::code);
    } catch (const std::exception&) {
      return std::wstring();
    }
  }();
  return path;
}
