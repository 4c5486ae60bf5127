// Conversion between text in a Windows code page and UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <locale>
#include <string>
#include <string_view>

namespace mv {
namespace details {

// A codecvt facet whose conversions are MultiByteToWideChar and
// WideCharToMultiByte on one code page (the calling thread's ANSI code page).
// It can live on the stack (reference count 0, public destructor) or be put
// into a locale, which then owns it.
class w2a_codecvt : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
  w2a_codecvt();
  ~w2a_codecvt() override;

  // The Windows code-page number the facet converts with.
  std::uint32_t code_page() const noexcept { return code_page_; }

protected:
  int do_max_length() const noexcept override;
  int do_encoding() const noexcept override;
  result do_in(state_type& state, const extern_type* from, const extern_type* from_end,
               const extern_type*& from_next, intern_type* to, intern_type* to_end,
               intern_type*& to_next) const override;
  result do_out(state_type& state, const intern_type* from, const intern_type* from_end,
                const intern_type*& from_next, extern_type* to, extern_type* to_end,
                extern_type*& to_next) const override;
  result do_unshift(state_type& state, extern_type* to, extern_type* to_end,
                    extern_type*& to_next) const override;
  int do_length(state_type& state, const extern_type* from, const extern_type* from_end,
                std::size_t max) const override;

private:
  std::uint32_t code_page_;
};

}  // namespace details

// Text in the thread's ANSI code page to UTF-16. Invalid bytes are replaced
// by the system; a conversion that yields nothing gives an empty string.
std::wstring a2w(const char* first, const char* last);
inline std::wstring a2w(std::string_view text) {
  return a2w(text.data(), text.data() + text.size());
}

// UTF-16 to the thread's ANSI code page. Characters the code page cannot show
// become its default character (no best-fit look-alikes).
std::string w2a(const wchar_t* first, const wchar_t* last);
inline std::string w2a(std::wstring_view text) {
  return w2a(text.data(), text.data() + text.size());
}

}  // namespace mv
