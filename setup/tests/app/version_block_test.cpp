// The version block of the setup program as shipped, read from Setup.exe.
#include <gtest/gtest.h>

#include <mv/version_info.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "app_standins.hpp"

TEST(SetupVersionBlock, ShippedBlockIsNeutralUnicodeInstall204a) {
  const std::filesystem::path program = app_test::TestProgramFolder() / L"Setup.exe";
  ASSERT_TRUE(std::filesystem::exists(program));
  const mv::version_info own(program);
  ASSERT_NE(own.fixed(), nullptr);
  EXPECT_EQ(own.keys(), std::vector<std::wstring>{L"040004b0"});
  EXPECT_EQ(own.product_name(), L"Install");
  EXPECT_EQ(own.product_version(), L"2.04a");
  EXPECT_EQ(own.value(L"ApplicationId"), L"Orvanta7");
  EXPECT_EQ(own.file_version(), 0x0002000400010001ull);
  // Product code 775 is in neither market family: no name is replaced.
  EXPECT_EQ(own.display_name(), L"Install 2.04a");
}
