#include "formats/lzw.h"

#include <cstring>

#include "formats/source.h"

namespace {

constexpr int kMaxCodes = 4096;

// Codes read from the data sub-blocks: a new block (count byte, then its bytes) is read whole
// whenever the current one is used up.
struct SubBlockBits {
    Source* src = nullptr;
    std::uint8_t block[255];
    int at = 0, length = 0;
    bool ended = false;  // the file ended inside the block
    std::uint32_t accumulator = 0;
    int bit_count = 0;

    // The next code of `width` bits, or -1 at the end of the file.
    int next(int width) {
        while (bit_count < width) {
            if (at == length && !refill()) return -1;
            accumulator |= static_cast<std::uint32_t>(block[at++]) << bit_count;
            bit_count += 8;
        }
        int code = static_cast<int>(accumulator & ((1u << width) - 1));
        accumulator >>= width;
        bit_count -= width;
        return code;
    }

private:
    // The next non-empty block; false at the end of the file.
    bool refill() {
        if (ended) return false;
        int count;
        do {
            count = src->get();
            if (count < 0) return false;
        } while (count == 0);
        at = 0;
        length = static_cast<int>(src->read_some(block, static_cast<std::size_t>(count)));
        ended = length < count;
        return length > 0;
    }
};

}  // namespace

ErrorCode lzw_decode(Source& src, int row_length, LzwRowSink& sink) {
    MemBlock<std::uint16_t> prefix(kMaxCodes);
    MemBlock<std::uint8_t> suffix(kMaxCodes);
    MemBlock<std::uint8_t> stack(kMaxCodes);
    MemBlock<std::uint8_t> row(static_cast<std::size_t>(row_length) + 1);
    if (!prefix || !suffix || !stack || !row) return ErrorCode::kOutOfMemory;

    int min_size = src.get();
    if (min_size < 0) return ErrorCode::kUnexpectedEof;
    if (min_size < 2 || min_size > 9) return ErrorCode::kNotGif;

    const int clear = 1 << min_size;
    const int end = clear + 1;
    const int first_free = clear + 2;
    int free_slot = first_free;
    int width = min_size + 1;
    int limit = 1 << width;
    int prev = 0;
    std::uint8_t first = 0;   // first byte of the previous code's string
    bool after_clear = true;  // a stream that does not start with a clear code starts as after one
    int fill = 0;
    SubBlockBits bits;
    bits.src = &src;

    auto put = [&](std::uint8_t pixel) {
        row[fill++] = pixel;
        if (fill == row_length) {
            sink.row(row.get());
            fill = 0;
        }
    };

    for (;;) {
        int code = bits.next(width);
        if (code < 0) return ErrorCode::kUnexpectedEof;
        if (code == end) break;
        if (code == clear) {
            free_slot = first_free;
            width = min_size + 1;
            limit = 1 << width;
            after_clear = true;
            continue;
        }
        if (after_clear) {
            after_clear = false;
            if (code >= free_slot) code = 0;
            prev = code;
            first = static_cast<std::uint8_t>(code);
            put(first);
            continue;
        }

        int sp = 0;
        int c = code;
        if (code >= free_slot) {
            // A code beyond the free slot is decoded like the code at it.
            stack[sp++] = first;
            c = prev;
        }
        // Every table entry's prefix is a smaller code, so the walk ends at a root; the bound
        // only guards the stack.
        while (c >= first_free) {
            if (sp >= kMaxCodes - 1) return ErrorCode::kNotGif;
            stack[sp++] = suffix[c];
            c = prefix[c];
        }
        first = static_cast<std::uint8_t>(c);
        stack[sp++] = first;

        int next_prev = code;
        if (free_slot < limit) {
            prefix[free_slot] = static_cast<std::uint16_t>(prev);
            suffix[free_slot] = first;
            // A code at or beyond the free slot stands for the string just entered there.
            if (code >= free_slot) next_prev = free_slot;
            ++free_slot;
            if (free_slot == limit && width < 12) {
                limit <<= 1;
                ++width;
            }
        }
        prev = next_prev;
        while (sp > 0) put(stack[--sp]);
    }
    return fill == 0 ? ErrorCode::kNone : ErrorCode::kNotGif;
}

bool LzwEncoder::start(std::FILE* out) {
    out_ = out;
    table_ = MemBlock<std::uint32_t>(kTableSize);
    if (!table_) return false;
    clear_table();
    n_bits_ = 9;
    maxcode_ = (1 << n_bits_) - 1;
    next_free_ = kFirstFree;
    ent_ = -1;
    accumulator_ = 0;
    bit_count_ = 0;
    block_fill_ = 0;
    emit(kClear);
    return true;
}

void LzwEncoder::clear_table() { std::memset(table_.get(), 0, kTableSize * sizeof(std::uint32_t)); }

void LzwEncoder::add(std::uint8_t c) { add_row(&c, 1); }

void LzwEncoder::add_row(const std::uint8_t* pixels, std::size_t n) {
    std::size_t i = 0;
    if (ent_ < 0) {
        if (n == 0) return;
        ent_ = pixels[i++];
    }
    std::uint32_t* const table = table_.get();
    int ent = ent_;
    for (; i < n; ++i) {
        const std::uint32_t c = pixels[i];
        // The table maps (prefix code, byte) to the code of that string; a slot holds the pair
        // above the code's 12 bits, and 0 when empty (no code is 0).
        const std::uint32_t pair = static_cast<std::uint32_t>(ent) << 8 | c;
        std::uint32_t slot = (pair * 2654435761u) >> (32 - kTableBits);
        bool found = false;
        for (std::uint32_t e; (e = table[slot]) != 0; slot = (slot + 1) & (kTableSize - 1)) {
            if (e >> 12 == pair) {
                ent = static_cast<int>(e & 0xfff);
                found = true;
                break;
            }
        }
        if (found) continue;
        // An empty slot: the current string ends here.
        emit(ent);
        if (next_free_ < kMaxCodes) {
            table[slot] = pair << 12 | static_cast<std::uint32_t>(next_free_++);
        } else {
            emit(kClear);
            clear_table();
            next_free_ = kFirstFree;
            n_bits_ = 9;
            maxcode_ = 511;
        }
        ent = static_cast<int>(c);
    }
    ent_ = ent;
}

void LzwEncoder::emit(int code) {
    accumulator_ |= static_cast<std::uint32_t>(code) << bit_count_;
    bit_count_ += n_bits_;
    while (bit_count_ >= 8) {
        block_[1 + block_fill_++] = static_cast<std::uint8_t>(accumulator_);
        accumulator_ >>= 8;
        bit_count_ -= 8;
        if (block_fill_ == 255) flush_block();
    }
    if (next_free_ > maxcode_) {
        ++n_bits_;
        maxcode_ = n_bits_ == 12 ? kMaxCodes : (1 << n_bits_) - 1;
    }
}

void LzwEncoder::flush_block() {
    if (block_fill_ == 0) return;
    block_[0] = static_cast<std::uint8_t>(block_fill_);
    std::fwrite(block_, 1, static_cast<std::size_t>(block_fill_) + 1, out_);
    block_fill_ = 0;
}

void LzwEncoder::finish() {
    if (ent_ >= 0) emit(ent_);
    emit(kEnd);
    if (bit_count_ > 0) {
        block_[1 + block_fill_++] = static_cast<std::uint8_t>(accumulator_);
        accumulator_ = 0;
        bit_count_ = 0;
        if (block_fill_ == 255) flush_block();
    }
    flush_block();
    table_.reset();
}
