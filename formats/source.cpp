/*
 * Serves small reads from a memory block and hands large ones to the file directly. The logical
 * position is start_ + at_, while file_at_ tracks the stream separately. Seeking changes only the
 * former, and place() brings the stream into line just before an fread.
 */
#include "formats/source.h"

#include "platform/dos/dos.h"

bool Source::place() {
    const long long at = tell();
    if (file_at_ == at) return true;
    if (std::fseek(file_, static_cast<long>(at), SEEK_SET) != 0) {
        // No logical position is negative, so -1 forces a real fseek next time.
        file_at_ = -1;
        return false;
    }
    file_at_ = at;
    return true;
}

bool Source::refill() {
    // Must come before at_ is cleared, since tell() adds it.
    start_ = tell();
    at_ = end_ = 0;
    if (!place()) return false;
    end_ = std::fread(block_, 1, sizeof block_, file_);
    file_at_ = start_ + static_cast<long long>(end_);
    return end_ > 0;
}

std::size_t Source::read_some(void* buf, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(buf);
    std::size_t done = end_ - at_ < n ? end_ - at_ : n;
    std::memcpy(out, block_ + at_, done);
    at_ += done;
    if (done == n) return n;
    // With 1000 bytes buffered and n = 40000, the remaining 39000 exceed the 16384-byte block and
    // bypass it.
    if (n - done >= kBlock) {
        // A large rest goes past the block, straight from the stream.
        start_ = tell();
        at_ = end_ = 0;
        if (!place()) return done;
        const std::size_t got = std::fread(out + done, 1, n - done, file_);
        start_ += static_cast<long long>(got);
        file_at_ = start_;
        return done + got;
    }
    while (done < n && refill()) {
        const std::size_t k = end_ < n - done ? end_ : n - done;
        std::memcpy(out + done, block_, k);
        at_ = k;
        done += k;
    }
    return done;
}

bool Source::seek(long long offset) {
    if (offset < 0) return false;
    // The block's end counts as inside; the next read then refills from there.
    if (offset >= start_ && offset <= start_ + static_cast<long long>(end_)) {
        at_ = static_cast<std::size_t>(offset - start_);
        return true;
    }
    start_ = offset;
    at_ = end_ = 0;
    return true;
}

long long Source::size() {
    if (size_ >= 0) return size_;
    if (std::fseek(file_, 0, SEEK_END) != 0) {
        file_at_ = -1;
        return -1;
    }
    // A failed ftell gives -1, which leaves both size and stream position unknown, so a later call
    // tries again.
    size_ = std::ftell(file_);
    file_at_ = size_;
    return size_;
}

bool Source::read_at(long long offset, void* buf, std::size_t n) {
    if (!seek(offset)) return false;
    if (n < kBlock) return read(buf, n);
    // The stream's own buffer would copy every byte of a large read; dos_read_at reads it from
    // the file into place and may leave the stream anywhere.
    start_ = offset;
    at_ = end_ = 0;
    file_at_ = -1;
    const std::size_t got = dos_read_at(file_, offset, buf, n);
    start_ = offset + static_cast<long long>(got);
    return got == n;
}
