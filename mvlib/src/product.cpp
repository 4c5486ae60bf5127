// The maker's product table.
#include "mv/product.hpp"

#include <stdexcept>

namespace mv {

product_code current_product_code = 0;

namespace details {
void throw_logic_error() { throw std::logic_error("logic error"); }
}  // namespace details

std::wstring product_code_name(product_code code) {
  // The first matching row decides; the ranges cross family boundaries on
  // purpose (old codes of the first families were numbered loosely).
  if (code <= 1) details::throw_logic_error();
  if (code <= 257) return L"Fennick";
  if (code == 258) return L"Fennick 2";
  if (code == 259) return L"Fennick 3";
  if (code == 517) return L"Sarlowe 5";
  if (code <= 771) return L"Sarlowe 6";
  if (code <= 773) details::throw_logic_error();
  if (code == 774) return L"Orvanta 6";
  if (code == 775) return L"Orvanta 7";
  if (code == 776) return L"Orvanta 8";
  if (code <= 1029) details::throw_logic_error();
  if (code == 1030) return L"Halvern 6";
  if (code == 1031) return L"Halvern 7";
  if (code <= 1283) details::throw_logic_error();
  if (code == 1284) return L"Dorrance 4";
  if (code == 1285) return L"Dorrance 5";
  return L"Quenby";
}

}  // namespace mv
