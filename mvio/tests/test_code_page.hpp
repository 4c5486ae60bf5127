// A code page with a known table for the text-file tests.
#pragma once

#include <cwchar>
#include <locale>

namespace mv_test {

// A small double-byte code page with a known table: ASCII as itself, 0x80 the
// euro sign, A0..FE as Latin-1, 0x81 a lead byte (81 xx is U+4Exx); every
// other byte is invalid.
class test_code_page : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
  // `encoding` is what the facet reports as its encoding(), so that a value
  // passed on can be told from one made up.
  explicit test_code_page(int encoding = 0) : encoding_(encoding) {}

protected:
  result do_in(state_type&, const char* from, const char* from_end, const char*& from_next,
               wchar_t* to, wchar_t* to_end, wchar_t*& to_next) const override {
    while (from < from_end && to < to_end) {
      const auto b = static_cast<unsigned char>(*from);
      if (b < 0x80 || (b >= 0xA0 && b <= 0xFE)) {
        *to++ = b;
        ++from;
      } else if (b == 0x80) {
        *to++ = 0x20AC;
        ++from;
      } else if (b == 0x81) {
        if (from_end - from < 2) break;
        *to++ = static_cast<wchar_t>(0x4E00 | static_cast<unsigned char>(from[1]));
        from += 2;
      } else {
        from_next = from;
        to_next = to;
        return error;
      }
    }
    from_next = from;
    to_next = to;
    return from == from_end ? ok : partial;
  }
  result do_out(state_type&, const wchar_t* from, const wchar_t* from_end,
                const wchar_t*& from_next, char* to, char* to_end, char*& to_next) const override {
    result r = ok;
    while (from < from_end) {
      const wchar_t c = *from;
      const int need = (c >= 0x4E00 && c <= 0x4EFF) ? 2 : 1;
      if (to_end - to < need) {
        r = partial;
        break;
      }
      if (c < 0x80 || (c >= 0xA0 && c <= 0xFE)) {
        *to++ = static_cast<char>(c);
      } else if (c == 0x20AC) {
        *to++ = '\x80';
      } else if (need == 2) {
        *to++ = '\x81';
        *to++ = static_cast<char>(c & 0xFF);
      } else {
        r = error;
        break;
      }
      ++from;
    }
    from_next = from;
    to_next = to;
    return r;
  }
  int do_max_length() const noexcept override { return 2; }
  int do_encoding() const noexcept override { return encoding_; }
  bool do_always_noconv() const noexcept override { return false; }

private:
  int encoding_;
};

inline std::locale test_locale(int encoding = 0) {
  return std::locale(std::locale::classic(), new test_code_page(encoding));
}

}  // namespace mv_test
