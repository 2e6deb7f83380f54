// GIF's variable-length-code LZW (codes of up to 12 bits, least significant bit first, packed
// into data sub-blocks of at most 255 bytes): the decoder of the GIF reader and the encoder of
// the GIF writer, which finds the strings of its table through an open-addressed hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "base/memory.h"

class Source;

// Receives each completed row of decoded pixels.
class LzwRowSink {
public:
    virtual void row(const std::uint8_t* pixels) = 0;

protected:
    ~LzwRowSink() = default;
};

// Decodes one image's data from `src`, positioned at its minimum-code-size byte, cutting the
// pixels into rows of `row_length`. Returns kNone; kUnexpectedEof when the file ends inside
// the data; kNotGif for a code size outside 2..9 or an end code in the middle of a row;
// kOutOfMemory when the decoder's tables cannot be allocated.
[[nodiscard]] ErrorCode lzw_decode(Source& src, int row_length, LzwRowSink& sink);

// Compresses bytes with minimum code size 8 into sub-blocks written to a file. The caller
// writes the code-size byte before and the zero-length block after.
class LzwEncoder {
public:
    // false when the hash tables cannot be allocated.
    [[nodiscard]] bool start(std::FILE* out);
    void add(std::uint8_t pixel);
    void add_row(const std::uint8_t* pixels, std::size_t n);
    // Emits the pending code and the end code and flushes the last block.
    void finish();

private:
    // Four slots to a code, so that a search rarely probes more than one or two.
    static constexpr int kTableBits = 14;
    static constexpr std::uint32_t kTableSize = 1u << kTableBits;
    static constexpr int kClear = 256;
    static constexpr int kEnd = 257;
    static constexpr int kFirstFree = 258;
    static constexpr int kMaxCodes = 4096;

    void emit(int code);
    void clear_table();
    void flush_block();

    std::FILE* out_ = nullptr;
    MemBlock<std::uint32_t> table_;  // (prefix << 8 | byte) << 12 | code; 0: empty slot
    int n_bits_ = 9;
    int maxcode_ = 511;
    int next_free_ = kFirstFree;
    int ent_ = -1;  // current prefix; -1 before the first pixel
    std::uint32_t accumulator_ = 0;
    int bit_count_ = 0;
    std::uint8_t block_[256] = {};  // count byte, then up to 255 data bytes
    int block_fill_ = 0;
};
