// The stack files of the passes: a source opened for reading with its header vetted, and an
// output written whole or not at all. Every failure comes back as an Error naming the file:
// "can't open" and the header's own codes (101, 102, 103) with the path, "error reading" with
// the source's path, "error writing" with the output's.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "images/native.h"
#include "images/plane.h"
#include "platform/dos/dos.h"

struct StackSource {
    std::string path;
    FileHandle file;
    ImageHeader header;

    // Opens the file "rb" and reads its header.
    [[nodiscard]] Error open(const std::string& dos_path);
    // Reads plane p (its size the header's) into *plane.
    [[nodiscard]] Error read_plane(int p, PixelPlane* plane) const;
    // Reads rows->height rows of plane p, from row first_row on, into *rows.
    [[nodiscard]] Error read_rows(int p, int first_row, PixelPlane* rows) const;
    // The stored bytes of `rows` rows of plane p from row first_row on (a one-byte plane's pixels).
    [[nodiscard]] Error read_bytes(int p, int first_row, int rows, std::uint8_t* bytes) const;
    // The frame header of plane p; when the file has none, the one that the header implies.
    [[nodiscard]] Error read_frame_header(int p, FrameHeader* fh) const;
};

// An output file: nothing of it exists under its name until commit() succeeds, and an earlier
// file of that name stays as it was when the output is abandoned (or goes away uncommitted).
class StackOutput {
public:
    [[nodiscard]] Error open(const std::string& dos_path);
    // Writes the header; the pixel width of every plane written afterwards follows its
    // max_value. The header written (magic, version and bits set) is kept in header().
    [[nodiscard]] Error write_header(const ImageHeader& h);
    // Frame header and pixels of plane p, placed by the header last written.
    [[nodiscard]] Error write_frame_header(int p, FrameHeader fh);
    [[nodiscard]] Error write_plane(int p, const PixelPlane& plane);
    // A band of plane p: rows.height rows of the header's width, from row first_row on.
    [[nodiscard]] Error write_rows(int p, int first_row, const PixelPlane& rows);
    // The same band as it is stored (rows x width x bytes per pixel bytes).
    [[nodiscard]] Error write_bytes(int p, int first_row, int rows, const std::uint8_t* bytes);
    [[nodiscard]] Error commit();
    void abandon() { file_.abandon(); }
    const ImageHeader& header() const { return header_; }
    const std::string& path() const { return path_; }

private:
    ReplaceFile file_;
    std::string path_;
    ImageHeader header_;
};

// A frame header built from an image header: its reserved word at byte 14, min_value,
// max_value, width, height, palette_count and the first palette_count palette entries; every
// other field 0 (the links are filled in when it is written).
FrameHeader frame_header_built_from(const ImageHeader& h);
