// The native image file (".i"): a 1796-byte header, then for each plane an optional 1620-byte
// frame header and the plane's pixels (one byte per pixel when max_value < 256, else two,
// little-endian).
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstdio>

#include "base/error.h"

struct PixelPlane;

constexpr std::uint16_t kImageMagic = 0x068F;
constexpr int kImageHeaderSize = 1796;
constexpr int kFrameHeaderSize = 1620;
constexpr int kPaletteEntries = 256;

struct PaletteEntry {
    std::uint16_t r = 0, g = 0, b = 0;  // 0..255 each
};

// In-memory form of the header; read_header/write_header convert to and from the file bytes.
struct ImageHeader {
    std::uint16_t magic = kImageMagic;
    std::uint16_t version = 1;
    std::uint16_t plane_count = 1;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t reserved10 = 0;
    std::uint16_t reserved12 = 0;
    std::uint16_t reserved14 = 0;
    std::uint16_t min_value = 0;
    std::uint16_t max_value = 0;
    std::uint16_t palette_count = 0;
    std::uint16_t compressed = 0;
    std::uint16_t bits = 8;
    std::uint16_t is_fourier = 0;
    std::uint16_t has_frame_headers = 0;
    PaletteEntry palette[kPaletteEntries];
};

struct FrameHeader {
    std::uint16_t reserved0 = 0;
    std::uint16_t min_value = 0;
    std::uint16_t max_value = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t reserved10 = 0;
    std::uint16_t reserved12 = 0;
    std::uint16_t palette_count = 0;
    std::uint32_t next_offset = 0;
    std::uint32_t prev_offset = 0;
    PaletteEntry palette[kPaletteEntries];
};

// Whether two headers are the same in every field (what read_header gives of the same bytes).
bool same_header(const ImageHeader& a, const ImageHeader& b);

// Bytes per stored pixel of the file the header describes.
int bytes_per_pixel(const ImageHeader& h);
// File offsets of a plane's pixels and of its frame header.
long long plane_offset(const ImageHeader& h, int plane);
long long frame_header_offset(const ImageHeader& h, int plane);
// A frame header carrying the header's range, size and palette (reserved words copied).
FrameHeader frame_header_from(const ImageHeader& h);

// The pieces of a file, each read or written at its own offset. A failure comes back as the
// error alone (kErrorReading, kErrorWriting, kOutOfMemory for a row buffer, or the header's
// 101/102/103); the caller names the file when it reports.
Error read_header(ImageHeader* h, std::FILE* f);
// What read_header refuses or changes of the fields it read: a palette count cut to the table,
// no pixels or planes, an odd number of Fourier planes ("not a valid image").
Error check_header(ImageHeader* h);
// Sets magic, version, compressed and bits (8 or 16 from max_value) in *h, then writes it.
Error write_header(ImageHeader* h, std::FILE* f);
// kNoFrameHeaders without a transfer when the file has none.
Error read_frame_header(const ImageHeader& h, FrameHeader* fh, int plane, std::FILE* f);
// Fills in the links to the neighbouring frame headers, then writes it.
Error write_frame_header(const ImageHeader& h, FrameHeader* fh, int plane, std::FILE* f);
// One-byte pixels are widened to 16 bits. After a short read the rest of the plane is zero.
Error read_plane(const ImageHeader& h, PixelPlane* p, int plane, std::FILE* f);
// The same for a band of a plane: rows->height rows of the header's width, stored as rows
// first_row onwards of the plane (kErrorReading when they would run past its last row).
Error read_plane_rows(const ImageHeader& h, PixelPlane* rows, int plane, int first_row, std::FILE* f);
// Whether rows of the header's width are stored as they are held: two-byte pixels (stored
// little-endian) on a little-endian machine, in rows that follow each other in one block as
// alloc_plane lays them out. read_plane_rows and write_plane_rows then move them in one
// transfer, straight from or into their block, and take nothing from the memory budget, which
// belongs to the thread of the pass: a writer on a thread of its own is handed only such rows.
bool rows_stored_as_held(const ImageHeader& h, const PixelPlane& rows);
// One-byte storage keeps each pixel's low byte.
Error write_plane(const ImageHeader& h, const PixelPlane* p, int plane, std::FILE* f);
// The same for a band of a plane: rows->height rows of the header's width, stored as rows
// first_row onwards of the plane (kErrorWriting when they would run past its last row).
Error write_plane_rows(const ImageHeader& h, const PixelPlane* rows, int plane, int first_row, std::FILE* f);

// The stored bytes of a plane as they stand in the file (width x height x bytes_per_pixel,
// rows top to bottom, two-byte pixels little-endian), moved in one transfer: the fast path of
// the 8-bit formats, whose pixels are the bytes of a one-byte plane. After a short read the
// rest is zero and the result kErrorReading.
std::size_t plane_bytes(const ImageHeader& h);
Error read_plane_bytes(const ImageHeader& h, int plane, std::uint8_t* bytes, std::FILE* f);
Error write_plane_bytes(const ImageHeader& h, int plane, const std::uint8_t* bytes, std::FILE* f);
// The same for rows first_row .. first_row + rows - 1 of a plane (rows x width x bytes_per_pixel
// bytes): a band of a one-byte plane moved as it is stored, straight from or into `bytes`, with
// nothing taken from the memory budget, so a writer thread may be handed it. kErrorReading /
// kErrorWriting when the rows would run past the plane's last.
Error read_row_bytes(const ImageHeader& h, int plane, int first_row, int rows, std::uint8_t* bytes, std::FILE* f);
Error write_row_bytes(const ImageHeader& h, int plane, int first_row, int rows, const std::uint8_t* bytes,
                      std::FILE* f);
// Copies the stored bytes of a plane from one file to the same place in another through a
// buffer of buffer_size bytes: what read_plane and write_plane of one header would move, without
// a plane in memory. kErrorReading when `from` ends short, kErrorWriting when `to` fails.
Error copy_plane_bytes(const ImageHeader& h, int plane, std::FILE* from, std::FILE* to, std::uint8_t* buffer,
                       std::size_t buffer_size);
