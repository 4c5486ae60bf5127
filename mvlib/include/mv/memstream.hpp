// Standard streams over memory: a growing read-write buffer, or a read-only
// view of a block that somebody else owns (a resource, a mapped file).
//
// The buffer keeps a high-water mark, the end of what has been written so
// far; reading and seeking are bounded by it, not by the allocation.
#pragma once

#include <cstddef>
#include <ios>
#include <istream>
#include <limits>
#include <memory>
#include <streambuf>
#include <string>
#include <utility>

namespace mv {

template <class Ch, class Tr = std::char_traits<Ch>, class Alloc = std::allocator<Ch>>
class basic_membuf : public std::basic_streambuf<Ch, Tr> {
  using base = std::basic_streambuf<Ch, Tr>;
  using alloc_traits = std::allocator_traits<Alloc>;

public:
  using char_type = Ch;
  using traits_type = Tr;
  using allocator_type = Alloc;
  using int_type = typename Tr::int_type;
  using pos_type = typename Tr::pos_type;
  using off_type = typename Tr::off_type;
  using size_type = typename alloc_traits::size_type;

  // An owned, empty buffer that grows as it is written. Append without
  // output means nothing and is dropped.
  explicit basic_membuf(std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out)
      : mode_((mode & std::ios_base::out) ? mode : (mode & ~std::ios_base::app)) {
    init(nullptr, 0);
  }

  // A read-only view of [block, block + count); no copy is made and the
  // caller keeps the block alive. Output and append are dropped from mode.
  basic_membuf(const Ch* block, size_type count, std::ios_base::openmode mode = std::ios_base::in)
      : mode_(mode & ~(std::ios_base::out | std::ios_base::app)) {
    init(const_cast<Ch*>(block), count);
  }

  basic_membuf(const basic_membuf&) = delete;
  basic_membuf& operator=(const basic_membuf&) = delete;

  basic_membuf& operator=(basic_membuf&& other) {
    if (this != &other) {
      tidy();
      swap(other);
    }
    return *this;
  }

  ~basic_membuf() override { tidy(); }

  // Exchanges every member with another buffer: both areas, the imbued
  // locale, the high-water mark, the mode and the ownership.
  void swap(basic_membuf& other) {
    base::swap(other);
    std::swap(high_water_, other.high_water_);
    std::swap(mode_, other.mode_);
    std::swap(owned_, other.owned_);
  }

  // The contents: (first char, length).
  std::pair<const Ch*, size_type> view() {
    sync_high_water();
    if (this->eback())
      return {this->eback(), static_cast<size_type>(this->egptr() - this->eback())};
    if (this->pbase()) return {this->pbase(), static_cast<size_type>(high_water_ - this->pbase())};
    return {nullptr, 0};
  }

  std::ios_base::openmode mode() const noexcept { return mode_; }

protected:
  int_type overflow(int_type c = Tr::eof()) override {
    if (!(mode_ & std::ios_base::out)) return Tr::eof();
    if ((mode_ & std::ios_base::app) && this->pptr() < high_water_)
      set_put(this->pbase(), high_water_, this->epptr());
    if (Tr::eq_int_type(c, Tr::eof())) return Tr::not_eof(c);
    if (this->pptr() < this->epptr()) {
      *this->pptr() = Tr::to_char_type(c);
      this->pbump(1);
      return c;
    }
    if (!grow()) return Tr::eof();
    *this->pptr() = Tr::to_char_type(c);
    this->pbump(1);
    return c;
  }

  int_type pbackfail(int_type c = Tr::eof()) override {
    if (!this->gptr() || this->gptr() == this->eback()) return Tr::eof();
    const bool is_eof = Tr::eq_int_type(c, Tr::eof());
    if (is_eof || Tr::eq(Tr::to_char_type(c), this->gptr()[-1])) {
      this->gbump(-1);
      return Tr::not_eof(c);
    }
    if (!(mode_ & std::ios_base::out)) return Tr::eof();
    this->gbump(-1);
    *this->gptr() = Tr::to_char_type(c);
    return c;
  }

  int_type underflow() override {
    if (!this->gptr()) return Tr::eof();
    sync_high_water();
    if (this->gptr() < this->egptr()) return Tr::to_int_type(*this->gptr());
    return Tr::eof();
  }

  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which = std::ios_base::in |
                                                   std::ios_base::out) override {
    sync_high_water();
    return seek(off, dir, which);
  }

  pos_type seekpos(pos_type pos, std::ios_base::openmode which = std::ios_base::in |
                                                                 std::ios_base::out) override {
    sync_high_water();
    const off_type off = off_type(pos);
    if (off == off_type(-1)) return pos_type(off_type(-1));
    return seek(off, std::ios_base::beg, which);
  }

private:
  // Places the areas over a block by the bits of the mode.
  void init(Ch* d, size_type n) {
    const auto m = mode_;
    const bool trunc = (m & std::ios_base::trunc) != 0;
    high_water_ = d;
    if (m & std::ios_base::in) {
      Ch* end = trunc ? d : d + n;
      Ch* pos = (!trunc && (m & std::ios_base::ate)) ? d + n : d;
      this->setg(d, pos, end);
    }
    if (m & std::ios_base::out) {
      Ch* pos = (!trunc && (m & (std::ios_base::ate | std::ios_base::app))) ? d + n : d;
      set_put(d, pos, d + n);
    }
    if (!trunc && (m & (std::ios_base::in | std::ios_base::ate | std::ios_base::app)))
      high_water_ = d + n;
  }

  // Releases an owned buffer and clears both areas and the mark.
  void tidy() {
    if (owned_) {
      Ch* p = nullptr;
      size_type n = 0;
      if (this->pbase()) {
        p = this->pbase();
        n = static_cast<size_type>(this->epptr() - this->pbase());
      } else if (this->eback()) {
        p = this->eback();
        n = static_cast<size_type>(this->egptr() - this->eback());
      }
      if (p) alloc_traits::deallocate(alloc_, p, n);
    }
    this->setg(nullptr, nullptr, nullptr);
    this->setp(nullptr, nullptr);
    high_water_ = nullptr;
  }

  // Brings the mark up to the put position and the get end up to the mark.
  void sync_high_water() {
    if (!this->pptr()) return;
    if (this->pptr() > high_water_) high_water_ = this->pptr();
    if (this->gptr() && this->egptr() < high_water_)
      this->setg(this->eback(), this->gptr(), high_water_);
  }

  // Grows the owned buffer: +256 chars below 512, else +50 %.
  bool grow() {
    const size_type size = static_cast<size_type>(this->epptr() - this->pbase());
    size_type inc = size < 512 ? 256 : size / 2;
    while (inc > 0 && size > std::numeric_limits<size_type>::max() - inc) inc /= 2;
    if (inc == 0) return false;
    Ch* fresh = alloc_traits::allocate(alloc_, size + inc);
    if (size > 0) {
      Ch* old = this->pbase();
      Tr::copy(fresh, old, size);
      const std::ptrdiff_t put_pos = this->pptr() - old;
      const std::ptrdiff_t get_pos = this->gptr() ? this->gptr() - old : 0;
      high_water_ = fresh + (high_water_ - old);
      set_put(fresh, fresh + put_pos, fresh + size + inc);
      if (mode_ & std::ios_base::in) this->setg(fresh, fresh + get_pos, fresh + put_pos + 1);
      if (owned_) alloc_traits::deallocate(alloc_, old, size);
    } else {
      high_water_ = fresh;
      set_put(fresh, fresh, fresh + inc);
      if (mode_ & std::ios_base::in) this->setg(fresh, fresh, fresh + 1);
    }
    owned_ = true;
    return true;
  }

  pos_type seek(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) {
    const pos_type refused = pos_type(off_type(-1));
    const bool get_side = (which & std::ios_base::in) && this->gptr();
    const bool put_side = (which & std::ios_base::out) && this->pptr();
    if (get_side) {
      const off_type len = this->egptr() - this->eback();
      off_type p;
      if (dir == std::ios_base::beg)
        p = off;
      else if (dir == std::ios_base::cur) {
        if (which & std::ios_base::out) return refused;
        p = off + (this->gptr() - this->eback());
      } else if (dir == std::ios_base::end)
        p = off + len;
      else
        return refused;
      if (put_side && (mode_ & std::ios_base::app) && p != high_water_ - this->pbase())
        return refused;
      if (p < 0 || p > len) return refused;
      this->setg(this->eback(), this->eback() + p, this->egptr());
      if (put_side) set_put(this->pbase(), this->eback() + p, this->epptr());
      return pos_type(p);
    }
    if (put_side) {
      const off_type len = high_water_ - this->pbase();
      off_type p;
      if (dir == std::ios_base::beg)
        p = off;
      else if (dir == std::ios_base::cur) {
        if (which & std::ios_base::in) return refused;
        p = off + (this->pptr() - this->pbase());
      } else if (dir == std::ios_base::end)
        p = off + len;
      else
        return refused;
      if (p < 0 || p > len) return refused;
      if (mode_ & std::ios_base::app) return p == len ? pos_type(p) : refused;
      set_put(this->pbase(), this->pbase() + p, this->epptr());
      return pos_type(p);
    }
    return refused;
  }

  // setp() with a put position anywhere in the area (pbump takes an int).
  void set_put(Ch* first, Ch* pos, Ch* last) {
    this->setp(first, last);
    std::ptrdiff_t n = pos - first;
    while (n > 0) {
      const int step = n > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                           : static_cast<int>(n);
      this->pbump(step);
      n -= step;
    }
  }

  Ch* high_water_ = nullptr;
  std::ios_base::openmode mode_;
  [[no_unique_address]] Alloc alloc_{};
  bool owned_ = false;
};

// A read-write stream over an owned, growing buffer.
template <class Ch, class Tr = std::char_traits<Ch>, class Alloc = std::allocator<Ch>>
class basic_memstream : public std::basic_iostream<Ch, Tr> {
  using base = std::basic_iostream<Ch, Tr>;

public:
  using buffer_type = basic_membuf<Ch, Tr, Alloc>;

  explicit basic_memstream(std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out)
      : base(nullptr), buf_(mode) {
    this->init(&buf_);
  }

  // Takes the other stream's contents, position and state; the other is
  // left an empty in|out stream.
  basic_memstream(basic_memstream&& other)
      : base(nullptr), buf_(std::ios_base::in | std::ios_base::out) {
    this->init(&buf_);
    swap_with(other);
  }

  basic_memstream(const basic_memstream&) = delete;
  basic_memstream& operator=(const basic_memstream&) = delete;

  basic_memstream& operator=(basic_memstream&& other) {
    if (this != &other) {
      buf_ = buffer_type(std::ios_base::in | std::ios_base::out);
      swap_with(other);
    }
    return *this;
  }

  ~basic_memstream() override = default;

  buffer_type* rdbuf() const { return const_cast<buffer_type*>(&buf_); }
  std::pair<const Ch*, typename buffer_type::size_type> view() { return buf_.view(); }

private:
  void swap_with(basic_memstream& other) {
    base::swap(other);
    buf_.swap(other.buf_);
  }

  buffer_type buf_;
};

// A read-only stream over a block that somebody else owns; no copy is made.
template <class Ch, class Tr = std::char_traits<Ch>, class Alloc = std::allocator<Ch>>
class basic_imemstream : public std::basic_istream<Ch, Tr> {
  using base = std::basic_istream<Ch, Tr>;

public:
  using buffer_type = basic_membuf<Ch, Tr, Alloc>;
  using size_type = typename buffer_type::size_type;

  // An empty view: every read reports end of file.
  basic_imemstream() : base(nullptr), buf_(nullptr, 0, std::ios_base::in) { this->init(&buf_); }

  basic_imemstream(const Ch* block, size_type count,
                   std::ios_base::openmode mode = std::ios_base::in)
      : base(nullptr), buf_(block, count, mode | std::ios_base::in) {
    this->init(&buf_);
  }

  // Takes the other stream's view, position and state; the other is left
  // an empty view.
  basic_imemstream(basic_imemstream&& other) : base(nullptr), buf_(nullptr, 0, std::ios_base::in) {
    this->init(&buf_);
    swap_with(other);
  }

  basic_imemstream(const basic_imemstream&) = delete;
  basic_imemstream& operator=(const basic_imemstream&) = delete;

  basic_imemstream& operator=(basic_imemstream&& other) {
    if (this != &other) {
      buf_ = buffer_type(nullptr, 0, std::ios_base::in);
      swap_with(other);
    }
    return *this;
  }

  ~basic_imemstream() override = default;

  buffer_type* rdbuf() const { return const_cast<buffer_type*>(&buf_); }
  std::pair<const Ch*, size_type> view() { return buf_.view(); }

private:
  void swap_with(basic_imemstream& other) {
    base::swap(other);
    buf_.swap(other.buf_);
  }

  buffer_type buf_;
};

using membuf = basic_membuf<char>;
using memstream = basic_memstream<char>;
using imemstream = basic_imemstream<char>;

}  // namespace mv
