// Tile, insert, delete and split: stack files rewritten plane by plane, at most two planes in
// memory.
#include "processing/stacks.h"

#include <algorithm>
#include <cstring>

#include "images/plane.h"
#include "processing/stack_io.h"

namespace {

using Pixel = std::uint16_t;

// The limit is a long long so that the products compared with it in tile_stack are formed in 64
// bits, before anything is narrowed to a 16-bit header field.
constexpr long long kMaxCount = 65535;  // sizes and plane counts are 16-bit in a header

// Count is in pixels and must not be negative, since the cast to size_t would turn it into a huge
// length. The two runs must not overlap, as memcpy requires; callers here always copy between
// separate planes.
void copy_pixels(const Pixel* from, Pixel* to, int count) {
    std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(Pixel));
}

// Source plane sp to output plane op, with its own frame header when the output has them.
Error copy_plane(const StackSource& source, int sp, StackOutput* output, int op, PixelPlane* buffer) {
    if (Error e = source.read_plane(sp, buffer)) return e;
    if (output->header().has_frame_headers) {
        FrameHeader fh;
        if (Error e = source.read_frame_header(sp, &fh)) return e;
        if (Error e = output->write_frame_header(op, fh)) return e;
    }
    return output->write_plane(op, *buffer);
}

}  // namespace

int planes_per_frame(const ImageHeader& h) { return h.is_fourier ? 2 : 1; }

// The division rounds down, so an odd last plane of a Fourier stack is not counted: 5 planes give
// 2 frames, and 1 plane gives 0. Callers must therefore be ready for a count of zero.
int frame_count(const ImageHeader& h) { return h.plane_count / planes_per_frame(h); }

Error tile_stack(const std::string& stack_path, const std::string& output_path, int width_limit,
                 int height_limit, Cancel& cancel) {
    cancel.flush_keys();
    StackSource stack;
    if (Error e = stack.open(stack_path)) return e;
    const ImageHeader& sh = stack.header;
    const int w = sh.width;
    const int h = sh.height;
    const int n = sh.plane_count;
    // With limits of 400 by 300, planes of 100 by 100 give 4 columns and 3 rows, or 12 tiles per
    // mosaic. A plane larger than a limit gives 0 and is refused below, as is a 1 by 1 layout,
    // which would merely copy the stack.
    const int cols = width_limit / w;
    const int rows = height_limit / h;
    if (cols < 1 || rows < 1 || (cols == 1 && rows == 1)) return ErrorCode::kCantTile;
    if (static_cast<long long>(w) * cols > kMaxCount || static_cast<long long>(h) * rows > kMaxCount)
        return ErrorCode::kOverflow;
    const int per_plane = cols * rows;

    ImageHeader oh = sh;
    oh.width = static_cast<std::uint16_t>(w * cols);
    oh.height = static_cast<std::uint16_t>(h * rows);
    oh.has_frame_headers = 0;
    // Tiles are counted in planes, so the real and imaginary planes of a Fourier frame become
    // neighbouring tiles and the planes of the result no longer form pairs.
    oh.is_fourier = 0;
    // Rounds up so that a partly filled last mosaic gets its plane: 30 planes at 12 tiles each
    // give (30 + 11) / 12 = 3.
    oh.plane_count = static_cast<std::uint16_t>((n + per_plane - 1) / per_plane);
    StackOutput output;
    if (Error e = output.open(output_path)) return e;
    if (Error e = output.write_header(oh)) return e;

    OwnedPlane in(sh);
    OwnedPlane out(oh);
    if (!in || !out) return ErrorCode::kOutOfMemory;
    for (int k = 0; k < n; ++k) {
        if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
        // Plane k goes to mosaic q as tile t. With 4 columns of 100 by 100 tiles and 12 per
        // mosaic, k = 17 gives q = 1 and t = 5, placed at x0 = 100, y0 = 100.
        const int q = k / per_plane;
        const int t = k % per_plane;
        // One output buffer is reused for each mosaic. A full mosaic overwrites every pixel of it,
        // but a partial last one would still show the previous mosaic's tiles, so it is filled
        // before its first tile is copied.
        if (t == 0 && q == oh.plane_count - 1) {
            // The last mosaic may have tiles left over: they show the stack's minimum.
            for (int y = 0; y < oh.height; ++y) std::fill(out->rows[y], out->rows[y] + oh.width, sh.min_value);
        }
        if (Error e = stack.read_plane(k, in.get())) return e;
        const int x0 = (t % cols) * w;
        const int y0 = (t / cols) * h;
        for (int y = 0; y < h; ++y) copy_pixels(in->rows[y], out->rows[y0 + y] + x0, w);
        // A mosaic is written once its last tile is in place, or when the stack runs out before it
        // is full.
        if (t == per_plane - 1 || k == n - 1) {
            if (Error e = output.write_plane(q, *out)) return e;
        }
    }
    return output.commit();
}

void fit_frame(const ImageHeader& stack, const ImageHeader& image, PixelPlane* fitted, const PixelPlane& image_plane) {
    const int w = fitted->width;
    const int copied = std::min(w, image_plane.width);
    const int rows = std::min(fitted->height, image_plane.height);
    // Each row of the fitted plane is written in full, so nothing of the buffer's earlier contents
    // survives. For a 100 by 80 stack and a 120 by 60 image, rows 0 to 59 take the first 100
    // pixels and rows 60 to 79 are all padding.
    for (int y = 0; y < fitted->height; ++y) {
        Pixel* out = fitted->rows[y];
        if (y < rows) {
            copy_pixels(image_plane.rows[y], out, copied);
            std::fill(out + copied, out + w, stack.min_value);
        } else {
            std::fill(out, out + w, stack.min_value);
        }
    }
}

Error insert_frame(const std::string& stack_path, const std::string& image_path, const std::string& output_path,
                   int position, int frame, Cancel& cancel) {
    cancel.flush_keys();
    StackSource stack;
    if (Error e = stack.open(stack_path)) return e;
    StackSource image;
    if (Error e = image.open(image_path)) return e;
    const ImageHeader& sh = stack.header;
    const ImageHeader& ih = image.header;
    if ((sh.is_fourier != 0) != (ih.is_fourier != 0)) return ErrorCode::kNotCompatible;
    // A Fourier file of one plane holds no whole frame.
    if (frame_count(sh) < 1) return Error(ErrorCode::kNotValidImage, stack.path);
    if (frame_count(ih) < 1) return Error(ErrorCode::kNotValidImage, image.path);
    const int per_frame = planes_per_frame(sh);
    // A position equal to the frame count is allowed and appends the frame, whereas the image's
    // frame must exist, so its upper bound is one less. The checks above keep that bound from
    // being -1, for which std::clamp is undefined.
    position = std::clamp(position, 0, frame_count(sh));
    frame = std::clamp(frame, 0, frame_count(ih) - 1);
    if (sh.plane_count + per_frame > kMaxCount) return ErrorCode::kOverflow;

    ImageHeader oh = sh;
    oh.plane_count = static_cast<std::uint16_t>(sh.plane_count + per_frame);
    oh.max_value = std::max(sh.max_value, ih.max_value);
    oh.min_value = std::min(sh.min_value, ih.min_value);
    oh.has_frame_headers = sh.palette_count != 0 || sh.has_frame_headers ? 1 : 0;
    StackOutput output;
    if (Error e = output.open(output_path)) return e;
    if (Error e = output.write_header(oh)) return e;

    OwnedPlane buffer(sh);     // the stack's planes, and the inserted one fitted to their size
    OwnedPlane inserted(ih);   // the image's plane as it is read
    if (!buffer || !inserted) return ErrorCode::kOutOfMemory;
    // A copied plane's frame header: the stack's own while its header has no palette, else one
    // made from the stack header.
    const FrameHeader from_stack = frame_header_built_from(sh);
    // In a Fourier stack, position 1 gives split = 2: output planes 2 and 3 come from the image,
    // and output plane 4 is stack plane 2.
    const int split = position * per_frame;  // first stack plane after the inserted frame
    for (int op = 0; op < oh.plane_count; ++op) {
        // Escape is tested only at the first plane of a frame. Leaving here skips commit, so the
        // output is discarded.
        if (op % per_frame == 0 && cancel.escape_pressed()) return ErrorCode::kInterrupted;
        if (op >= split && op < split + per_frame) {
            const int ip = frame * per_frame + (op - split);
            if (Error e = image.read_plane(ip, inserted.get())) return e;
            fit_frame(sh, ih, buffer.get(), *inserted);
            if (oh.has_frame_headers) {
                FrameHeader fh;
                if (ih.has_frame_headers) {
                    if (Error e = image.read_frame_header(ip, &fh)) return e;
                } else {
                    fh = frame_header_built_from(ih);
                    // The built header describes the image's own size, but the plane written has
                    // been fitted to the stack's.
                    fh.width = sh.width;
                    fh.height = sh.height;
                }
                if (Error e = output.write_frame_header(op, fh)) return e;
            }
            if (Error e = output.write_plane(op, *buffer)) return e;
            continue;
        }
        const int sp = op < split ? op : op - per_frame;
        if (Error e = stack.read_plane(sp, buffer.get())) return e;
        if (oh.has_frame_headers) {
            FrameHeader fh = from_stack;
            if (sh.palette_count == 0) {
                if (Error e = stack.read_frame_header(sp, &fh)) return e;
            }
            if (Error e = output.write_frame_header(op, fh)) return e;
        }
        if (Error e = output.write_plane(op, *buffer)) return e;
    }
    return output.commit();
}

Error delete_frame(const std::string& stack_path, const std::string& output_path, int frame, Cancel& cancel) {
    cancel.flush_keys();
    StackSource stack;
    if (Error e = stack.open(stack_path)) return e;
    const ImageHeader& sh = stack.header;
    const int frames = frame_count(sh);
    // A stack of one frame is refused because deleting it would leave no frame at all.
    if (frame < 0 || frame >= frames || frames <= 1) return ErrorCode::kBadFrame;
    const int per_frame = planes_per_frame(sh);

    ImageHeader oh = sh;
    // Only the plane count changes; the value range stays the stack's and is not measured again
    // over the remaining frames.
    oh.plane_count = static_cast<std::uint16_t>(sh.plane_count - per_frame);
    StackOutput output;
    if (Error e = output.open(output_path)) return e;
    if (Error e = output.write_header(oh)) return e;
    OwnedPlane buffer(sh);
    if (!buffer) return ErrorCode::kOutOfMemory;
    const int first_gone = frame * per_frame;
    for (int sp = 0; sp < sh.plane_count; ++sp) {
        if (sp >= first_gone && sp < first_gone + per_frame) continue;
        if (sp % per_frame == 0 && cancel.escape_pressed()) return ErrorCode::kInterrupted;
        // Planes after the gap move down by one frame. Deleting frame 1 of a Fourier stack skips
        // planes 2 and 3, and plane 4 becomes output plane 2.
        const int op = sp < first_gone ? sp : sp - per_frame;
        if (Error e = copy_plane(stack, sp, &output, op, buffer.get())) return e;
    }
    return output.commit();
}

Error split_stack(const std::string& stack_path, const std::string& base, int first, int last, int step,
                  Cancel& cancel) {
    cancel.flush_keys();
    StackSource stack;
    if (Error e = stack.open(stack_path)) return e;
    const ImageHeader& sh = stack.header;
    const int frames = frame_count(sh);
    const int per_frame = planes_per_frame(sh);
    if (step < 1 || first < 0 || first >= frames) return ErrorCode::kBadFrame;
    // Any last frame outside the stack, not just -1, means the final one. A last frame that is
    // valid but before the first makes the loop run zero times, and the result is ok with no file
    // written.
    if (last < 0 || last >= frames) last = frames - 1;
    OwnedPlane buffer(sh);
    if (!buffer) return ErrorCode::kOutOfMemory;

    for (int f = first; f <= last; f += step) {
        if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
        const int sp = f * per_frame;
        ImageHeader oh = sh;
        oh.plane_count = static_cast<std::uint16_t>(per_frame);
        oh.has_frame_headers = 0;
        // The single-frame file has no frame headers, so the frame's range and palette move into
        // its main header, before that is written. For a Fourier frame they come from the header
        // of its first plane, the real part.
        if (sh.has_frame_headers) {
            FrameHeader fh;
            if (Error e = stack.read_frame_header(sp, &fh)) return e;
            oh.palette_count = fh.palette_count;
            oh.min_value = fh.min_value;
            oh.max_value = fh.max_value;
            std::copy(fh.palette, fh.palette + fh.palette_count, oh.palette);
        }
        // Each frame has its own output, committed before the next begins, so a later failure or
        // Escape leaves the finished files in place. Names use the frame's index in the stack:
        // first 0 and step 2 give 0, 2, 4.
        StackOutput output;
        if (Error e = output.open(base + std::to_string(f) + ".i")) return e;
        if (Error e = output.write_header(oh)) return e;
        for (int i = 0; i < per_frame; ++i) {
            if (Error e = stack.read_plane(sp + i, buffer.get())) return e;
            if (Error e = output.write_plane(i, *buffer)) return e;
        }
        if (Error e = output.commit()) return e;
    }
    return ok();
}
