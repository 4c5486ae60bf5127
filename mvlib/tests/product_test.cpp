// The product table, row by row at every boundary.
#include "mv/product.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(ProductTable, Names) {
  struct row {
    mv::product_code code;
    const wchar_t* name;
  };
  // The rows sit on both sides of each range edge. Codes from 2 to 257 share one name, 258 and 259
  // each have their own, and every code from 1286 up, 0xFFFFFFFF included, gives the last name.
  const row rows[] = {
      {2, L"Fennick"},      {0xFF, L"Fennick"},    {0x100, L"Fennick"},     {257, L"Fennick"},
      {258, L"Fennick 2"},  {259, L"Fennick 3"},   {260, L"Sarlowe 6"},     {516, L"Sarlowe 6"},
      {517, L"Sarlowe 5"},  {518, L"Sarlowe 6"},   {0x300, L"Sarlowe 6"},   {771, L"Sarlowe 6"},
      {774, L"Orvanta 6"},  {775, L"Orvanta 7"},   {776, L"Orvanta 8"},     {1030, L"Halvern 6"},
      {1031, L"Halvern 7"}, {1284, L"Dorrance 4"}, {1285, L"Dorrance 5"},   {1286, L"Quenby"},
      {0xFFFF, L"Quenby"},  {0x10000, L"Quenby"},  {0xFFFFFFFF, L"Quenby"},
  };
  for (const row& r : rows) EXPECT_EQ(mv::product_code_name(r.code), r.name) << r.code;
}

TEST(ProductTable, CodesThatNameNoProduct) {
  // These codes fall between the ranges, or are 0 and 1. Each one throws std::logic_error whose
  // text is just logic error.
  for (mv::product_code code : {0u, 1u, 772u, 773u, 777u, 1029u, 1032u, 1283u}) {
    try {
      (void)mv::product_code_name(code);
      ADD_FAILURE() << code << " did not throw";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "logic error") << code;
    }
  }
}

TEST(ProductTable, CurrentProductStartsUnset) {
  // Nothing in the library test program declares a product.
  EXPECT_EQ(mv::current_product_code, 0u);
  EXPECT_THROW((void)mv::product_code_name(mv::current_product_code), std::logic_error);
}

}  // namespace
