// A program that reports what mv::version_info makes of its own version block
// (or of a file's), one line of UTF-8 per command. The market-name rules are
// decided once per process, so each case of the tests runs one of these.
//
//   product=<code>   sets mv::current_product_code (decimal or 0x hex)
//   language=<n>     mv::set_ui_language(n)
//   file=<path>      later commands read that file's block; "own" goes back
//   market | display | version | keys | value:<Name>
#include "mv/language.hpp"
#include "mv/product.hpp"
#include "mv/version_info.hpp"

#include <boost/locale/encoding_utf.hpp>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

namespace {
void print(const std::wstring& text) {
  const std::string utf8 = boost::locale::conv::utf_to_utf<char>(text);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  auto info = std::make_unique<mv::version_info>();
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg.rfind(L"product=", 0) == 0)
      mv::current_product_code =
          static_cast<mv::product_code>(std::wcstoul(arg.c_str() + 8, nullptr, 0));
    else if (arg.rfind(L"language=", 0) == 0)
      mv::set_ui_language(std::wcstol(arg.c_str() + 9, nullptr, 10));
    else if (arg == L"own")
      info = std::make_unique<mv::version_info>();
    else if (arg.rfind(L"file=", 0) == 0)
      info = std::make_unique<mv::version_info>(std::filesystem::path(arg.substr(5)));
    else if (arg == L"market")
      print(info->market_product_name());
    else if (arg == L"display")
      print(info->display_name());
    else if (arg == L"version") {
      wchar_t buf[32];
      std::swprintf(buf, 32, L"%016llx", static_cast<unsigned long long>(info->file_version()));
      print(buf);
    } else if (arg == L"keys") {
      std::wstring all;
      for (const std::wstring& k : info->keys()) all += (all.empty() ? L"" : L",") + k;
      print(all);
    } else if (arg.rfind(L"value:", 0) == 0)
      print(info->value(arg.substr(6)));
    else {
      std::fwprintf(stderr, L"unknown command %ls\n", arg.c_str());
      return 2;
    }
  }
  std::fflush(stdout);
  return 0;
}
