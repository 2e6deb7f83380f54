// Stack files for the passes. The native-file routines signal a short transfer through the
// image table's read_error and write_error flags; the two functions at the top are the only
// places here that look at them, turning each transfer's outcome into an Error.
#include "processing/stack_io.h"

#include <algorithm>

namespace {

// Runs one read of the native-file routines on clear flags; a short read is "error reading"
// of the path, a row buffer refused by the budget "out of memory".
template <class Read>
Error checked_read(const std::string& path, Read read) {
    read_error = 0;
    int rc = read();
    const bool short_read = read_error != 0;
    read_error = 0;
    if (rc == 1) return ErrorCode::kOutOfMemory;
    if (rc != 0) return Error(static_cast<ErrorCode>(rc), path);
    if (short_read) return Error(ErrorCode::kErrorReading, path);
    return ok();
}

// The same for one write: a short write is "error writing" of the path.
template <class Write>
Error checked_write(const std::string& path, Write write) {
    write_error = 0;
    int rc = write();
    const bool short_write = write_error != 0;
    write_error = 0;
    if (rc == 1) return ErrorCode::kOutOfMemory;
    if (rc != 0 || short_write) return Error(ErrorCode::kErrorWriting, path);
    return ok();
}

}  // namespace

FrameHeader frame_header_built_from(const ImageHeader& h) {
    FrameHeader fh;
    fh.reserved0 = h.reserved14;
    fh.min_value = h.min_value;
    fh.max_value = h.max_value;
    fh.width = h.width;
    fh.height = h.height;
    fh.palette_count = std::min<std::uint16_t>(h.palette_count, kPaletteEntries);
    std::copy(h.palette, h.palette + fh.palette_count, fh.palette);
    return fh;
}

Error StackSource::open(const std::string& dos_path) {
    path = dos_path;
    file = dos_open(dos_path, "rb");
    if (!file) return Error(ErrorCode::kCantOpen, path);
    read_error = 0;
    int rc = read_header(&header, file.get());
    read_error = 0;
    if (rc != 0) {
        file.reset();
        return Error(static_cast<ErrorCode>(rc), path);
    }
    return ok();
}

Error StackSource::read_plane(int p, PixelPlane* plane) const {
    return checked_read(path, [&] { return ::read_plane(header, plane, p, file.get()); });
}

Error StackSource::read_frame_header(int p, FrameHeader* fh) const {
    if (!header.has_frame_headers) {
        *fh = frame_header_built_from(header);
        return ok();
    }
    return checked_read(path, [&] { return ::read_frame_header(header, fh, p, file.get()); });
}

Error StackOutput::open(const std::string& dos_path) {
    path_ = dos_path;
    if (!file_.open(dos_path, "wb")) return Error(ErrorCode::kCantOpen, path_);
    return ok();
}

Error StackOutput::write_header(const ImageHeader& h) {
    header_ = h;
    return checked_write(path_, [&] { return ::write_header(&header_, file_.get()); });
}

Error StackOutput::write_frame_header(int p, FrameHeader fh) {
    return checked_write(path_, [&] { return ::write_frame_header(header_, &fh, p, file_.get()); });
}

Error StackOutput::write_plane(int p, const PixelPlane& plane) {
    return checked_write(path_, [&] { return ::write_plane(header_, &plane, p, file_.get()); });
}

Error StackOutput::commit() {
    if (!file_.commit()) return Error(ErrorCode::kErrorWriting, path_);
    return ok();
}
