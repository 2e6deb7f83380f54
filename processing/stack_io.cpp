// Stack files for the passes: each transfer's outcome becomes an Error naming its file.
#include "processing/stack_io.h"

#include <algorithm>

namespace {

// The error of one transfer of the native-file routines with the file it concerns (out of
// memory for a row buffer names none).
Error named(const Error& e, const std::string& path) {
    if (!e) return ok();
    if (e.is(ErrorCode::kOutOfMemory)) return ErrorCode::kOutOfMemory;
    // Only the code is carried over; whatever else e held is replaced by the path.
    return Error(e.code, path);
}

}  // namespace

FrameHeader frame_header_built_from(const ImageHeader& h) {
    FrameHeader fh;
    fh.reserved0 = h.reserved14;
    fh.min_value = h.min_value;
    fh.max_value = h.max_value;
    fh.width = h.width;
    fh.height = h.height;
    // The clamp bounds the copy below, which runs to the count stored in fh, so an oversized count
    // in h cannot take it past kPaletteEntries.
    fh.palette_count = std::min<std::uint16_t>(h.palette_count, kPaletteEntries);
    std::copy(h.palette, h.palette + fh.palette_count, fh.palette);
    return fh;
}

Error StackSource::open(const std::string& dos_path) {
    path = dos_path;
    file = dos_open(dos_path, "rb");
    if (!file) return Error(ErrorCode::kCantOpen, path);
    if (Error e = read_header(&header, file.get())) {
        // Closes the file again, so a source whose header was refused is not left holding an open
        // handle; path stays set.
        file.reset();
        return Error(e.code, path);
    }
    return ok();
}

Error StackSource::read_plane(int p, PixelPlane* plane) const {
    // The :: is needed: inside the class the plain name finds this member, not the file routine.
    return named(::read_plane(header, plane, p, file.get()), path);
}

Error StackSource::read_rows(int p, int first_row, PixelPlane* rows) const {
    return named(::read_plane_rows(header, rows, p, first_row, file.get()), path);
}

// The caller provides the room: 3 rows of a one-byte plane 640 wide fill 1920 bytes.
Error StackSource::read_bytes(int p, int first_row, int rows, std::uint8_t* bytes) const {
    return named(::read_row_bytes(header, p, first_row, rows, bytes, file.get()), path);
}

Error StackSource::read_frame_header(int p, FrameHeader* fh) const {
    // Here p plays no part: every plane gets the same header, built afresh.
    if (!header.has_frame_headers) {
        *fh = frame_header_built_from(header);
        return ok();
    }
    return named(::read_frame_header(header, fh, p, file.get()), path);
}

Error StackOutput::open(const std::string& dos_path) {
    path_ = dos_path;
    if (!file_.open(dos_path, "wb")) return Error(ErrorCode::kCantOpen, path_);
    return ok();
}

Error StackOutput::write_header(const ImageHeader& h) {
    // Kept before writing because the plane writers below take the layout from header_. A second
    // call replaces it, as run_stack_pass does after a finish.
    header_ = h;
    return named(::write_header(&header_, file_.get()), path_);
}

// fh is taken by value, so links filled in during the write do not reach the caller's copy.
Error StackOutput::write_frame_header(int p, FrameHeader fh) {
    return named(::write_frame_header(header_, &fh, p, file_.get()), path_);
}

Error StackOutput::write_plane(int p, const PixelPlane& plane) {
    return named(::write_plane(header_, &plane, p, file_.get()), path_);
}

// May run on BandWriter's thread; it uses file_ and header_ without a lock, so the pass must
// wait() before its next call here.
Error StackOutput::write_rows(int p, int first_row, const PixelPlane& rows) {
    return named(::write_plane_rows(header_, &rows, p, first_row, file_.get()), path_);
}

Error StackOutput::write_bytes(int p, int first_row, int rows, const std::uint8_t* bytes) {
    return named(::write_row_bytes(header_, p, first_row, rows, bytes, file_.get()), path_);
}

Error StackOutput::commit() {
    if (!file_.commit()) return Error(ErrorCode::kErrorWriting, path_);
    return ok();
}
