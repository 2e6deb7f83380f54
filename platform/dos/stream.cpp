// Streams made with fopencookie over a descriptor: glibc does the buffering, formatting and
// ungetc; the hooks below do the transfers and consult the fault switch once per transfer.
#include "platform/dos/stream.h"

#include "platform/dos/dos.h"
#include "platform/dos/faults.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

struct DosStream {
    std::FILE* file = nullptr;
    int fd = -1;
    bool write_failed = false;
    bool discard = false;
    // A short read has delivered part of its data; the next read meets the end of the file.
    bool end_pending = false;
    // Offset of the descriptor as the hooks below left it (-1 when not known): the end of what
    // the stream's buffer holds after a read.
    long long position = -1;
    std::unique_ptr<char[]> buffer;
};

namespace {

// The streams open, for the reads that go around their buffers (any thread may open or close
// one).
std::mutex open_streams_mutex;
std::vector<DosStream*> open_streams;

DosStream* stream_of(std::FILE* f) {
    std::lock_guard<std::mutex> lock(open_streams_mutex);
    for (DosStream* s : open_streams)
        if (s->file == f) return s;
    return nullptr;
}

ssize_t stream_read(void* cookie, char* buf, std::size_t size) {
    auto* s = static_cast<DosStream*>(cookie);
    if (s->end_pending) {
        s->end_pending = false;
        return 0;
    }
    FaultKind fault = fault_check(FileOp::read);
    if (fault == FaultKind::fail) {
        errno = EIO;
        return -1;
    }
    ssize_t n;
    do {
        n = ::read(s->fd, buf, size);
    } while (n < 0 && errno == EINTR);
    if (fault == FaultKind::short_transfer && n > 0) {
        // Hand over the first half and put the file position back behind it, so that what the
        // caller sees and where the file stands agree.
        ssize_t kept = n / 2;
        if (::lseek(s->fd, kept - n, SEEK_CUR) < 0) return -1;
        n = kept;
        s->end_pending = kept > 0;
    }
    if (n < 0) s->position = -1;
    else if (s->position >= 0) s->position += n;
    return n;
}

ssize_t stream_write(void* cookie, const char* buf, std::size_t size) {
    auto* s = static_cast<DosStream*>(cookie);
    if (s->discard) return static_cast<ssize_t>(size);
    if (size == 0) return 0;
    FaultKind fault = fault_check(FileOp::write);
    if (fault == FaultKind::fail) {
        s->write_failed = true;
        errno = EIO;
        return 0;
    }
    // A short write puts half of the buffer on the disk and then fails, as a full disk does.
    std::size_t limit = fault == FaultKind::short_transfer ? size / 2 : size;
    std::size_t done = 0;
    while (done < limit) {
        ssize_t n = ::write(s->fd, buf + done, limit - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    s->position = -1;  // a write leaves the buffer holding nothing that was read
    if (done < size) {
        s->write_failed = true;
        if (fault == FaultKind::short_transfer) errno = ENOSPC;
    }
    // The stream takes any count below size as a failed write.
    return static_cast<ssize_t>(done);
}

int stream_seek(void* cookie, off64_t* offset, int whence) {
    auto* s = static_cast<DosStream*>(cookie);
    off_t at = ::lseek(s->fd, static_cast<off_t>(*offset), whence);
    s->position = at;
    if (at < 0) return -1;
    // Asking for the position (ftell) is no move; any other seek ends a pending short read.
    if (whence != SEEK_CUR || *offset != 0) s->end_pending = false;
    *offset = at;
    return 0;
}

int stream_close(void* cookie) {
    auto* s = static_cast<DosStream*>(cookie);
    {
        std::lock_guard<std::mutex> lock(open_streams_mutex);
        open_streams.erase(std::remove(open_streams.begin(), open_streams.end(), s), open_streams.end());
    }
    int rc = s->fd >= 0 ? ::close(s->fd) : 0;
    // The stream no longer uses its buffer once the close hook runs.
    delete s;
    return rc == 0 ? 0 : -1;
}

}  // namespace

std::FILE* open_dos_stream(int fd, const char* mode, DosStream** state) {
    if (state) *state = nullptr;
    auto* s = new (std::nothrow) DosStream;
    if (s) s->buffer.reset(new (std::nothrow) char[kStreamBuffer]);
    if (!s || !s->buffer) {
        delete s;
        ::close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    s->fd = fd;
    cookie_io_functions_t io{stream_read, stream_write, stream_seek, stream_close};
    std::FILE* f = ::fopencookie(s, mode, io);
    if (!f) {
        delete s;
        ::close(fd);
        return nullptr;
    }
    std::setvbuf(f, s->buffer.get(), _IOFBF, kStreamBuffer);
    s->file = f;
    {
        std::lock_guard<std::mutex> lock(open_streams_mutex);
        open_streams.push_back(s);
    }
    if (state) *state = s;
    return f;
}

std::size_t dos_read_at(std::FILE* f, long long offset, void* buffer, std::size_t n) {
    DosStream* s = n >= kStreamBuffer && offset >= 0 ? stream_of(f) : nullptr;
    if (!s) {
        if (offset < 0 || ::fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
        return std::fread(buffer, 1, n, f);
    }
    // pread leaves the descriptor's position, and so the stream, as they were.
    FaultKind fault = fault_check(FileOp::read);
    if (fault == FaultKind::fail) {
        errno = EIO;
        return 0;
    }
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(s->fd, out + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    // A short transfer hands over the first half (the stream itself reads on unchanged).
    if (fault == FaultKind::short_transfer) done /= 2;
    return done;
}

bool dos_seek(std::FILE* f, long long offset) {
    if (offset < 0) return false;
#ifdef __GLIBC__
    // The stream's state bits of the C library that its public header leaves out: reading
    // characters pushed back by ungetc, and writing.
    constexpr int kInBackup = 0x0100;
    constexpr int kCurrentlyPutting = 0x0800;
    // The C library drops its buffer at every seek on a stream of this kind (it cannot know
    // where the descriptor stands), so a reader that seeks from frame to frame would read each
    // block twice. When the stream is reading and the offset lies in the block it holds, the
    // read pointer is moved there instead, as a seek on a plain file would do.
    if (DosStream* s = stream_of(f); s && s->position >= 0 && f->_IO_read_base && f->_IO_read_end &&
                                     f->_IO_write_ptr == f->_IO_write_base &&
                                     !(f->_flags & (kInBackup | kCurrentlyPutting))) {
        const long long start = s->position - (f->_IO_read_end - f->_IO_read_base);
        if (offset >= start && offset < s->position) {
            f->_IO_read_ptr = f->_IO_read_base + (offset - start);
            f->_flags &= ~_IO_EOF_SEEN;
            s->end_pending = false;
            return true;
        }
    }
#endif
    return ::fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int dos_stream_fd(const DosStream* s) { return s->fd; }

int dos_file_descriptor(std::FILE* f) {
    if (!f) return -1;
    if (DosStream* s = stream_of(f)) return s->fd;
    return ::fileno(f);
}

bool dos_stream_write_failed(const DosStream* s) { return s->write_failed; }

void dos_stream_discard(DosStream* s) { s->discard = true; }
