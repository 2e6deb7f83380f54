// The one stack pass and the operations that plug into it.
#include "processing/stack_pass.h"

#include <algorithm>
#include <memory>

#include "processing/owned_plane.h"
#include "processing/stack_io.h"

Error run_stack_pass(const std::string& source_path, const std::string& output_path, const StackOperation& op,
                     Cancel& cancel) {
    StackSource source;
    if (Error e = source.open(source_path)) return e;
    StackOutput output;
    if (Error e = output.open(output_path)) return e;

    ImageHeader out_header;
    if (Error e = op.size(source.header, &out_header)) return e;
    out_header.plane_count = source.header.plane_count;
    if (Error e = output.write_header(out_header)) return e;
    const bool carry_frame_headers = source.header.has_frame_headers && out_header.has_frame_headers;

    OwnedPlane in(source.header);
    OwnedPlane out(out_header);
    if (!in || !out) return ErrorCode::kOutOfMemory;

    FrameHeader frame;
    for (int p = 0; p < source.header.plane_count; ++p) {
        if (Error e = source.read_plane(p, in.get())) return e;
        if (Error e = source.read_frame_header(p, &frame)) return e;
        if (Error e = op.plane(PlaneInput{source.header, frame, p}, *in, out.get(), cancel)) return e;
        if (out_header.has_frame_headers) {
            // The frame's own range and palette go through; its size is the output's.
            FrameHeader carried = carry_frame_headers ? frame : frame_header_built_from(out_header);
            carried.width = out_header.width;
            carried.height = out_header.height;
            if (Error e = output.write_frame_header(p, carried)) return e;
        }
        if (Error e = output.write_plane(p, *out)) return e;
    }
    if (op.finish) {
        ImageHeader final_header = output.header();
        op.finish(&final_header);
        if (Error e = output.write_header(final_header)) return e;
    }
    return output.commit();
}

Error scale_stack(const std::string& source_path, const std::string& output_path, const ScaleFactor& f,
                  Cancel& cancel) {
    StackOperation op;
    op.size = [&](const ImageHeader& src, ImageHeader* dst) { return scale_size(src, dst, f); };
    op.plane = [&](const PlaneInput&, const PixelPlane& src, PixelPlane* dst, Cancel& c) {
        return scale_plane(src, dst, f, c);
    };
    return run_stack_pass(source_path, output_path, op, cancel);
}

Error rotate_stack(const std::string& source_path, const std::string& output_path, int degrees, Cancel& cancel) {
    StackOperation op;
    op.size = [&](const ImageHeader& src, ImageHeader* dst) { return rotate_size(src, dst, degrees); };
    op.plane = [&](const PlaneInput&, const PixelPlane& src, PixelPlane* dst, Cancel& c) {
        return rotate_plane(src, dst, degrees, c);
    };
    return run_stack_pass(source_path, output_path, op, cancel);
}

Error mirror_stack(const std::string& source_path, const std::string& output_path, Cancel& cancel) {
    StackOperation op;
    op.size = [](const ImageHeader& src, ImageHeader* dst) {
        *dst = src;
        return ok();
    };
    op.plane = [](const PlaneInput&, const PixelPlane& src, PixelPlane* dst, Cancel& c) {
        return mirror_plane(src, dst, c);
    };
    return run_stack_pass(source_path, output_path, op, cancel);
}

Error zoom_stack(const std::string& source_path, const std::string& output_path, Rect r, Cancel& cancel) {
    StackOperation op;
    op.size = [&](const ImageHeader& src, ImageHeader* dst) {
        *dst = src;
        return zoom_size(dst, r);
    };
    op.plane = [&](const PlaneInput&, const PixelPlane& src, PixelPlane* dst, Cancel& c) {
        return zoom_plane(src, dst, r, c);
    };
    return run_stack_pass(source_path, output_path, op, cancel);
}

Error greyscale_stack(const std::string& source_path, const std::string& output_path, Cancel& cancel) {
    // The range of the converted planes, starting from the source's own.
    unsigned lo = 0;
    unsigned hi = 0;
    StackOperation op;
    op.size = [&](const ImageHeader& src, ImageHeader* dst) {
        *dst = src;
        dst->palette_count = 0;
        dst->has_frame_headers = 0;
        lo = src.min_value;
        hi = src.max_value;
        return ok();
    };
    op.plane = [&](const PlaneInput& in, const PixelPlane& src, PixelPlane* dst, Cancel& c) {
        ValueRange range;
        if (Error e = greyscale_plane(in.source, in.frame, src, dst, &range, c)) return e;
        lo = std::min<unsigned>(lo, range.min_value);
        hi = std::max<unsigned>(hi, range.max_value);
        return ok();
    };
    op.finish = [&](ImageHeader* h) {
        h->min_value = static_cast<std::uint16_t>(lo);
        h->max_value = static_cast<std::uint16_t>(hi);
    };
    return run_stack_pass(source_path, output_path, op, cancel);
}

Error cut_stack(const std::string& source_path, const std::string& output_path, Rect r, Cancel& cancel) {
    r = r.ordered();
    StackOperation op;
    op.size = [&](const ImageHeader& src, ImageHeader* dst) {
        *dst = src;
        return cut_size(dst, r);
    };
    op.plane = [&](const PlaneInput&, const PixelPlane& src, PixelPlane* dst, Cancel& c) {
        ValueRange unused;  // the file keeps the source's range
        return cut_plane(src, dst, r, &unused, c);
    };
    return run_stack_pass(source_path, output_path, op, cancel);
}

Error paste_stack(const std::string& background_path, const std::string& pasted_path,
                  const std::string& output_path, int x, int y, char mode, Cancel& cancel) {
    StackSource pasted;
    if (Error e = pasted.open(pasted_path)) return e;
    OwnedPlane fg(pasted.header);
    if (!fg) return ErrorCode::kOutOfMemory;
    int next = 0;  // the pasted plane that goes into the next background plane
    StackOperation op;
    op.size = [](const ImageHeader& src, ImageHeader* dst) {
        *dst = src;
        return ok();
    };
    op.plane = [&](const PlaneInput& in, const PixelPlane& bg, PixelPlane* dst, Cancel& c) {
        if (Error e = pasted.read_plane(next, fg.get())) return e;
        next = (next + 1) % pasted.header.plane_count;
        ValueRange unused;  // the file keeps the background's header
        return paste_plane(in.source, bg, *fg, dst, x, y, mode, &unused, c);
    };
    return run_stack_pass(background_path, output_path, op, cancel);
}
