// Short conversions allocate nothing but their result: the conversion buffer
// lives on the stack below 512 bytes. Counted through a replaced operator new,
// so this runs as its own program.
#include "mv/codepage.hpp"
#include "mv/language.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {
std::atomic<int> allocations{0};
}

void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

template <class F>
int count(F&& f) {
  const int before = allocations.load();
  f();
  return allocations.load() - before;
}

TEST(CodePageBuffers, StackBelow512Bytes) {
  mv::get_language_state();
  struct row {
    std::size_t chars;
    int a2w_allocs;  // the result string, plus the heap buffer when it is used
  };
  // a2w: n wide chars of 2 bytes; the stack holds up to 255.
  for (const row r : {row{255, 1}, row{256, 2}}) {
    const std::string in(r.chars, 'a');
    std::wstring out;
    EXPECT_EQ(count([&] { out = mv::a2w(in); }), r.a2w_allocs) << r.chars;
    EXPECT_EQ(out.size(), r.chars);
  }
  // w2a: 5 bytes per wide char; the stack holds up to 511 bytes (102 chars).
  for (const row r : {row{102, 1}, row{103, 2}}) {
    const std::wstring in(r.chars, L'a');
    std::string out;
    EXPECT_EQ(count([&] { out = mv::w2a(in); }), r.a2w_allocs) << r.chars;
    EXPECT_EQ(out.size(), r.chars);
  }
  // An empty range makes nothing at all.
  EXPECT_EQ(count([] { (void)mv::a2w(""); }), 0);
}

}  // namespace
