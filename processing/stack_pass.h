// The stack pass: one plane operation applied to every plane of a stack file, written to a new
// stack file, with two planes in memory whatever the number of frames (for the operations that
// make their result in bands, one band of it, and of the source the rows that band needs). Each
// operation (scale ... paste) is defined once, as the StackOperation its builder returns: run by
// run_stack_pass from file to file (scale_stack ... paste_stack), and by run_memory_pass on the
// current frame of an image held in memory.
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
    // Where a routine that measures its result (greyscale, cut, paste) puts the range of the
    // values it wrote; null when the pass does not want it.
    ValueRange* range = nullptr;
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
    // Optional: the same result made from one-byte pixels as the file stores them, which the
    // pass uses when both the source and the output store one byte per pixel and there is no
    // `finish`, so that such frames are moved as they are stored instead of being widened to
    // 16 bits and narrowed back. It is given what `band` would be given (for an operation
    // without `band`, the whole plane as one band from row 0) and must make what `band` or
    // `plane` makes of the same values, with the same checks of Escape.
    std::function<Error(const PlaneInput& in, const BytePlane& src, BytePlane* dst, int first_row, Cancel& cancel)>
        bytes;
    // Set where `plane` or `band` reads a narrow source plane (one byte a pixel) itself, as
    // zoom, greyscale, cut and paste do; the memory pass otherwise gives the routine a widened
    // copy of such a source.
    bool reads_narrow = false;
    // Optional: changes the output header after the last plane (on a file it is then written
    // again), given the range of every value the planes wrote; the routines are asked for that
    // range only when this is set. The pixel width it declares must stay the one the planes
    // were written with.
    std::function<void(ImageHeader* output, const ValueRange& written)> finish;
};

// Where an operation runs: on the current frame of an image held in memory, or from a stack
// file into a new one. The operations whose result range or second image differ say so.
enum class PassPlace { kMemory, kFile };

[[nodiscard]] Error run_stack_pass(const std::string& source_path, const std::string& output_path,
                                   const StackOperation& op, Cancel& cancel);

// Whether an operation on an image held in memory can make its result narrow (one byte a
// pixel) from its source plane: the plane is narrow, the operation has a byte routine and the
// result header's values are below 256.
bool moves_bytes(const StackOperation& op, const PixelPlane& source, const ImageHeader& result);

// The same operation on planes held in memory: sources[i] into results[i] for the first
// `planes` of them (0 the real part, 1 the imaginary part of a Fourier image). The results
// already have the size op.size gave *result_header, which op.finish then completes. An
// operation made in bands makes each plane as one band. `source` and `frame` are the source
// image's header and its current frame header. A narrow result is made by the byte routine
// from a narrow source (which moves_bytes said it could, else kUnknownError); a wide one by
// the 16-bit routine, a narrow source widened for it first (kOutOfMemory when that copy
// cannot be had).
[[nodiscard]] Error run_memory_pass(const StackOperation& op, const ImageHeader& source, const FrameHeader& frame,
                                    const PixelPlane* const sources[], PixelPlane* const results[], int planes,
                                    ImageHeader* result_header, Cancel& cancel);

// The operations, each defined once for both passes.
StackOperation scale_operation(const ScaleFactor& f);
StackOperation rotate_operation(int degrees);
StackOperation mirror_operation();
StackOperation zoom_operation(Rect r);
// The result has no palette and no frame headers. Its range is that of the converted values;
// a file's holds the source's range widened by them.
StackOperation greyscale_operation(PassPlace where);
// In memory the result's range is the rectangle's; a file keeps the source's range and pixel
// width. The rectangle must lie inside the source.
StackOperation cut_operation(Rect r, PassPlace where);
// Background plane p with pasted_plane(p) pasted in at (x, y). The result header is the
// background's, its max_value raised to what the paste can give when one-byte pixels would not
// hold that; in memory its range is then the background's widened by the pasted values.
// `pasted` is the pasted image's header; it and what pasted_plane reads outlive the operation.
using PastedPlane = std::function<Error(int background_plane, const PixelPlane** pasted)>;
StackOperation paste_operation(const ImageHeader& pasted, PastedPlane pasted_plane, int x, int y, char mode,
                               PassPlace where);

// The operations from file to file. Every plane of the source is processed alike, so both
// planes of each frame of a Fourier stack are transformed.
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
