// The stack pass: one plane operation applied to every plane of a stack file, written to a new
// stack file, with two planes in memory whatever the number of frames (for the operations that
// make their result in bands, one band of it, and of the source the rows that band needs). Each file-to-file
// operation (scale_stack ... paste_stack) is one StackOperation run by run_stack_pass.
//
// Paths are DOS paths, already resolved against the data directory by the caller. The output
// is written whole or not at all: after any failure no file of the output's name is made and
// an earlier one stays untouched. Errors name their file: kCantOpen (source or output path),
// kNotValidImage / kCompressedImage / kNewerVersion (source path), kErrorReading (source path),
// kErrorWriting (output path), kOutOfMemory; kInterrupted (Escape) and the plane routine's own
// kDoesNotFit / kUnknownError carry no message.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "images/native.h"
#include "images/plane.h"
#include "processing/cancel.h"
#include "processing/geometry.h"
#include "processing/region.h"

// What a plane operation is given besides the planes.
struct PlaneInput {
    const ImageHeader& source;  // header of the source file
    const FrameHeader& frame;   // the plane's frame header (built from the header when it has none)
    int plane;                  // plane index in the source
};

// Rows first .. first + count - 1 of a plane.
struct RowSpan {
    int first = 0;
    int count = 0;
};

struct StackOperation {
    // The output header from the source header. Its plane_count is the source's whatever this
    // sets; frame headers are carried through when both the source and this header have them.
    std::function<Error(const ImageHeader& source, ImageHeader* output)> size;
    // Transforms one plane; dst has the output header's size.
    std::function<Error(const PlaneInput& in, const PixelPlane& src, PixelPlane* dst, Cancel& cancel)> plane;
    // Optional, in place of `plane` for an operation that can make its result a band of rows
    // at a time: result rows first_row onwards into dst (the output's width, as many rows as it
    // has). The pass then holds one band of the result, not the whole plane, and writes each
    // band as soon as it is made. Waiting keystrokes are flushed once per plane by the pass.
    std::function<Error(const PlaneInput& in, const PixelPlane& src, PixelPlane* dst, int first_row, Cancel& cancel)>
        band;
    // Optional with `band`: the source rows that result rows first_row .. first_row + count - 1
    // are made from. The pass then reads just those rows for each band, and `band` is given a
    // plane of the source's size in which only they are present (the other row pointers null).
    std::function<RowSpan(const ImageHeader& source, int first_row, int count)> source_rows;
    // Optional: changes the output header after the last plane, which is then written again.
    // The pixel width it declares must stay the one the planes were written with.
    std::function<void(ImageHeader* output)> finish;
};

[[nodiscard]] Error run_stack_pass(const std::string& source_path, const std::string& output_path,
                                   const StackOperation& op, Cancel& cancel);

// The operations. Every plane of the source is processed alike, so both planes of each frame
// of a Fourier stack are transformed.
[[nodiscard]] Error scale_stack(const std::string& source_path, const std::string& output_path,
                                const ScaleFactor& f, Cancel& cancel);
[[nodiscard]] Error rotate_stack(const std::string& source_path, const std::string& output_path, int degrees,
                                 Cancel& cancel);
[[nodiscard]] Error mirror_stack(const std::string& source_path, const std::string& output_path, Cancel& cancel);
[[nodiscard]] Error zoom_stack(const std::string& source_path, const std::string& output_path, Rect r,
                               Cancel& cancel);
// The output has no palette and no frame headers; its header, written again after the last
// plane, holds the source's range widened by every converted value.
[[nodiscard]] Error greyscale_stack(const std::string& source_path, const std::string& output_path,
                                    Cancel& cancel);
// The output keeps the source's range and pixel width; the rectangle must lie inside it.
[[nodiscard]] Error cut_stack(const std::string& source_path, const std::string& output_path, Rect r,
                              Cancel& cancel);
// Plane p of the output is the pasted stack's plane p mod its plane count pasted into
// background plane p: a short pasted stack repeats along the background. The output header is
// the background's, its max_value raised to what the paste can give when one-byte pixels would
// not hold that; a bad header of the pasted file is reported with the pasted file's path.
[[nodiscard]] Error paste_stack(const std::string& background_path, const std::string& pasted_path,
                                const std::string& output_path, int x, int y, char mode, Cancel& cancel);
