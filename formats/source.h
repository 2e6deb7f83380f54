// The file a reader decodes, seen through one bounded source: a block of its own in front of the
// stream, so that a byte costs no call, and reads that say when the file ended before them. A
// decoder asks for bytes and learns whether they came; where the stream stands, what it has
// buffered and how a large read goes straight to the disk are the source's business.
//
// A read that comes up short leaves the source at the end of what it delivered. Whether the
// disk reported an error (rather than an end) is failed(); a converter turns any failure of
// such a source into an error reading the file (run_converter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

class Source {
public:
    // Bytes of the block in front of the stream.
    static constexpr std::size_t kBlock = 16 * 1024;

    Source() = default;
    explicit Source(std::FILE* f) { attach(f); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Reads f (opened for reading, and not read or moved by anyone else from now on) from its
    // start.
    void attach(std::FILE* f) {
        file_ = f;
        start_ = 0;
        at_ = end_ = 0;
        file_at_ = -1;
        size_ = -1;
    }
    // The next byte, or -1 at the end of the file.
    int get() {
        if (at_ == end_ && !refill()) return -1;
        return block_[at_++];
    }
    // The next byte without taking it, or -1 at the end of the file.
    int peek() {
        if (at_ == end_ && !refill()) return -1;
        return block_[at_];
    }
    // Up to n bytes into buf; the count delivered (less only at the end of the file).
    std::size_t read_some(void* buf, std::size_t n);
    // Exactly n bytes; false when the file ends first.
    bool read(void* buf, std::size_t n) { return read_some(buf, n) == n; }
    // The bytes buffered and not yet taken (the next block once they are used up), 0 at the end
    // of the file; consume(k) takes k of them.
    std::size_t buffered(const std::uint8_t** bytes) {
        if (at_ == end_ && !refill()) return 0;
        *bytes = block_ + at_;
        return end_ - at_;
    }
    void consume(std::size_t k) { at_ += k; }

    // Where the next byte comes from.
    long long tell() const { return start_ + static_cast<long long>(at_); }
    // Moves to a file offset (which may lie beyond the end: reads then deliver nothing); false
    // for a negative one. Inside the block this costs no transfer.
    bool seek(long long offset);
    // Moves on n bytes.
    bool skip(long long n) { return seek(tell() + n); }

    // The size of the file (-1 when the stream cannot tell it).
    long long size();
    // Whether length bytes at offset lie inside the file.
    bool in_file(long long offset, long long length) {
        const long long s = size();
        return offset >= 0 && length >= 0 && offset <= s && length <= s - offset;
    }
    // Exactly n bytes at a file offset; false when they do not all come. A read of a block or
    // more goes from the disk straight into buf (dos_read_at) and drops the block.
    bool read_at(long long offset, void* buf, std::size_t n);

    // Whether the disk reported an error on a read of the stream.
    bool failed() const { return file_ && std::ferror(file_); }

private:
    bool refill();
    // Puts the stream at the source's position when it stands elsewhere.
    bool place();

    std::FILE* file_ = nullptr;
    long long start_ = 0;       // file offset of block_[0]
    std::size_t at_ = 0, end_ = 0;
    long long file_at_ = -1;    // where the stream stands; -1 when unknown
    long long size_ = -1;
    std::uint8_t block_[kBlock];
};
