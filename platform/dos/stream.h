// Buffered C streams over a file descriptor whose reads and writes pass the fault switch.
// The programs see an ordinary std::FILE*; the switch sees every buffer the stream hands to the
// disk or takes from it.
#pragma once

#include <cstddef>
#include <cstdio>

// State of one stream (its descriptor and what has gone wrong on it).
struct DosStream;

constexpr std::size_t kStreamBuffer = 64 * 1024;

// Makes a stream over fd with an fopen mode ("r", "w+", "ab", ...), which then owns fd; on
// failure fd is closed and the result is null. state, when given, receives the stream's state,
// valid until the stream is closed.
std::FILE* open_dos_stream(int fd, const char* mode, DosStream** state = nullptr);

int dos_stream_fd(const DosStream* s);
// fseek to offset from the start; on a stream of this layer that is reading, an offset within
// the block it holds is reached without reading that block again. false when the seek fails.
bool dos_seek(std::FILE* f, long long offset);
// The descriptor under any stream: that of a stream of this layer, else fileno(); -1 when none.
int dos_file_descriptor(std::FILE* f);
// Whether any write of the stream has failed or come up short, whatever the caller did with
// the stream's error flag since.
bool dos_stream_write_failed(const DosStream* s);
// From now on the stream drops what it would write (its file is about to be removed).
void dos_stream_discard(DosStream* s);
