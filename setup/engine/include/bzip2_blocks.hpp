// Decoding one bzip2 stream on several cores. A bzip2 stream is a header
// ("BZh" and the block size), blocks that each start with the 48-bit magic
// 0x314159265359 on any bit boundary, and an end marker 0x177245385090 with
// the combined CRC of all blocks. Each block is decoded by libbzip2 on its
// own, shifted to a byte boundary into a stream of its own; the blocks'
// output is handed over in stream order.
//
// Only a stream that is whole and sound is decoded here: every block decodes
// and matches its CRC, the blocks tile the stream from its header to its end
// marker, the combined CRC matches, and nothing follows. Anything else stops
// the decoder, and the caller takes the single-threaded decoder over (which
// finds the same error at the same byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

namespace mv {

struct bzip2_blocks_result {
  // The whole stream was decoded and checked; every byte was delivered.
  bool complete = false;
  // Decoded bytes handed to the sink, from the start of the output. When the
  // stream was not complete this is a multiple of the piece size.
  std::uint64_t delivered = 0;
};

struct bzip2_blocks_options {
  // Worker threads that decode; at least 1.
  unsigned workers = 1;
  // The output is handed to `sink` in pieces of exactly this many bytes,
  // but the last (which may be shorter); the piece boundaries therefore fall
  // where the single-threaded decoder's 4096-byte buffer puts them.
  std::size_t piece = 4096;
  // Takes each piece; may throw, which stops the decoder and leaves through
  // decode_bzip2_blocks. Without a sink the stream is only checked.
  std::function<void(const char* data, std::size_t n)> sink;
  // Called on the calling thread at least every few tens of milliseconds
  // while it waits for the workers (the window's thread pumps its messages).
  // May throw, as the sink may.
  std::function<void()> idle;
};

// Decodes the bzip2 stream [data, data + size). Everything but the workers'
// decoding happens on the calling thread, the sink and idle calls included.
// Every thread has ended when it returns or throws. When a thread cannot be
// started, the workers that did start go on; without any, or without the
// boundary search, the stream is left to the single-threaded decoder
// (nothing delivered, not complete).
bzip2_blocks_result decode_bzip2_blocks(const char* data, std::size_t size,
                                        const bzip2_blocks_options& options);

namespace details {
// Calls `found` with each bit offset in [first_bit, last_bit), in ascending
// order, where a block magic or the end marker starts in [data, data + size)
// (offset 0 is the first byte's highest bit), and whether it is the end
// marker.
void find_bzip2_magics(const char* data, std::size_t size, std::uint64_t first_bit,
                       std::uint64_t last_bit, std::function<void(std::uint64_t, bool)> found);

// Seam for the tests: how each of the decoder's threads, those of the
// boundary search and the workers, is started (default: a std::thread that
// runs `body`); it may throw std::system_error as thread creation does.
// Returns the previous function; an empty function restores the default.
using thread_start_function = std::function<std::thread(std::function<void()> body)>;
thread_start_function exchange_thread_start(thread_start_function f);
}  // namespace details

}  // namespace mv
